#include "shells/panels/adverse_events_notice.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "platform/text.h"
#include "shells/layout.h"
#include "shells/panels/maker_details.h"

namespace shells::panels {
namespace {

constexpr int kWidth = 787;
constexpr int kHeight = 545;

// The lines of the notice's text, exactly as the regulator's instructions are worded; blanks at
// either end and the double space after "ausência" belong to them.
QString noticeText() {
    const QString lines[] = {
        QStringLiteral("Preencha o formulário eletrônico contido no link abaixo (copie e cole o link no seu "
                       "navegador): "),
        QStringLiteral("   "),
        QString(24, QLatin1Char(' ')) + QString::fromUtf8(maker::kRegulatorFormAddress),
        QString(),
        QStringLiteral(
            "O formulário eletrônico deve ser preenchido mesmo na ausência  de notificações de eventos "),
        QStringLiteral("adversos no período."),
        QString(),
        QStringLiteral(
            "Após a gravação das informações, o protocolo deve ser impresso e arquivado na farmácia. "),
        QStringLiteral("Ele será o seu comprovante de envio."),
        QString(),
        QStringLiteral("Informações sobre datas:"),
        QString(),
        QStringLiteral("    Relatório do 1\u00B0semestre do ano"),
        QStringLiteral("    Período de abrangência: 1\u00B0 de janeiro a 30 de junho"),
        QStringLiteral("    Período de envio à Anvisa: 1\u00BA a 31 de julho"),
        QString(),
        QStringLiteral("    Relatório do 2\u00B0semestre do ano"),
        QStringLiteral("    Período de abrangência: 1\u00B0 julho a 31 de dezembro"),
        QStringLiteral("    Período de envio à Anvisa: 1\u00BA a 31 de janeiro"),
        QString(),
    };
    QStringList all;
    for (const QString& line : lines) all << line;
    return all.join(QLatin1Char('\n'));
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, QRect geometry, bool centred) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    if (centred) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

}  // namespace

AdverseEventsNotice::AdverseEventsNotice(QWidget* parent, int storedLeft, int storedTop) : QFrame(parent) {
    setObjectName(QStringLiteral("PainelEventosAdversos"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
    setGeometry(storedLeft, storedTop, kWidth, kHeight);

    QLabel* title =
        addLabel(this, "Label23",
                 QStringLiteral("Como fazer e enviar o \"Relatório de Suspeita de Eventos Adversos\""),
                 QRect(59, 16, 677, 22), false);
    setAccessibleName(title->text());
    QFont larger = title->font();
    larger.setPixelSize(16);
    title->setFont(larger);
    addLabel(this, "Label24", QStringLiteral("decorrentes do uso de formulações que contenham"),
             QRect(60, 41, 677, 20), true);
    label25_ = addLabel(this, "Label25", QStringLiteral("Anfepramona, Femproporex, Mazindol, Sibutramina"),
                        QRect(8, 62, 769, 20), true);
    // The line shows the substances of the configuration exactly as written: never read as markup.
    label25_->setTextFormat(Qt::PlainText);
    QPalette maroon = label25_->palette();
    maroon.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    label25_->setPalette(maroon);

    auto* text = new QTextEdit(this);
    text->setObjectName(QStringLiteral("RichEdit1"));
    text->setGeometry(62, 94, 665, 381);
    text->setFrameStyle(QFrame::NoFrame);
    text->setReadOnly(true);
    text->setLineWrapMode(QTextEdit::NoWrap);
    text->setAcceptRichText(false);
    // The text lies on the panel's own colour, as a part of the panel.
    QPalette onPanel = text->palette();
    onPanel.setColor(QPalette::Base, palette().color(QPalette::Window));
    text->setPalette(onPanel);
    text->setPlainText(noticeText());
    title->setBuddy(text);

    auto* leave = new QPushButton(QStringLiteral("Sair"), this);
    leave->setObjectName(QStringLiteral("BitBtn13"));
    leave->setGeometry(320, 491, 153, 33);
    connect(leave, &QPushButton::clicked, this, &QWidget::hide);

    hide();
}

void AdverseEventsNotice::open(int shellOuterWidth, const std::string& configuredSubstances) {
    if (!configuredSubstances.empty())
        label25_->setText(QString::fromStdString(platform::cp1252ToUtf8(configuredSubstances)));
    // Centred on the window's outer width with its present width; an exact half goes to the even
    // neighbour, and on a window narrower than the notice the left edge is negative.
    const int left = nearestEven((shellOuterWidth - width()) / 2.0);
    setGeometry(left, 56, kWidth, kHeight);
    show();
    raise();
}

}  // namespace shells::panels
