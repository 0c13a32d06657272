#include "shells/jpeg_decoder.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>

// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "shells/picture_checks.h"

namespace shells {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

void onMessage(j_common_ptr info, int level) {
    // Level -1 is a warning about damaged data (for example a file cut short): treated as an error.
    if (level < 0) onError(info);
}

void silent(j_common_ptr) {}

// Everything the decoding touches after setjmp lives here, on the heap, so that a longjmp back
// leaves no local object in an undetermined state.
struct Decoding {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    std::string_view bytes;
    QImage image;
    bool created = false;
};

bool decode(Decoding& d) {
    if (setjmp(d.errors.jump) != 0) return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(d.bytes.data()),
                 static_cast<unsigned long>(d.bytes.size()));
    jpeg_read_header(&d.info, TRUE);
    // The size announced by the header decides before jpeg_start_decompress, which takes the memory
    // of a whole multi-scan picture at once.
    const std::uint64_t pixels = std::uint64_t{d.info.image_width} * std::uint64_t{d.info.image_height};
    if (pixels == 0 || pixels > kMaxPicturePixels) return false;
    d.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d.info);
    const std::uint64_t outputPixels =
        std::uint64_t{d.info.output_width} * std::uint64_t{d.info.output_height};
    if (d.info.output_components != 3 || outputPixels == 0 || outputPixels > kMaxPicturePixels) return false;
    d.image = QImage(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height),
                     QImage::Format_RGB888);
    if (d.image.isNull()) return false;
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = d.image.scanLine(static_cast<int>(d.info.output_scanline));
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}  // namespace

QImage decodeJpeg(std::string_view fileBytes) {
    if (fileBytes.empty() || fileBytes.size() > kMaxPictureFileBytes) return {};
    auto d = std::make_unique<Decoding>();
    d->bytes = fileBytes;
    d->info.err = jpeg_std_error(&d->errors.base);
    d->errors.base.error_exit = onError;
    d->errors.base.emit_message = onMessage;
    d->errors.base.output_message = silent;
    const bool ok = decode(*d);
    if (d->created) jpeg_destroy_decompress(&d->info);
    if (!ok) return {};
    return d->image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace shells
