#include "shells/pictures.h"

#include <QFile>
#include <QFont>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/files.h"
#include "shells/jpeg_decoder.h"

namespace shells {
namespace {

bool hasJpegExtension(const std::string& path) {
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    QString extension = QString::fromStdString(path.substr(dot + 1)).toLower();
    return extension == QLatin1String("jpg") || extension == QLatin1String("jpeg");
}

QImage loadBitmap(const std::string& nativePath) {
    QFile file(QString::fromStdString(nativePath));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The file's size must cover what the bitmap's header announces; Qt's reader would otherwise
    // show a picture cut short with whatever lies after the end of the data.
    const QByteArray header = file.peek(54);
    if (header.size() < 26 || !header.startsWith("BM")) return {};
    QImageReader reader(&file, "bmp");
    reader.setAllocationLimit(256);  // megabytes
    QImage image = reader.read();
    if (image.isNull()) return {};
    const auto announcedOffset = static_cast<quint32>(static_cast<unsigned char>(header[10])) |
                                 static_cast<quint32>(static_cast<unsigned char>(header[11])) << 8 |
                                 static_cast<quint32>(static_cast<unsigned char>(header[12])) << 16 |
                                 static_cast<quint32>(static_cast<unsigned char>(header[13])) << 24;
    const int depth = image.depth() >= 24 ? 24 : image.depth();
    const qint64 rowBytes = ((static_cast<qint64>(image.width()) * depth + 31) / 32) * 4;
    const qint64 minimumSize = static_cast<qint64>(announcedOffset) + rowBytes * image.height();
    // Compressed bitmaps (RLE) are shorter than their rows; only uncompressed ones are checked.
    const auto compression = static_cast<unsigned char>(header.size() > 30 ? header[30] : 0);
    if (compression == 0 && header[14] != 12 && file.size() < minimumSize) return {};
    return image;
}

}  // namespace

QImage loadPicture(const std::string& windowsPath) {
    if (!platform::fileExists(windowsPath)) return {};
    const std::string native = platform::nativePath(windowsPath);
    return hasJpegExtension(windowsPath) ? decodeJpegFile(native) : loadBitmap(native);
}

QImage firstPicture(std::initializer_list<const char*> windowsPaths) {
    for (const char* path : windowsPaths) {
        QImage image = loadPicture(path);
        if (!image.isNull()) return image;
    }
    return {};
}

namespace {

QImage drawDefaultBackground() {
    QImage image(640, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 640, 400);
    gradient.setColorAt(0.0, QColor(0x0B, 0x2E, 0x5C));
    gradient.setColorAt(1.0, QColor(0x1F, 0x7A, 0x8C));
    painter.fillRect(image.rect(), gradient);
    // A mortar and pestle outline: the trade's sign.
    painter.setPen(QPen(QColor(255, 255, 255, 200), 6));
    painter.setBrush(Qt::NoBrush);
    QPainterPath bowl;
    bowl.moveTo(250, 150);
    bowl.cubicTo(250, 250, 390, 250, 390, 150);
    bowl.closeSubpath();
    painter.drawPath(bowl);
    painter.drawLine(340, 160, 400, 70);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 250, 640, 70), Qt::AlignCenter, QStringLiteral("ORVALIMA"));
    return image;
}

}  // namespace

QImage defaultBackground() {
    // Drawn once; every shell shares the same picture data.
    static const QImage picture = drawDefaultBackground();
    return picture;
}

QColor captionColour(CaptionColour colour) {
    switch (colour) {
        case CaptionColour::Navy: return QColor(0x00, 0x00, 0x80);
        case CaptionColour::Maroon: return QColor(0x80, 0x00, 0x00);
        case CaptionColour::Purple: return QColor(0x80, 0x00, 0x80);
        case CaptionColour::Green: return QColor(0x00, 0x80, 0x00);
        case CaptionColour::Red: return QColor(0xFF, 0x00, 0x00);
    }
    return Qt::black;
}

namespace {

QPixmap drawButtonPicture(const ButtonSpec& button, bool disabled) {
    QPixmap pixmap(26, 26);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = disabled ? QColor(0xA0, 0xA0, 0xA0) : captionColour(button.colour);
    painter.setPen(QPen(base.darker(140), 1.5));
    painter.setBrush(base);
    painter.drawRoundedRect(QRectF(1.5, 1.5, 23, 23), 5, 5);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString caption = QString::fromUtf8(button.caption.data(), static_cast<qsizetype>(button.caption.size()));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, caption.left(1));
    return pixmap;
}

}  // namespace

QIcon buttonIcon(const ButtonSpec& button) {
    QIcon icon;
    icon.addPixmap(drawButtonPicture(button, false), QIcon::Normal);
    if (button.pictures > 1) icon.addPixmap(drawButtonPicture(button, true), QIcon::Disabled);
    return icon;
}

}  // namespace shells
