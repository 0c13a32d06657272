// The JPEG loader of the background pictures: whatever the bytes, decodeJpeg returns a null image
// or a picture of at most kMaxPicturePixels; and a picture it shows was read whole, up to its end
// mark, so bytes appended after the file change nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shells/jpeg_decoder.h"
#include "shells/picture_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzzing::bytesOf(data, size);
    const QImage image = shells::decodeJpeg(bytes);
    if (image.isNull()) return 0;

    FUZZ_CHECK(image.width() > 0 && image.height() > 0, "a shown picture has pixels");
    FUZZ_CHECK(static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()) <=
                   shells::kMaxPicturePixels,
               "a shown picture is within the largest size");
    FUZZ_CHECK(image.format() == QImage::Format_RGB32, "pictures are handed over in 32-bit RGB");

    // Another picture's start and some noise after the end mark.
    using namespace std::string_view_literals;
    const std::string appended =
        std::string(bytes) + std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\xA5\x5A\x00\xFF"sv);
    FUZZ_CHECK(shells::decodeJpeg(appended) == image, "bytes after a whole picture change nothing");
    return 0;
}
