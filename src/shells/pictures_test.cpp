/*
 * Tests for the picture decoders. Bitmaps are built in memory by the test writer, then cut short
 * or given a short run-length stream. Stored fixture files are checked to be shown or refused, and
 * a JPEG made with Qt's own writer is decoded whole and damaged. decodeBitmap and decodeJpeg are
 * called directly, so no file system path is involved except reading the fixtures. Pixel checks go
 * through near() wherever a format may lose precision.
 */
#include "shells/pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

#include "shells/jpeg_decoder.h"
#include "support/bitmap_writer.h"
#include "support/test_files.h"

namespace shells {
namespace {

using testing_support::BitmapSpec;
using testing_support::writeBitmap;

// ORVALIMA_TEST_INPUTS is a macro, so the fixtures' directory is fixed when the test is built. An
// empty result is treated by the callers as a missing fixture.
std::string fixture(const std::string& name) {
    return testing_support::readFile(std::string(ORVALIMA_TEST_INPUTS) + "/" + name);
}

// Colours of 5 bits a channel come back with their low bits lost.
bool near(QRgb shown, std::uint32_t expected) {
    // The tolerance of 8 per channel covers a channel kept in 5 bits, which can be off by up to 7.
    // The expected colour is 0xRRGGBB, split with shifts and masks.
    return std::abs(qRed(shown) - static_cast<int>(expected >> 16)) <= 8 &&
           std::abs(qGreen(shown) - static_cast<int>((expected >> 8) & 0xFF)) <= 8 &&
           std::abs(qBlue(shown) - static_cast<int>(expected & 0xFF)) <= 8;
}

// Makes a valid JPEG in memory at quality 95, so the decoder is tested against bytes from an
// independent encoder.
std::string jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes.toStdString();
}

TEST(DecodeBitmapTest, EveryKindIsShownWithItsColoursAndNothingCutShortIs) {
    for (const BitmapSpec& spec : testing_support::everyBitmapKind()) {
        const testing_support::BitmapFile file = writeBitmap(spec);
        const std::string label = spec.name + ", " + std::to_string(spec.bits) + " bits";
        // The writer's spec is the reference: the decoded size must match it, and so must every
        // pixel of file.rgb, stored row by row from the top.
        const QImage image = decodeBitmap(file.bytes);
        ASSERT_FALSE(image.isNull()) << label;
        // A negative height marks a BMP stored top-down; the picture's height is its absolute
        // value either way.
        ASSERT_EQ(image.size(), QSize(spec.width, std::abs(spec.height))) << label;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const std::uint32_t expected = file.rgb[static_cast<std::size_t>(y * image.width() + x)];
                EXPECT_TRUE(near(image.pixel(x, y), expected))
                    << label << " at " << x << "," << y << ": " << std::hex << image.pixel(x, y) << " for "
                    << expected;
            }
        }
        // The last byte missing is enough to refuse the file.
        EXPECT_TRUE(decodeBitmap(std::string_view(file.bytes).substr(0, file.bytes.size() - 1)).isNull())
            << label;
    }
}

// A run-length stream may end before it has written every pixel, or jump over some: those pixels
// show the first colour of the table, never what the memory held before.
TEST(DecodeBitmapTest, PixelsARunLengthStreamSkipsShowTheFirstColour) {
    // Compression 1 and 2 are the BMP codes for RLE8 and RLE4, and coloursUsed = 2 gives a table
    // of two colours.
    struct Case {
        const char* what;
        int bits;
        std::uint32_t compression;
        std::string stream;
        // BMP rows are stored bottom-up, so the first pixels a stream writes land at the left of
        // row 4, the last row of the 7×5 picture.
        int writtenAtBottomLeft;  // pixels of colour 1 at the start of the bottom row
    };
    const std::vector<Case> cases = {
        {"RLE8, two pixels and the end", 8, 1, std::string("\x02\x01\x00\x01", 4), 2},
        {"RLE8, a jump over the rest", 8, 1, std::string("\x03\x01\x00\x02\x00\x04\x00\x01", 8), 3},
        {"RLE4, one pixel and the end", 4, 2, std::string("\x01\x10\x00\x01", 4), 1},
        {"RLE8, nothing", 8, 1, std::string("\x00\x01", 2), 0},
    };
    for (const Case& c : cases) {
        std::string bytes =
            writeBitmap(
                {.width = 7, .height = 5, .bits = c.bits, .compression = c.compression, .coloursUsed = 2})
                .bytes;
        // Bytes 10 and 11 of the BMP file header hold the low half of the little-endian offset
        // where pixel data starts. The writer's own pixel data is replaced from there by the
        // case's stream.
        const std::size_t start =
            static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
        bytes = bytes.substr(0, start) + c.stream;
        // Leave memory of the picture's size holding something else, where a new picture may take it.
        for (int round = 0; round < 4; ++round) {
            QImage used(7, 5, QImage::Format_Indexed8);
            used.fill(0xAB);
        }
        const QImage image = decodeBitmap(bytes);
        ASSERT_FALSE(image.isNull()) << c.what;
        // pixel() returns ARGB with full alpha, so the opaque alpha byte is added to the table
        // colours before comparing.
        const QRgb first = testing_support::bitmap_detail::paletteColour(0) | 0xFF000000u;
        const QRgb second = testing_support::bitmap_detail::paletteColour(1) | 0xFF000000u;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                const bool written = y == 4 && x < c.writtenAtBottomLeft;
                EXPECT_EQ(image.pixel(x, y), written ? second : first) << c.what << " at " << x << "," << y;
            }
        }
    }
}

// Each stored file must be shown or refused as listed. Those shown must come out 7×5.
TEST(DecodePictureTest, FilesThatShowedFaults) {
    struct Case {
        const char* file;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"bmp-35-bytes-shown-as-30287x2086-black.bmp", false},
        {"bmp-os2-truncated-27.bmp", false},
        {"bmp-bitfields565-truncated-66.bmp", false},
        {"bmp-32bit-truncated-174.bmp", false},
        {"bmp-valid-4bit.bmp", true},
        {"bmp-valid-16bit-555.bmp", true},
        {"jpg-153-bytes-61943x1028-arith.jpg", false},
    };
    for (const Case& c : cases) {
        const std::string bytes = fixture(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        // The decoder is chosen by extension, as loadPicture does, but only ".jpg" is checked
        // here.
        const bool jpeg = std::string(c.file).ends_with(".jpg");
        const QImage image = jpeg ? decodeJpeg(bytes) : decodeBitmap(bytes);
        EXPECT_EQ(!image.isNull(), c.shown) << c.file;
        if (c.shown) {
            EXPECT_EQ(image.size(), QSize(7, 5)) << c.file;
        }
    }
}

TEST(DecodeJpegTest, ShowsWholePicturesOnly) {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 40));
    const std::string valid = jpegOf(picture);
    const QImage shown = decodeJpeg(valid);
    // The fill colour 200,120,40 is 0xC87828. A point inside the plain area is compared loosely,
    // since JPEG is lossy.
    ASSERT_EQ(shown.size(), QSize(64, 48));
    EXPECT_TRUE(near(shown.pixel(30, 20), 0xC87828));

    // The four damaged inputs are half of the file, a JPEG start marker followed by text, nothing,
    // and the first three bytes. Each must give a null image.
    for (const std::string& damaged :
         {valid.substr(0, valid.size() / 2), std::string("\xFF\xD8\xFF\xE0 nada"), std::string(),
          valid.substr(0, 3)}) {
        EXPECT_TRUE(decodeJpeg(damaged).isNull()) << damaged.size();
    }
}

}  // namespace
}  // namespace shells
