/*
 * Builds the pictures and files the image tests decode and compare. patternImage and smoothImage
 * fill RGBA Images through pixel(), and sameImage compares two of them channel by channel with a
 * tolerance. writePng, writeJpeg and writeBmp produce files in forms chosen by each test: the
 * first two write into memory through libpng's and libjpeg's own writers, recover from library
 * errors with setjmp/longjmp and then return an empty vector, and the third lays out BMP bytes by
 * hand. expectEachRefused builds each BadFile, runs it through decodeImage and looks for its
 * reason in the error text.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <png.h>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <stdexcept>

namespace kestrum::test {

// Values wrap modulo 256 through uint8_t, and the multipliers make neighbouring pixels differ
// sharply. Alpha is x*17+y*53+1, so pixel (0,0) gets 1 while (15,0) gets 256, which wraps to fully
// transparent 0.
Image patternImage(int width, int height, bool alpha) {
  Image image = makeImage(width, height);
  image.hasAlpha = alpha;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.pixel(x, y);
      p[0] = uint8_t(x * 37 + y * 11);
      p[1] = uint8_t(x * 5 + y * 71 + 13);
      p[2] = uint8_t((x ^ y) * 29);
      p[3] = alpha ? uint8_t(x * 17 + y * 53 + 1) : 255;
    }
  }
  return image;
}

// Nothing wraps here. Red stays below 190 because x*150/width < 150, green stays above 80, and
// blue rises from 90 toward 150. For width 9, x=8 gives red 40+133 = 173. The alpha ramp starts at
// 0 and stays below 255.
Image smoothImage(int width, int height, bool alpha) {
  Image image = makeImage(width, height);
  image.hasAlpha = alpha;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.pixel(x, y);
      p[0] = uint8_t(40 + x * 150 / width);
      p[1] = uint8_t(200 - y * 120 / height);
      p[2] = uint8_t(90 + (x + y) * 60 / (width + height));
      p[3] = alpha ? uint8_t(x * 255 / width) : 255;
    }
  }
  return image;
}

// All four channels are compared, alpha included. The scan stops at the first channel out of
// tolerance, so `why` names the topmost, then leftmost, failing pixel. It is written without a
// null check, so callers must pass a real string whenever the pictures can differ.
bool sameImage(const Image& a, const Image& b, int tolerance, std::string* why) {
  if (a.width != b.width || a.height != b.height) {
    *why = "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " vs " +
           std::to_string(b.width) + "x" + std::to_string(b.height);
    return false;
  }
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const int d = int(a.pixel(x, y)[c]) - int(b.pixel(x, y)[c]);
        if (d > tolerance || d < -tolerance) {
          *why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                 std::to_string(c) + ": " + std::to_string(a.pixel(x, y)[c]) + " vs " +
                 std::to_string(b.pixel(x, y)[c]);
          return false;
        }
      }
    }
  }
  return true;
}

namespace {

// libpng calls this for each block of output, with the vector that png_set_write_fn registered as
// the io pointer.
void pngAppend(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// The output is in memory, so there is nothing to flush.
void pngFlush(png_structp) {}

// pub comes first so that the jpeg_error_mgr pointer libjpeg keeps in cinfo->err can be cast back
// to the whole struct to reach jump.
struct JpegFailure {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// Takes the place of libjpeg's default error_exit, which ends the process, and jumps back to
// writeJpeg's setjmp instead.
void jpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

}  // namespace

std::vector<uint8_t> writePng(const PngSpec& spec) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  // png_write_image wants non-const row pointers. spec.rows must hold spec.height rows, each long
  // enough for the width, bit depth and colour type.
  for (const auto& row : spec.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  // Any libpng error longjmps here. The partly written output is dropped and an empty vector
  // returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, pngAppend, pngFlush);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // Palette bytes are read in r,g,b triples, and trailing bytes that do not make a whole triple
  // are ignored: 7 bytes give 2 entries.
  for (size_t i = 0; i + 2 < spec.palette.size(); i += 3) {
    palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_color_16 grey{};
  // tRNS takes one of two forms: alpha values for the palette entries, or a single grey value.
  // Palette alpha wins when both are set.
  if (!spec.transparent.empty()) {
    png_set_tRNS(png, info, spec.transparent.data(), int(spec.transparent.size()), nullptr);
  } else if (spec.transparentGrey >= 0) {
    grey.gray = png_uint_16(spec.transparentGrey);
    png_set_tRNS(png, info, nullptr, 0, &grey);
  }
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> writeJpeg(int width, int height, int components, int colourSpace,
                               const std::vector<uint8_t>& samples, int quality, bool adobeMarker,
                               bool progressive) {
  jpeg_compress_struct cinfo{};
  JpegFailure failure;
  cinfo.err = jpeg_std_error(&failure.pub);
  failure.pub.error_exit = jpegFail;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // A libjpeg error lands here. jpeg_mem_dest may already have allocated buffer, so it is freed
  // together with the compressor.
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&cinfo);
  // jpeg_mem_dest allocates buffer and grows it during compression, updating buffer and size. The
  // caller frees it with free().
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = components;
  cinfo.in_color_space = J_COLOR_SPACE(colourSpace);
  // jpeg_set_defaults reads in_color_space to choose the stored colour space. It therefore comes
  // after in_color_space is set and before the quality, marker and progression settings, which it
  // would reset.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // samples must hold width*height*components bytes. Row n starts at n*width*components, so row 2
  // of a 16-wide grey picture starts at byte 32.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(samples.data()) +
                   size_t(cinfo.next_scanline) * size_t(width) * size_t(components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

std::vector<uint8_t> writeBmp(const BmpSpec& spec) {
  // A 12-byte header is the core layout, with 16-bit sizes and 3-byte palette entries. Longer
  // headers use 32-bit fields and 4-byte entries.
  const bool core = spec.headerSize == 12;
  const bool masksAfter = spec.headerSize == 40 && !spec.masks.empty();
  const size_t paletteBytes = spec.palette.size() * (core ? 3 : 4);
  // Pixel data starts after the 14-byte file header, the info header, any separate masks and the
  // palette. A 40-byte header with 3 masks and 2 colours gives 14+40+12+8 = 74.
  const uint32_t offset =
      uint32_t(14 + spec.headerSize + (masksAfter ? 4 * spec.masks.size() : 0) + paletteBytes);
  Bytes b;
  b.put({'B', 'M'});
  b.u32(uint32_t(offset + spec.pixelData.size()));
  b.u32(0);
  b.u32(offset);
  b.u32(spec.headerSize);
  if (core) {
    b.u16(uint16_t(spec.width));
    b.u16(uint16_t(spec.height));
    b.u16(1);
    b.u16(uint16_t(spec.bitsPerPixel));
  } else {
    b.u32(uint32_t(spec.width));
    b.u32(uint32_t(spec.height));
    b.u16(1);
    b.u16(uint16_t(spec.bitsPerPixel));
    b.u32(spec.compression);
    b.u32(uint32_t(spec.pixelData.size()));
    // These are the two resolution fields, followed by the count of colours used (the palette
    // size) and the count of important colours (0).
    b.u32(2835);
    b.u32(2835);
    b.u32(uint32_t(spec.palette.size()));
    b.u32(0);
    // Room past the first 40 bytes is 0 for a plain 40-byte header and 12, 16, 68 or 84 for the
    // longer ones.
    const size_t extra = spec.headerSize - 40;
    size_t written = 0;
    if (!masksAfter) {
      // Masks fill a longer header 4 bytes at a time while they fit: a 52-byte header takes 3, a
      // 56-byte one takes 4. Masks beyond the room are not written, and the rest of the header is
      // zeroed.
      for (size_t i = 0; i < spec.masks.size() && written + 4 <= extra; ++i, written += 4) {
        b.u32(spec.masks[i]);
      }
    }
    b.zeros(extra - written);
    if (masksAfter) {
      for (uint32_t m : spec.masks) b.u32(m);
    }
  }
  // Each 0xRRGGBB entry is stored blue, green, red, with a zero fourth byte outside the core
  // layout.
  for (uint32_t c : spec.palette) {
    b.put({uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    if (!core) b.u8(0);
  }
  b.data.insert(b.data.end(), spec.pixelData.begin(), spec.pixelData.end());
  return b.data;
}

// Each row is padded with zero bytes to a multiple of four: a 9-byte row gets 3 bytes, a 12-byte
// row none.
std::vector<uint8_t> padRows(const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> out;
  for (const auto& row : rows) {
    out.insert(out.end(), row.begin(), row.end());
    out.insert(out.end(), (4 - row.size() % 4) % 4, 0);
  }
  return out;
}

void expectEachRefused(const std::vector<BadFile>& cases) {
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = c.make();
    std::string error;
    EXPECT_FALSE(decodeImage(file.data(), file.size(), &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << "reason: " << error;
  }
}

}  // namespace kestrum::test
