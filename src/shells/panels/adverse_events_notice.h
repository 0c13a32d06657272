// The adverse-event notice `PainelEventosAdversos`: how and when a pharmacy sends the regulator's
// half-yearly "Relatório de Suspeita de Eventos Adversos" for formulations holding the substances
// named in `Label25`. Opened from "Livros", hidden by "Sair" (`BitBtn13`).
#pragma once

#include <QFrame>
#include <string>

class QLabel;

namespace shells::panels {

class AdverseEventsNotice : public QFrame {
    Q_OBJECT

  public:
    // A hidden panel named "PainelEventosAdversos" at its stored position, 787 × 545.
    AdverseEventsNotice(QWidget* parent, int storedLeft, int storedTop);

    // Shows the notice centred on a shell window `shellOuterWidth` pixels wide, at top 56. A
    // non-empty `configuredSubstances` (code page 1252) replaces the substance line `Label25`;
    // an empty one leaves it as it is.
    void open(int shellOuterWidth, const std::string& configuredSubstances);

  private:
    QLabel* label25_ = nullptr;
};

}  // namespace shells::panels
