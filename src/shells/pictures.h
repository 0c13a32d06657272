// Pictures of the shells: the background pictures read from disk and the pictures stored with
// the windows (the default background and the button pictures), which are drawn by the program.
#pragma once

#include <QIcon>
#include <QImage>

#include <span>
#include <string>
#include <string_view>

#include "shells/commands/command_table.h"

namespace shells {

// Loads a picture named by a Windows path text: ".jpg"/".jpeg" through libjpeg, anything else as a
// bitmap. A null image when the file is missing, damaged or cut short, or when the picture is
// larger than kMaxPicturePixels (picture_checks.h).
QImage loadPicture(const std::string& windowsPath);

// Decodes a bitmap file's bytes when checkBitmap() finds them complete; a null image otherwise.
QImage decodeBitmap(std::string_view fileBytes);

// The first of `windowsPaths` that exists and loads; a null image when none does.
QImage firstPicture(std::span<const char* const> windowsPaths);

// The picture stored with the shells' windows, shown when no picture file exists.
QImage defaultBackground();

// The picture of a bar button; buttons with two pictures also get a disabled one.
QIcon buttonIcon(const ButtonSpec& button);

// Colour of a caption colour name.
QColor captionColour(CaptionColour colour);

}  // namespace shells
