// The decoders against independent tools: each picture in tests/image/conformance was written by
// another program, and X.ref.png beside it holds its pixels as that program (or Little CMS's own
// utilities, or ImageMagick's -profile for colour conversion) decodes them. make.sh there says how
// each was made. The largest difference found is printed for each picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/image.h"

namespace kestrum {
namespace {

const std::string kFolder = std::string(KESTRUM_SOURCE_DIR) + "/tests/image/conformance/";

struct Fixture {
  const char* file;
  bool alpha;     // whether the picture carries alpha
  int tolerance;  // largest difference allowed in any channel
};

// Tolerances: 0 where the reference decodes with the same library or the data is lossless; 1
// where the reference converts at 16 bits and rounds once more (ImageMagick, tificc at 16 bits);
// a few levels where the reference has its own YUV to RGB conversion (avifdec, ImageMagick).
const Fixture kFixtures[] = {
    {"webp_lossy.webp", false, 0},
    {"webp_lossy_alpha.webp", true, 0},
    {"webp_lossless_alpha.webp", true, 0},
    {"webp_animation.webp", true, 0},
    {"webp_icc.webp", false, 1},
    {"tiff_rgb8_strips.tif", false, 0},
    {"tiff_rgba16_planes.tif", true, 1},
    {"tiff_grey16_tiles.tif", false, 1},
    {"tiff_grey_alpha8_assoc.tif", true, 1},
    {"tiff_palette.tif", false,
     1},  // 16-bit palette entries: libtiff and ImageMagick scale them differently
    {"tiff_two_pages.tif", false, 0},
    {"tiff_icc_rgb8.tif", false, 0},
    {"tiff_icc_rgb16.tif", false, 1},
    {"tiff_cmyk8.tif", false, 0},
    {"tiff_cmyk16_icc.tif", false, 1},
    {"jpeg_icc_rgb.jpg", false, 1},
    {"jpeg_icc_grey.jpg", false, 1},
    {"jpeg_cmyk.jpg", false, 1},
    {"jpeg_cmyk_icc.jpg", false, 1},
    {"png_icc_rgba.png", true, 1},
    {"png_icc_grey.png", false, 1},
    {"avif_lossy.avif", false, 2},
    {"avif_alpha.avif", true, 2},
    {"avif_lossless.avif", false, 0},
    {"avif_icc.avif", false, 1},
    {"heic_lossy.heic", false, 2},
};

// The largest channel difference; colour is not compared where both pixels are fully
// transparent, since tools write anything there.
int largestDifference(const Image& a, const Image& b) {
  int most = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const uint8_t* p = a.pixel(x, y);
      const uint8_t* q = b.pixel(x, y);
      const int channels = p[3] == 0 && q[3] == 0 ? 0 : 3;
      for (int c = 0; c < channels; ++c) most = std::max(most, std::abs(p[c] - q[c]));
      most = std::max(most, std::abs(p[3] - q[3]));
    }
  }
  return most;
}

TEST(Conformance, DecodesAsTheReferenceTools) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    std::string error;
    const auto image = loadImage(kFolder + f.file, &error);
    ASSERT_TRUE(image) << error;
    const auto reference = loadImage(kFolder + f.file + ".ref.png", &error);
    ASSERT_TRUE(reference) << error;
    ASSERT_EQ(image->width, reference->width);
    ASSERT_EQ(image->height, reference->height);
    EXPECT_EQ(image->hasAlpha, f.alpha);
    const int difference = largestDifference(*image, *reference);
    std::printf("conformance: %-28s largest difference %d\n", f.file, difference);
    EXPECT_LE(difference, f.tolerance);
  }
}

// The header reader gives every fixture's size without decoding it.
TEST(Conformance, SizesFromTheHeaders) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    int width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(readImageSize(kFolder + f.file, &width, &height, &error)) << error;
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 14);
  }
}

}  // namespace
}  // namespace kestrum
