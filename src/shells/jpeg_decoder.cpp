#include "shells/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace shells {
namespace {

// Largest picture accepted, in pixels: a background, not a poster. Guards against a damaged
// header announcing a picture of gigabytes.
constexpr unsigned long kMaxPixels = 64UL * 1024 * 1024;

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

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Everything the decoding touches after setjmp lives here, on the heap, so that a longjmp back
// leaves no local object in an undetermined state.
struct Decoding {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    std::unique_ptr<std::FILE, FileCloser> file;
    QImage image;
    bool created = false;
};

bool decode(Decoding& d) {
    if (setjmp(d.errors.jump) != 0) return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_stdio_src(&d.info, d.file.get());
    jpeg_read_header(&d.info, TRUE);
    d.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d.info);
    const unsigned long pixels =
        static_cast<unsigned long>(d.info.output_width) * static_cast<unsigned long>(d.info.output_height);
    if (d.info.output_components != 3 || pixels == 0 || pixels > kMaxPixels) return false;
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

QImage decodeJpegFile(const std::string& nativePath) {
    auto d = std::make_unique<Decoding>();
    d->file.reset(std::fopen(nativePath.c_str(), "rb"));
    if (!d->file) return {};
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
