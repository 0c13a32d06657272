// The bitmap loader of the background pictures: checkBitmap lets through only files that hold
// everything the image reader reads, and decodeBitmap decodes just those.
//
// The reader shows a file cut short with whatever it finds past the end, so the property checked is
// this: a file found complete shows the same picture whatever bytes follow it (two different tails
// are tried), and stays complete with them. A picture shown is within kMaxPicturePixels.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shells/picture_checks.h"
#include "shells/pictures.h"

namespace {

// The colours a picture shows. Pictures of at most 8 bits are compared by their colours, not their
// colour indexes: a pixel may name an entry past the end of the colour table, which shows black.
QImage shown(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzzing::bytesOf(data, size);
    const shells::BitmapCheck check = shells::checkBitmap(bytes);
    const QImage image = shells::decodeBitmap(bytes);
    if (!image.isNull()) {
        FUZZ_CHECK(static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()) <=
                       shells::kMaxPicturePixels,
                   "a shown picture is within the largest size");
    }
    if (check != shells::BitmapCheck::Complete) return 0;

    for (const char filler : {'\x00', '\xA5'}) {
        std::string longer(bytes);
        for (int i = 0; i < 600; ++i) longer.push_back(static_cast<char>(filler ^ (i & 0x0F)));
        FUZZ_CHECK(shells::checkBitmap(longer) == shells::BitmapCheck::Complete,
                   "bytes after a complete file keep it complete");
        FUZZ_CHECK(shown(shells::decodeBitmap(longer)) == shown(image),
                   "a complete file shows the same picture whatever follows it");
    }
    return 0;
}
