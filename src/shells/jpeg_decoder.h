// JPEG pictures decoded through libjpeg's own interface.
#pragma once

#include <QImage>

#include <string>

namespace shells {

// Decodes a JPEG file (native path). Returns a null image when the file cannot be read, is not a
// JPEG picture, or is damaged or cut short: libjpeg's warnings count as failures, so a truncated
// picture is never shown half grey.
QImage decodeJpegFile(const std::string& nativePath);

}  // namespace shells
