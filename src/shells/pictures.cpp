#include "shells/pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/files.h"
#include "shells/background_pictures.h"
#include "shells/jpeg_decoder.h"
#include "shells/picture_checks.h"

namespace shells {
namespace {

bool hasJpegExtension(const std::string& path) {
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    QString extension = QString::fromStdString(path.substr(dot + 1)).toLower();
    return extension == QLatin1String("jpg") || extension == QLatin1String("jpeg");
}

}  // namespace

QImage decodeBitmap(std::string_view fileBytes) {
    // The reader would show a picture cut short with whatever lies after the end of its data, and
    // takes the memory of whatever size the header announces: the file is checked first.
    if (checkBitmap(fileBytes) != BitmapCheck::Complete) return {};
    const QByteArray bytes =
        QByteArray::fromRawData(fileBytes.data(), static_cast<qsizetype>(fileBytes.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer, "bmp");
    reader.setAllocationLimit(static_cast<int>(kMaxPicturePixels * 4 / (1024 * 1024)) + 1);  // megabytes
    // A run-length stream may end or jump before every pixel is written, and the reader leaves the
    // pixels it skips as they were. It reads into the picture it is given when that has the size and
    // kind it needs: a picture cleared to colour 0 shows the skipped pixels in the first colour of the
    // table instead of whatever the memory held before.
    const QSize size = reader.size();
    QImage image(size.width(), size.height() < 0 ? -size.height() : size.height(), reader.imageFormat());
    if (!image.isNull()) image.fill(0);
    if (!reader.read(&image)) return {};
    return image;
}

QImage loadPicture(const std::string& windowsPath) {
    // Read whole and at once: a FIFO under the name does not hang the shell, and a file longer
    // than any picture shown is not read at all.
    const platform::FileContents file = platform::readWholeFile(windowsPath, kMaxPictureFileBytes);
    if (file.status != platform::FileReadStatus::Read) return {};
    return hasJpegExtension(windowsPath) ? decodeJpeg(file.bytes) : decodeBitmap(file.bytes);
}

bool pictureShows(const std::string& windowsPath) { return !loadPicture(windowsPath).isNull(); }

QImage firstPicture(std::span<const char* const> windowsPaths) {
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
