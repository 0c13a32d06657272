#include "shells/panels/termination_panel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/text.h"
#include "process/module_termination.h"

namespace shells {
namespace {

QFont boldFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setBold(true);
    return font;
}

void setTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

QPushButton* addButton(QWidget* parent, const char* name, const QString& caption, const QColor& colour,
                       QRect geometry) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(boldFont(button));
    setTextColour(button, QPalette::ButtonText, colour);
    return button;
}

}  // namespace

const QStringList& TerminationPanel::moduleFiles() {
    // The orders module stands both first and twenty-seventh.
    static const QStringList files = {
        "Orders.exe",     "medicbal.exe",    "SUBSTBAL.exe",     "shellunits.exe",   "Packaging.exe",
        "Fillers.exe",    "Herbalmat.exe",   "blossommat.exe",   "Dilutionmat.exe",  "Actives.exe",
        "Resaleprod.exe", "Carriers.exe",    "Tilldesk.exe",     "Tilldesk2.exe",    "Customers.exe",
        "Agreements.exe", "Recipes.exe",     "Suppliers.exe",    "Spooler.exe",      "QORLedger.exe",
        "QORSNGPC2.exe",  "listledger.exe",  "Rxbook.exe",       "prescribers.exe",  "Invoices.exe",
        "PRODORDERS.exe", "Orders.exe",      "Readyorders.exe",  "Dispense2.exe",    "Losses.exe",
        "Weighing.exe",   "Avgweight.exe",   "Onhand.exe",       "Reports.exe",      "Publicrep.exe",
        "Stdreports.exe", "Matusage.exe",    "Moneyreport.exe",  "Rollback.exe",     "NOTIFA.exe",
        "NOTIFB2.exe",    "Labels.exe",      "Shapelists.exe",   "Printerlists.exe", "Doselists.exe",
        "Benchlists.exe", "Carecenters.exe", "Registertool.exe",
    };
    return files;
}

TerminationPanel::TerminationPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("PainelFinalizar"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAutoFillBackground(true);
    setGeometry(640, 208, 593, 214);
    // Named after the menu entry that opens it: the panel shows no title of its own.
    setAccessibleName(QStringLiteral("Finalizar processo"));

    auto* label = new QLabel(QStringLiteral("Módulo a ser finalizado"), this);
    label->setObjectName(QStringLiteral("Label22"));
    label->setGeometry(118, 61, 160, 18);

    comboBox1_ = new QComboBox(this);
    comboBox1_->setObjectName(QStringLiteral("ComboBox1"));
    comboBox1_->setGeometry(285, 57, 196, 27);
    comboBox1_->setEditable(true);
    // The text typed is the name ended, as typed: Enter adds nothing to the list and no completion
    // turns a partial name into a listed one.
    comboBox1_->setInsertPolicy(QComboBox::NoInsert);
    comboBox1_->setCompleter(nullptr);
    comboBox1_->setMaxVisibleItems(16);
    comboBox1_->addItems(moduleFiles());
    comboBox1_->setCurrentIndex(0);
    comboBox1_->setFont(boldFont(comboBox1_));
    setTextColour(comboBox1_, QPalette::Text, QColor(0x00, 0x00, 0x80));
    // The label names the list, and the field typed into, for a screen reader.
    label->setBuddy(comboBox1_);
    comboBox1_->lineEdit()->setAccessibleName(label->text());

    QPushButton* finish = addButton(this, "BitBtn11", QStringLiteral("Finalizar"), QColor(0xFF, 0x00, 0x00),
                                    QRect(297, 116, 184, 32));
    QPushButton* back = addButton(this, "BitBtn12", QStringLiteral("Voltar"), QColor(0x00, 0x80, 0x00),
                                  QRect(120, 116, 165, 32));
    connect(finish, &QPushButton::clicked, this, &TerminationPanel::terminate);
    connect(back, &QPushButton::clicked, this, &QWidget::hide);

    hide();
}

void TerminationPanel::open() {
    setGeometry(136, 184, 593, 193);
    show();
    raise();
    comboBox1_->setFocus();
}

void TerminationPanel::terminate() {
    // The outcome is not shown: the module's window disappears when the termination worked. When
    // the shell's own program file is named, the shell ends here too.
    (void)process::TerminateModuleProcesses(platform::utf8ToCp1252(comboBox1_->currentText().toStdString()));
    hide();
}

}  // namespace shells
