/*
 * Fills two frames, supplied by the caller, with fixed-position children. The error panel's parts
 * are placed for a panel 620 pixels wide. The database notice takes its size from the frame as it
 * is when called, so the frame must already be sized.
 */
#include "shells/panels/schema_panels.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace shells {
namespace {

// The parts are placed for a panel of this size; a panel stored smaller shows what fits.
constexpr int kErrorPanelWidth = 620;

// The label gets a fixed rectangle and is not fitted to its text; longer text is clipped.
QLabel* addLabel(QFrame* panel, const char* name, const QString& text, QRect geometry) {
    auto* label = new QLabel(text, panel);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

}  // namespace

void buildSqlErrorPanel(QFrame* panel) {
    QLabel* title = addLabel(panel, "Label1", QStringLiteral("Comandos SQL que não puderam ser executados"),
                             QRect(16, 12, kErrorPanelWidth - 32, 22));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // A screen reader names the panel by its visible title.
    panel->setAccessibleName(title->text());
    addLabel(panel, "Label3",
             QStringLiteral("Geralmente trata-se da tentativa de criação de uma tabela já existente"),
             QRect(16, 38, kErrorPanelWidth - 32, 20));

    auto* memo = new QPlainTextEdit(panel);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setGeometry(16, 64, kErrorPanelWidth - 32, 190);
    // NoWrap keeps each statement on one line and scrolls sideways instead.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    title->setBuddy(memo);

    addLabel(panel, "Label2",
             QStringLiteral("A lista de falhas está gravada no arquivo c:\\orvalima\\Erros_SQL.txt"),
             QRect(16, 266, 470, 20));
    auto* close = new QPushButton(QStringLiteral("Fechar"), panel);
    close->setObjectName(QStringLiteral("BitBtn1"));
    // The button's right edge lies 16 pixels inside the 620-pixel panel, level with the footnote.
    close->setGeometry(kErrorPanelWidth - 116, 260, 100, 33);
    // Closing only hides the panel; its list keeps its contents.
    QObject::connect(close, &QPushButton::clicked, panel, &QWidget::hide);
}

void buildDatabaseUpdatePanel(QFrame* panel) {
    // The panel has no title; a screen reader names it by what it tells, then reads its text.
    panel->setAccessibleName(QStringLiteral("Alterações na estrutura do Banco de Dados"));
    QLabel* text =
        addLabel(panel, "Label4",
                 QStringLiteral("Fazendo alterações na estrutura do Banco de Dados. Por favor, aguarde..."),
                 QRect(0, 0, panel->width(), panel->height()));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
}

}  // namespace shells
