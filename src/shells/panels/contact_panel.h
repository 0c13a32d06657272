// The contact panel `pnl1`: the maker's support telephones, instant-message number, web address,
// billing e-mail address and postal address, opened by "Contato" and hidden by "Fechar".
#pragma once

#include <QFrame>

namespace shells::panels {

// The pharmacy and industrial shells lay the panel out one way; the public-health shell packs the
// same items closer and names some of its components differently.
enum class ContactPacking { Standard, PublicHealth };

class ContactPanel : public QFrame {
    Q_OBJECT

  public:
    // A hidden panel named "pnl1" at its stored position.
    ContactPanel(QWidget* parent, ContactPacking packing, QRect stored);

    // Places the panel at 112, 140, 592, 398 and shows it; a panel already shown stays as it is.
    void open();
};

}  // namespace shells::panels
