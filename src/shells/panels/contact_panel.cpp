/*
 * Builds the white, boxed contact panel from one of two layout tables, chosen by the packing. Each
 * item is created as a child label or button at fixed coordinates and given the object name that
 * layout lists. The support rows pair a picture painted at run time with a text taken from the
 * maker's constants. The panel starts hidden at its stored rectangle, and open() moves it to one
 * fixed rectangle before showing it.
 */
#include "shells/panels/contact_panel.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "shells/panels/maker_details.h"

namespace shells::panels {
namespace {

// Side of every icon in pixels; the drawing coordinates inside iconPicture assume a 32 × 32
// picture.
constexpr int kIconSize = 32;

enum class Icon { Telephone, Messaging, Globe };

// The panel's small pictures, drawn once: a white receiver on a blue disc, a white speech balloon
// on a green disc, a blue globe with its meridians and parallels.
QPixmap iconPicture(Icon icon) {
    // A new QPixmap holds undefined pixels, so it is filled with transparency first; the panel's
    // white then shows outside the disc.
    QPixmap picture(kIconSize, kIconSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disc is inset one pixel on each side (1 to 31), so its antialiased edge is not cut off
    // by the picture's border.
    const QRectF disc(1, 1, kIconSize - 2, kIconSize - 2);
    switch (icon) {
        case Icon::Telephone: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x1E, 0x64, 0xC8));
            painter.drawEllipse(disc);
            QPen receiver(Qt::white, 5, Qt::SolidLine, Qt::RoundCap);
            painter.setPen(receiver);
            painter.setBrush(Qt::NoBrush);
            // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. A start of 200° and a span of 140° therefore draw the lower arc, from 200°
            // to 340°.
            painter.drawArc(QRectF(8, 8, 16, 16), 200 * 16, 140 * 16);
            painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
            painter.drawPoint(QPointF(10, 10));
            painter.drawPoint(QPointF(22, 22));
            break;
        }
        case Icon::Messaging: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x25, 0xB0, 0x4A));
            painter.drawEllipse(disc);
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRectF(8, 8, 16, 14));
            QPainterPath tail;
            tail.moveTo(11, 19);
            tail.lineTo(8, 25);
            tail.lineTo(15, 21);
            tail.closeSubpath();
            painter.drawPath(tail);
            break;
        }
        case Icon::Globe: {
            painter.setBrush(QColor(0x3C, 0x8C, 0xDC));
            painter.setPen(QPen(QColor(0x14, 0x3C, 0x8C), 1.5));
            painter.drawEllipse(disc);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Qt::white, 1.5));
            // The 12-pixel-wide ellipse runs from 2 to 30 in height and forms the globe's curved
            // meridian around the straight one at x = 16.
            painter.drawEllipse(QRectF(10, 2, 12, kIconSize - 4));
            painter.drawLine(QPointF(16, 2), QPointF(16, kIconSize - 2));
            painter.drawLine(QPointF(2, 16), QPointF(kIconSize - 2, 16));
            painter.drawLine(QPointF(5, 9), QPointF(kIconSize - 5, 9));
            painter.drawLine(QPointF(5, 23), QPointF(kIconSize - 5, 23));
            break;
        }
    }
    return picture;
}

// adjustSize sizes the label to its text before placing it, so only its top-left corner comes from
// the layout.
QLabel* addText(QWidget* panel, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, panel);
    label->setObjectName(QString::fromLatin1(name));
    label->adjustSize();
    label->move(left, top);
    return label;
}

QLabel* addIcon(QWidget* panel, const char* name, Icon icon, int left, int top) {
    auto* image = new QLabel(panel);
    image->setObjectName(QString::fromLatin1(name));
    image->setPixmap(iconPicture(icon));
    image->setGeometry(left, top, kIconSize, kIconSize);
    return image;
}

// A separator: a line of underscores 553 pixels wide.
QLabel* addSeparator(QWidget* panel, const char* name, int top) {
    auto* line = new QLabel(panel);
    line->setObjectName(QString::fromLatin1(name));
    // The advance is held to at least 1, so a font that reports zero width cannot cause a division
    // by zero. With a 7-pixel underscore, 553 / 7 + 1 = 80 underscores (560 pixels), which the
    // 553-pixel geometry then clips.
    const int underscore = std::max(1, line->fontMetrics().horizontalAdvance(QLatin1Char('_')));
    line->setText(QString(553 / underscore + 1, QLatin1Char('_')));
    line->setGeometry(16, top, 553, line->sizeHint().height());
    return line;
}

// Where the items of one packing stand (left, top inside the panel) and what they are called.
struct Row {
    // Object names of the row's picture and text, then their top-left positions in panel
    // coordinates.
    const char* image;
    const char* label;
    int imageLeft, imageTop, labelLeft, labelTop;
};

// Everything that differs between the two packings: component names, the four support rows, and
// the tops of the support heading, the three separators, the billing line, the address heading and
// the four address lines.
struct PackingLayout {
    const char* companyLabel;
    const char* closeButton;
    Row phone1, phone2, messaging, web;
    int supportTop;
    int separators[3];
    int billingTop;
    int addressHeadingTop;
    int addressTops[4];
};

constexpr PackingLayout kStandard{
    "Label11",
    "btn1",
    {"Image3", "Label7", 193, 62, 232, 63},
    {"Image2", "Label9", 193, 99, 232, 99},
    {"Image5", "Label15", 191, 133, 230, 136},
    {"Image4", "Label8", 193, 170, 233, 173},
    64,
    {30, 219, 277},
    243,
    299,
    {301, 321, 341, 361},
};

// Public-health packing: the rows lie about 30 pixels apart. The company text is named "Label15",
// the name the standard packing gives to the messaging text.
constexpr PackingLayout kPublicHealth{
    "Label15",
    "SpeedButton1",
    {"Image3", "Label7", 193, 62, 232, 63},
    {"Image2", "Label9", 193, 94, 232, 94},
    {"img1", "Label5", 191, 123, 230, 126},
    {"Image4", "Label8", 193, 155, 233, 158},
    64,
    {30, 179, 239},
    205,
    255,
    {257, 278, 298, 319},
};

// The maker's constants are UTF-8, so accented letters come out right only through fromUtf8.
QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

ContactPanel::ContactPanel(QWidget* parent, ContactPacking packing, QRect stored) : QFrame(parent) {
    setObjectName(QStringLiteral("pnl1"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    // Without auto-fill, the palette's white Window colour would not be painted behind the
    // children.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setGeometry(stored);

    const PackingLayout& at = packing == ContactPacking::PublicHealth ? kPublicHealth : kStandard;

    QLabel* company = addText(this, at.companyLabel, utf8(maker::kCompanyName), 16, 7);
    // The accessible name is copied from the company text itself, so the two always agree.
    setAccessibleName(company->text());
    QFont large = company->font();
    large.setPixelSize(20);
    large.setBold(true);
    company->setFont(large);
    // The label is sized again after the switch to a 20-pixel bold font; otherwise it keeps the
    // smaller size and the enlarged text is clipped.
    company->adjustSize();

    auto* close = new QPushButton(QStringLiteral("Fechar"), this);
    close->setObjectName(QString::fromLatin1(at.closeButton));
    close->setFlat(true);
    close->setGeometry(472, 10, 96, 26);
    // Closing only hides the panel, so the same widgets are shown again by open().
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    addSeparator(this, "Label12", at.separators[0]);
    addText(this, "Label6", QStringLiteral("Suporte técnico:"), 16, at.supportTop);
    // Each entry refers to a Row inside the static layout table and pairs it with an icon and a
    // text. Both telephone rows draw the same receiver picture.
    const struct {
        const Row& row;
        Icon icon;
        const char* text;
    } rows[] = {{at.phone1, Icon::Telephone, maker::kSupportPhone1},
                {at.phone2, Icon::Telephone, maker::kSupportPhone2},
                {at.messaging, Icon::Messaging, maker::kMessagingNumber},
                {at.web, Icon::Globe, maker::kWebAddress}};
    for (const auto& entry : rows) {
        addIcon(this, entry.row.image, entry.icon, entry.row.imageLeft, entry.row.imageTop);
        addText(this, entry.row.label, utf8(entry.text), entry.row.labelLeft, entry.row.labelTop);
    }

    addSeparator(this, "Label16", at.separators[1]);
    QLabel* billing = addText(this, "Label10", QStringLiteral("Financeiro: ") + utf8(maker::kBillingEmail),
                              16, at.billingTop);
    billing->setToolTip(QStringLiteral("Solicitação de novo boleto"));
    addSeparator(this, "Label18", at.separators[2]);

    addText(this, "Label13", QStringLiteral("Endereço:"), 16, at.addressHeadingTop);
    const char* addressNames[] = {"Label14", "Label19", "Label20", "Label21"};
    const char* addressLines[] = {maker::kStreetLine, maker::kDistrictLine, maker::kCityLine,
                                  maker::kPostalCodeLine};
    // The four address lines share the left edge 198; their tops come from the layout.
    for (int k = 0; k < 4; ++k) addText(this, addressNames[k], utf8(addressLines[k]), 198, at.addressTops[k]);

    hide();
}

void ContactPanel::open() {
    // A panel that is already visible is neither moved nor raised again.
    if (isVisible()) return;
    // Every open from hidden replaces the stored rectangle with this fixed one, whichever packing
    // is in use.
    setGeometry(112, 140, 592, 398);
    show();
    raise();
}

}  // namespace shells::panels
