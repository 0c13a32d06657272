// JPEG pictures decoded through libjpeg's own interface.
#pragma once

#include <QImage>

#include <string_view>

namespace shells {

// Decodes a JPEG file's bytes. Returns a null image when the bytes are not a JPEG picture, are
// damaged or cut short (libjpeg's warnings count as failures, so a truncated picture is never shown
// half grey), or announce more than kMaxPicturePixels (picture_checks.h): the size is read from the
// header before any memory is taken for the pixels.
QImage decodeJpeg(std::string_view fileBytes);

}  // namespace shells
