// `PainelFinalizar`: the overlay panel of the pharmacy shell that ends every running process of a
// module. The user picks or types the module's program file name in `ComboBox1` and presses
// "Finalizar"; "Voltar" closes the panel. Nothing is asked and nothing is reported.
#pragma once

#include <QFrame>

class QComboBox;

namespace shells {

class TerminationPanel : public QFrame {
    Q_OBJECT

  public:
    // Builds the panel, hidden, at its stored place over `parent`.
    explicit TerminationPanel(QWidget* parent);

    // "Finalizar processo": places the panel, shows it and puts the input focus into the list. The
    // list keeps the text last chosen or typed during the run.
    void open();

    // The module program file names offered, in the list's order.
    static const QStringList& moduleFiles();

  private:
    void terminate();

    QComboBox* comboBox1_ = nullptr;
};

}  // namespace shells
