// WebP, TIFF and AVIF/HEIF beyond conformance: damaged, truncated and hostile files fail cleanly
// with a reason, sizes are refused from the header, and the colour conversion's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "colour.h"
#include "file_bytes.h"
#include "fixtures.h"
#include "image/image.h"

namespace kestrum {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kFolder = std::string(KESTRUM_SOURCE_DIR) + "/tests/image/conformance/";

Bytes fixture(const char* name) {
  return test::fileBytes(kFolder + name);
}

Bytes cut(Bytes b, size_t size) {
  b.resize(std::min(size, b.size()));
  return b;
}

void putBigEndian32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

size_t find(const Bytes& b, const char* tag) {
  const auto at = std::search(b.begin(), b.end(), tag, tag + std::strlen(tag));
  return at == b.end() ? 0 : size_t(at - b.begin());
}

// The animation's extended header states a canvas of width x height.
Bytes webpCanvas(uint32_t width, uint32_t height) {
  Bytes b = fixture("webp_animation.webp");
  const size_t at = find(b, "VP8X") + 12;
  for (int i = 0; i < 3; ++i) {
    b[at + size_t(i)] = uint8_t((width - 1) >> (8 * i));
    b[at + 3 + size_t(i)] = uint8_t((height - 1) >> (8 * i));
  }
  return b;
}

// A little-endian uncompressed 8-bit grey TIFF claiming width x height, with `pixels` bytes of
// data after the directory.
Bytes tinyTiff(uint32_t width, uint32_t height, size_t pixels) {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
  const uint32_t entries[][3] = {
      {256, 4, width}, {257, 4, height}, {258, 3, 8},
      {259, 3, 1},     {262, 3, 1},      {273, 4, dataAt},
      {277, 3, 1},     {278, 4, height}, {279, 4, uint32_t(width * height)},
  };
  u16(9);
  for (const auto& e : entries) {
    u16(e[0]);
    u16(e[1]);
    u32(1);
    if (e[1] == 3) {
      u16(e[2]);
      u16(0);
    } else {
      u32(e[2]);
    }
  }
  u32(0);
  b.insert(b.end(), pixels, 0x80);
  return b;
}

// The AVIF's image spatial extents box states width x height.
Bytes avifExtents(uint32_t width, uint32_t height) {
  Bytes b = fixture("avif_alpha.avif");
  const size_t at = find(b, "ispe") + 8;
  putBigEndian32(b, at, width);
  putBigEndian32(b, at + 4, height);
  return b;
}

TEST(MoreFormats, BadFilesFailWithAReason) {
  const std::vector<test::BadFile> cases = {
      {"WebP RIFF header only", [] { return cut(fixture("webp_lossy.webp"), 12); },
       "truncated WebP"},
      {"WebP cut in the middle",
       [] {
         Bytes b = fixture("webp_lossy_alpha.webp");
         return cut(b, b.size() / 2);
       },
       "WebP"},
      {"WebP canvas 20000 x 20000", [] { return webpCanvas(20000, 20000); }, "too large"},
      {"WebP canvas 16384 x 16385", [] { return webpCanvas(16384, 16385); }, "too large"},
      {"WebP damaged bitstream",
       [] {
         Bytes b = fixture("webp_lossy.webp");
         for (size_t i = 40; i < b.size(); i += 3) b[i] ^= 0xa5;
         return b;
       },
       "WebP"},
      {"TIFF header only", [] { return cut(tinyTiff(4, 4, 16), 8); }, "TIFF"},
      {"TIFF 100000 x 100000", [] { return tinyTiff(100000, 100000, 64); }, "too large"},
      {"TIFF 16385 x 1", [] { return tinyTiff(16385, 1, 64); }, "too large"},
      {"TIFF zero wide", [] { return tinyTiff(0, 4, 16); }, "TIFF"},
      {"TIFF pixels missing", [] { return tinyTiff(300, 300, 100); }, "corrupt TIFF"},
      {"TIFF cut in the middle",
       [] {
         Bytes b = fixture("tiff_rgba16_planes.tif");
         return cut(b, b.size() / 2);
       },
       "TIFF"},
      {"AVIF file type box only", [] { return cut(fixture("avif_alpha.avif"), 32); }, "AVIF/HEIF"},
      {"AVIF 20000 x 20000", [] { return avifExtents(20000, 20000); }, "too large"},
      {"AVIF cut in the middle",
       [] {
         Bytes b = fixture("avif_lossy.avif");
         return cut(b, b.size() / 2);
       },
       "AVIF/HEIF"},
  };
  test::expectEachRefused(cases);
}

// A hand-made TIFF whose pixels are all there decodes: the cases above fail for their damage.
TEST(MoreFormats, HandMadeTiffDecodes) {
  const Bytes file = tinyTiff(4, 3, 12);
  std::string error;
  const auto image = decodeTiff(file.data(), file.size(), &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, 4);
  EXPECT_EQ(image->height, 3);
  EXPECT_EQ(image->pixel(2, 1)[0], 0x80);
  EXPECT_EQ(image->pixel(2, 1)[3], 255);
}

TEST(MoreFormats, DecodersRefuseOtherFormats) {
  const Bytes webp = fixture("webp_lossy.webp"), tiff = fixture("tiff_palette.tif"),
              avif = fixture("avif_lossy.avif");
  std::string error;
  EXPECT_FALSE(decodeWebp(tiff.data(), tiff.size(), &error));
  EXPECT_EQ(error, "not a WebP file");
  EXPECT_FALSE(decodeTiff(avif.data(), avif.size(), &error));
  EXPECT_EQ(error, "not a TIFF file");
  EXPECT_FALSE(decodeHeif(webp.data(), webp.size(), &error));
  EXPECT_EQ(error, "not an AVIF or HEIF file");
}

// Every prefix of a file of each kind fails cleanly or decodes; none crash or read past the end
// (the sanitizer build checks the latter).
TEST(MoreFormats, EveryPrefixIsSafe) {
  for (const char* name : {"webp_lossy_alpha.webp", "webp_animation.webp", "tiff_rgba16_planes.tif",
                           "tiff_grey16_tiles.tif", "avif_alpha.avif", "jpeg_cmyk_icc.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes whole = fixture(name);
    for (size_t n = 0; n < whole.size(); ++n) {
      const Bytes part(whole.begin(), whole.begin() + long(n));
      std::string error;
      const auto image = decodeImage(part.data(), part.size(), &error);
      if (!image) {
        EXPECT_FALSE(error.empty()) << n;
      }
    }
  }
}

TEST(MoreFormats, FormatsByEndingAndLeadingBytes) {
  EXPECT_EQ(formatFromFileName("a.WebP"), ImageFormat::Webp);
  EXPECT_EQ(formatFromFileName("a.tif"), ImageFormat::Tiff);
  EXPECT_EQ(formatFromFileName("a.TIFF"), ImageFormat::Tiff);
  EXPECT_EQ(formatFromFileName("a.avif"), ImageFormat::Heif);
  EXPECT_EQ(formatFromFileName("a.heic"), ImageFormat::Heif);
  const Bytes webp = fixture("webp_lossy.webp"), tiff = fixture("tiff_palette.tif"),
              avif = fixture("avif_lossy.avif"), heic = fixture("heic_lossy.heic");
  EXPECT_EQ(detectImageFormat(webp.data(), webp.size()), ImageFormat::Webp);
  EXPECT_EQ(detectImageFormat(tiff.data(), tiff.size()), ImageFormat::Tiff);
  EXPECT_EQ(detectImageFormat(avif.data(), avif.size()), ImageFormat::Heif);
  EXPECT_EQ(detectImageFormat(heic.data(), heic.size()), ImageFormat::Heif);
  const uint8_t bigEndianTiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8};
  EXPECT_EQ(detectImageFormat(bigEndianTiff, sizeof bigEndianTiff), ImageFormat::Tiff);
  // An MP4 video has an ftyp box too, with other brands.
  const uint8_t video[] = {0,   0,   0, 20, 'f', 't', 'y', 'p', 'i', 's',
                           'o', 'm', 0, 0,  0,   0,   'm', 'p', '4', '1'};
  EXPECT_EQ(detectImageFormat(video, sizeof video), ImageFormat::Unknown);
  // Only PNG, JPEG and BMP are written; the others' endings get PNG.
  EXPECT_FALSE(canEncode(ImageFormat::Webp));
  EXPECT_TRUE(canEncode(ImageFormat::Bmp));
}

// --- Colour conversion ---------------------------------------------------------------------

using image_detail::ColourTransform;
using image_detail::PixelLayout;

TEST(Colour, ProfilesThatDoNotFitAreRefusedWithAReason) {
  const Bytes grey = fixture("grey.icc"), wide = fixture("wide.icc");
  std::string why;
  EXPECT_FALSE(ColourTransform::fromProfile(grey.data(), grey.size(), PixelLayout::Rgb8, &why));
  EXPECT_NE(why.find("not for this picture's colours"), std::string::npos) << why;
  Bytes damaged = wide;
  damaged.resize(60);
  EXPECT_FALSE(
      ColourTransform::fromProfile(damaged.data(), damaged.size(), PixelLayout::Rgb8, &why));
  EXPECT_NE(why.find("damaged"), std::string::npos) << why;
  EXPECT_TRUE(ColourTransform::fromProfile(wide.data(), wide.size(), PixelLayout::Rgba16, &why))
      << why;
}

// Alpha passes through the conversion untouched; layouts without it come out opaque, and the
// output may overwrite the input.
TEST(Colour, AlphaIsCarriedOver) {
  const Bytes wide = fixture("wide.icc");
  auto rgba = ColourTransform::fromProfile(wide.data(), wide.size(), PixelLayout::Rgba8, nullptr);
  ASSERT_TRUE(rgba);
  uint8_t pixels[] = {255, 0, 0, 17, 0, 0, 0, 0, 255, 255, 255, 255};
  rgba->toRgba(pixels, pixels, 3);
  EXPECT_EQ(pixels[3], 17);
  EXPECT_EQ(pixels[7], 0);
  EXPECT_EQ(pixels[11], 255);
  EXPECT_EQ(pixels[8], 255);  // white stays white
  // Adobe RGB's pure red lies outside sRGB: clipped to full red, with no green or blue.
  EXPECT_EQ(pixels[0], 255);
  EXPECT_LE(pixels[1], 2);

  auto rgb = ColourTransform::fromProfile(wide.data(), wide.size(), PixelLayout::Rgb8, nullptr);
  ASSERT_TRUE(rgb);
  const uint8_t source[] = {10, 20, 30, 200, 100, 50};
  uint8_t out[8] = {};
  rgb->toRgba(source, out, 2);
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(out[7], 255);
}

// The standard CMYK profile turns the same inks into the same colour whether they are stored
// plainly or inverted (Adobe's way), and no ink into white.
TEST(Colour, StandardCmykProfile) {
  auto plain = ColourTransform::standardCmyk(PixelLayout::Cmyk8);
  auto inverted = ColourTransform::standardCmyk(PixelLayout::CmykInverted8);
  ASSERT_TRUE(plain) << "the standard CMYK profile (libgs-common) is not installed";
  ASSERT_TRUE(inverted);
  const uint8_t inks[] = {0, 0, 0, 0, 200, 30, 0, 10};
  const uint8_t invertedInks[] = {255, 255, 255, 255, 55, 225, 255, 245};
  uint8_t a[8], b[8];
  plain->toRgba(inks, a, 2);
  inverted->toRgba(invertedInks, b, 2);
  EXPECT_EQ(std::vector<uint8_t>(a, a + 8), std::vector<uint8_t>(b, b + 8));
  EXPECT_EQ(a[0], 255);
  EXPECT_EQ(a[1], 255);
  EXPECT_EQ(a[2], 255);
  EXPECT_FALSE(ColourTransform::standardCmyk(PixelLayout::Rgb8));
}

}  // namespace
}  // namespace kestrum
