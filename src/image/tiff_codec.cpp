// TIFF reading through libtiff, first page only. Grey, RGB and CMYK pictures of 8 or 16 bits a
// sample, with or without alpha, in strips or tiles, interleaved or in planes, are read sample by
// sample, so that 16-bit and CMYK pixels reach the colour conversion at full precision; every
// other kind libtiff knows (palettes, 1 to 4 bits, YCbCr, ...) comes through its RGBA reader.
// libtiff's messages go to our handlers, never to the terminal, and its allocations are capped.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "colour.h"
#include "image/image.h"
#include "image_internal.h"

namespace kestrum {
namespace {

using image_detail::PixelLayout;
using image_detail::setError;
using image_detail::startsAs;

// In-memory source handed to libtiff as its client handle. `pos` is the cursor that readProc and
// seekProc share, and `message` keeps libtiff's first error for the text decodeTiffAtMost reports.
// libtiff holds its address, so it must outlive the open TIFF handle.
struct TiffSource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  std::string message;  // libtiff's first error
};

// Copies no more than remains past `pos` and returns 0 at or beyond the end. For example, with
// size 100, pos 90 and a request for 20, it copies 10 bytes and returns 10, so libtiff sees a
// short read.
tmsize_t readProc(thandle_t handle, void* out, tmsize_t length) {
  auto* s = static_cast<TiffSource*>(handle);
  if (length <= 0 || s->pos >= s->size) return 0;
  const size_t n = std::min(size_t(length), s->size - s->pos);
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
  return tmsize_t(n);
}
// The handle is opened with mode "r", so every write is refused with -1.
tmsize_t writeProc(thandle_t, void*, tmsize_t) {
  return -1;
}
// SEEK_SET keeps base 0. A sum that wraps past 2^64 is refused with -1. A target beyond the end is
// accepted, and later reads there return 0.
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<TiffSource*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  if (whence == SEEK_END) base = s->size;
  const uint64_t target = base + offset;
  if (target < base) return toff_t(-1);
  s->pos = size_t(std::min<uint64_t>(target, SIZE_MAX));
  return target;
}
// Does nothing, because the buffer belongs to the caller and must not be released when TIFFClose
// runs.
int closeProc(thandle_t) {
  return 0;
}
toff_t sizeProc(thandle_t handle) {
  return static_cast<TiffSource*>(handle)->size;
}
// Hands libtiff the caller's buffer as its mapping, so no copy is made. unmapProc has nothing to
// undo.
int mapProc(thandle_t handle, void** base, toff_t* size) {
  auto* s = static_cast<TiffSource*>(handle);
  *base = const_cast<uint8_t*>(s->data);
  *size = s->size;
  return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

// Formats only the first error into a 256-byte buffer, so longer text is cut and later errors are
// dropped. The first error is usually the most telling one.
int onError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* s = static_cast<TiffSource*>(user);
  if (s->message.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    s->message = text;
  }
  return 1;  // handled: libtiff's own handler does not print it
}
// Warnings are swallowed so that nothing reaches the terminal.
int onWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// The few libtiff paths that still report through the process-wide handlers stay quiet too.
void silenceGlobalHandlers() {
  // call_once makes the global reset run once, even when several threads open files at the same
  // time.
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

// Deleter for unique_ptr, so that TIFFClose runs on every return path of decodeTiffAtMost.
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Returns a null pointer when the options or the open fail; source.message may then hold libtiff's
// reason. Both handlers and every procedure receive `source`'s address.
std::unique_ptr<TIFF, TiffCloser> openTiff(TiffSource& source, int64_t mostBytes) {
  silenceGlobalHandlers();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  // Caps each single allocation libtiff makes for this file at `mostBytes`.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(mostBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &source);
  TIFF* tif = TIFFClientOpenExt("picture", "r", &source, readProc, writeProc, seekProc, closeProc,
                                sizeProc, mapProc, unmapProc, options);
  TIFFOpenOptionsFree(options);
  return std::unique_ptr<TIFF, TiffCloser>(tif);
}

// What the direct reader needs to know of the first page.
struct Layout {
  // Width and height are filled in by decodeTiffAtMost; directLayout fills in the rest.
  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG;
  int colours = 1;  // colour samples a pixel: 1 grey, 3 RGB, 4 CMYK
  // `inverted` is set for white-is-zero grey, and `associated` when alpha is premultiplied into
  // the colours.
  bool alpha = false, associated = false, inverted = false;
  PixelLayout pixel = PixelLayout::Grey8;
};

// The layout when the direct reader can take the page; false for kinds left to the RGBA reader.
bool directLayout(TIFF* tif, Layout& l) {
  // When SampleFormat is absent, the default keeps it as unsigned integers.
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  // Without a Photometric tag, the page is left to the RGBA reader.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) return false;
  if ((l.bits != 8 && l.bits != 16) || format != SAMPLEFORMAT_UINT) return false;
  switch (l.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      l.colours = 1;
      break;
    case PHOTOMETRIC_RGB:
      l.colours = 3;
      break;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkSet = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
      // Any ink set other than CMYK goes through the RGBA reader.
      if (inkSet != INKSET_CMYK) return false;
      l.colours = 4;
      break;
    }
    default:
      return false;
  }
  // Extra samples beyond the colours still count in the pixel stride through `samples`, even when
  // they are not alpha.
  if (l.samples < l.colours) return false;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  // Only the first extra sample is checked. An unspecified extra sample leaves `alpha` false, so
  // it is skipped rather than read as alpha.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra &&
      l.samples > l.colours) {
    l.alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA;
    l.associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  l.inverted = l.photometric == PHOTOMETRIC_MINISWHITE;
  const bool wide = l.bits == 16;
  // Picks the profile's input layout from the colour count, alpha and depth. For example, 16-bit
  // RGB with unassociated alpha gives Rgba16.
  switch (l.colours) {
    case 1:
      l.pixel = l.alpha ? (wide ? PixelLayout::GreyAlpha16 : PixelLayout::GreyAlpha8)
                        : (wide ? PixelLayout::Grey16 : PixelLayout::Grey8);
      break;
    case 3:
      l.pixel = l.alpha ? (wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8)
                        : (wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8);
      break;
    default:
      l.pixel = l.alpha ? (wide ? PixelLayout::CmykAlpha16 : PixelLayout::CmykAlpha8)
                        : (wide ? PixelLayout::Cmyk16 : PixelLayout::Cmyk8);
      break;
  }
  return true;
}

// Samples of any depth as 16-bit values (8-bit ones scaled by 257) and back.
uint32_t sampleAt(const uint8_t* band, size_t index, bool wide) {
  // memcpy reads the 16-bit value without needing the band to be aligned.
  if (wide) {
    uint16_t v;
    std::memcpy(&v, band + index * 2, 2);
    return v;
  }
  // Multiplying by 257 spreads 0 to 255 over the full range: 255 becomes 65535 and 128 becomes
  // 32896.
  return uint32_t(band[index]) * 257;
}
uint8_t to8(uint32_t v) {
  // Rounds to the nearest 8-bit value. With 32896, (32896·255 + 32767) / 65535 gives 128, and
  // 65535 gives 255. The largest product still fits in 32 bits.
  return uint8_t((v * 255 + 32767) / 65535);
}

// Reads rows [y0, y0 + rows) of every sample into `band`, interleaved (samples a pixel in file
// order), whatever the file's organisation.
bool readBand(TIFF* tif, const Layout& l, uint32_t y0, uint32_t rows, std::vector<uint8_t>& band,
              std::vector<uint8_t>& piece) {
  // Only depths of 8 or 16 reach here, so a sample is 1 or 2 bytes.
  const size_t bytes = l.bits / 8;
  const size_t pixelBytes = l.samples * bytes;
  const size_t rowBytes = size_t(l.width) * pixelBytes;
  const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1;
  const uint16_t planes = separate ? l.samples : 1;
  const size_t pieceSamples = separate ? 1 : l.samples;
  // For tiles, the caller steps y0 by the tile height, so each call reads one row of tiles, from
  // left to right and plane by plane.
  if (TIFFIsTiled(tif)) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    // Stride of one decoded tile row. In planar files a tile holds a single sample, so the stride
    // is tileWidth·bytes.
    const size_t tileRow = size_t(tileWidth) * pieceSamples * bytes;
    for (uint16_t plane = 0; plane < planes; ++plane) {
      for (uint32_t x0 = 0; x0 < l.width; x0 += tileWidth) {
        const uint32_t tile = TIFFComputeTile(tif, x0, y0, 0, plane);
        if (TIFFReadEncodedTile(tif, tile, piece.data(), tmsize_t(piece.size())) < 0) return false;
        // Trims the last tile column. For example, with width 300 and tile width 256, the tile at
        // x0 = 256 gives 44 columns.
        const uint32_t columns = std::min(tileWidth, l.width - x0);
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* from = piece.data() + size_t(r) * tileRow;
          uint8_t* to = band.data() + size_t(r) * rowBytes + size_t(x0) * pixelBytes;
          if (!separate) {
            std::memcpy(to, from, size_t(columns) * pixelBytes);
            continue;
          }
          for (uint32_t c = 0; c < columns; ++c) {
            // Scatters one plane's samples into their slot within each interleaved pixel.
            std::memcpy(to + c * pixelBytes + plane * bytes, from + c * bytes, bytes);
          }
        }
      }
    }
    return true;
  }
  // The same clamped value is used as decodeDirect's step, so y0 always starts a strip, and
  // TIFFComputeStrip finds the strip that holds exactly these rows.
  uint32_t rowsPerStrip = l.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, l.height);
  for (uint16_t plane = 0; plane < planes; ++plane) {
    const uint32_t strip = TIFFComputeStrip(tif, y0, plane);
    uint8_t* target = separate ? piece.data() : band.data();
    const size_t capacity = separate ? piece.size() : band.size();
    // Contiguous strips decode straight into the band. A final strip shorter than the band fills
    // only its own rows.
    if (TIFFReadEncodedStrip(tif, strip, target, tmsize_t(capacity)) < 0) return false;
    if (!separate) continue;
    // Spreads the plane's samples, rows × width of them, across the interleaved band.
    for (size_t i = 0; i < size_t(rows) * l.width; ++i) {
      std::memcpy(band.data() + i * pixelBytes + plane * bytes, piece.data() + i * bytes, bytes);
    }
  }
  return true;
}

// One band row to RGBA: the wanted samples gathered in the pixel layout (white-is-zero grey
// turned round, associated alpha divided out), then through the profile or taken as they are.
void convertRow(const Layout& l, const uint8_t* bandRow, std::vector<uint8_t>& packed,
                const image_detail::ColourTransform* colour, uint8_t* rgba) {
  const bool wide = l.bits == 16;
  const int channels = l.colours + (l.alpha ? 1 : 0);
  for (uint32_t x = 0; x < l.width; ++x) {
    uint32_t v[5];
    // Gathers the colour samples and alpha, if present, as 16-bit values; further extra samples
    // are skipped.
    for (int c = 0; c < channels; ++c) v[c] = sampleAt(bandRow, size_t(x) * l.samples + c, wide);
    // Only grey can be white-is-zero, so turning round v[0] covers it.
    if (l.inverted) v[0] = 65535 - v[0];
    if (l.associated) {
      const uint32_t a = v[l.colours];
      for (int c = 0; c < l.colours; ++c)
        v[c] = a == 0 ? 0 : std::min<uint32_t>(65535, (v[c] * 65535 + a / 2) / a);
    }
    // With a profile, the samples are packed in its layout and converted once for the whole row
    // after the loop.
    if (colour) {
      for (int c = 0; c < channels; ++c) {
        if (wide) {
          const uint16_t s = uint16_t(v[c]);
          std::memcpy(packed.data() + (size_t(x) * channels + c) * 2, &s, 2);
        } else {
          packed[size_t(x) * channels + c] = uint8_t(v[c] / 257);
        }
      }
      continue;
    }
    uint8_t* out = rgba + size_t(x) * 4;
    if (l.colours == 1) {
      out[0] = out[1] = out[2] = to8(v[0]);
    } else if (l.colours == 3) {
      out[0] = to8(v[0]);
      out[1] = to8(v[1]);
      out[2] = to8(v[2]);
    } else {
      // CMYK without any profile at hand: the simple ink model.
      const uint32_t k = 65535 - v[3];
      out[0] = to8((65535 - v[0]) * k / 65535);
      out[1] = to8((65535 - v[1]) * k / 65535);
      out[2] = to8((65535 - v[2]) * k / 65535);
    }
    out[3] = l.alpha ? to8(v[l.colours]) : 255;
  }
  if (colour) colour->toRgba(packed.data(), rgba, int(l.width));
}

// The transform may be null when there is no profile or it cannot be used; convertRow then
// converts the plain way.
bool decodeDirect(TIFF* tif, const Layout& l, const uint8_t* profile, size_t profileSize,
                  int64_t mostPixels, Image& image, std::string* reason) {
  const auto colour = image_detail::transformFor(profile, profileSize, l.pixel);
  const bool tiled = TIFFIsTiled(tif);
  const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1;
  uint32_t bandRows = 0;
  if (tiled) {
    uint32_t tileWidth = 0, tileHeight = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) ||
        !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight) || tileWidth == 0 || tileHeight == 0 ||
        int64_t(tileWidth) * tileHeight > std::max<int64_t>(mostPixels, int64_t{1} << 20)) {
      *reason = "corrupt TIFF file: bad tile size";
      return false;
    }
    bandRows = tileHeight;
  } else {
    uint32_t rowsPerStrip = l.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A missing RowsPerStrip counts as the whole picture, and zero is lifted to 1.
    bandRows = std::clamp<uint32_t>(rowsPerStrip, 1, l.height);
  }
  const size_t pixelBytes = size_t(l.samples) * (l.bits / 8);
  const size_t rowBytes = size_t(l.width) * pixelBytes;
  // Only the rows inside the picture are kept; a tile reaching below it is read and cut.
  const uint32_t keptRows = std::min(bandRows, l.height);
  std::vector<uint8_t> band, piece, packed;
  try {
    band.resize(rowBytes * keptRows);
    if (tiled || separate) {
      // `piece` holds one decoded tile or planar strip, with at least one byte so that data() is
      // never given a zero size.
      piece.resize(std::max<size_t>(size_t(tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif)), 1));
    }
    // `packed` holds one row in the profile's input layout.
    if (colour) packed.resize(size_t(l.width) * image_detail::layoutPixelBytes(l.pixel));
  } catch (const std::bad_alloc&) {
    *reason = "out of memory for a " + std::to_string(l.width) + " x " + std::to_string(l.height) +
              " TIFF picture";
    return false;
  }
  for (uint32_t y0 = 0; y0 < l.height; y0 += bandRows) {
    const uint32_t rows = std::min(bandRows, l.height - y0);
    // A failed read leaves `reason` empty, so the caller reports libtiff's own message.
    if (!readBand(tif, l, y0, rows, band, piece)) return false;
    for (uint32_t r = 0; r < rows; ++r) {
      convertRow(l, band.data() + size_t(r) * rowBytes, packed, colour.get(),
                 image.pixel(0, int(y0 + r)));
    }
  }
  image.hasAlpha = l.alpha;
  return true;
}

// libtiff's RGBA reader gives premultiplied alpha; pictures are kept with straight alpha.
// Little-endian machines only: libtiff packs each pixel as A << 24 | B << 16 | G << 8 | R.
bool decodeThroughRgba(TIFF* tif, const uint8_t* profile, size_t profileSize, Image& image,
                       std::string* reason) {
  // libtiff writes its explanation into this buffer, which it expects to hold 1024 bytes.
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tif, why)) {
    *reason = std::string("unsupported TIFF picture: ") + why;
    return false;
  }
  // The raster is written straight into the pixels allocated by decodeTiffAtMost, width × height
  // words.
  auto* raster = reinterpret_cast<uint32_t*>(image.pixels.data());
  // Top-left orientation puts the first row at the top, matching the row order of Image.
  if (!TIFFReadRGBAImageOriented(tif, uint32_t(image.width), uint32_t(image.height), raster,
                                 ORIENTATION_TOPLEFT, 0)) {
    return false;
  }
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  // libtiff's reader takes any extra sample as alpha.
  image.hasAlpha = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0;
  // Alpha is straightened before the profile is applied, so the conversion sees unpremultiplied
  // colours.
  if (image.hasAlpha) unpremultiplyAlpha(image);
  if (auto colour = image_detail::transformFor(profile, profileSize, PixelLayout::Rgba8)) {
    for (int y = 0; y < image.height; ++y)
      colour->toRgba(image.pixel(0, y), image.pixel(0, y), image.width);
  }
  return true;
}

}  // namespace

// Checks the signature, opens the file, checks the size, then picks the direct or the RGBA reader.
// The returned image owns its pixels, while the TIFF handle is closed on return.
std::optional<Image> image_detail::decodeTiffAtMost(const uint8_t* data, size_t size,
                                                    int64_t mostPixels, std::string* error) {
  if (!startsAs(ImageFormat::Tiff, data, size, "not a TIFF file", error)) return std::nullopt;
  TiffSource source;
  source.data = data;
  source.size = size;
  // libtiff's own buffers (a strip's or tile's data) stay within what a picture may take.
  auto tif = openTiff(source, std::max<int64_t>(mostPixels * 8, int64_t{64} << 20));
  if (!tif) {
    setError(error, "corrupt TIFF file" + (source.message.empty() ? "" : ": " + source.message));
    return std::nullopt;
  }
  uint32_t width = 0, height = 0;
  // When a tag is missing, its side stays 0 and the decision is left to checkSize.
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (!checkSize(width, height, error)) return std::nullopt;
  // The product is formed in 64 bits, so two 32-bit sides cannot overflow it.
  if (int64_t(width) * height > mostPixels) {
    setError(error, "picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels");
    return std::nullopt;
  }
  uint32_t profileSize = 0;
  void* profileData = nullptr;
  const uint8_t* profile = nullptr;
  // `profile` points into data held by the open handle and is used only before `tif` is closed.
  if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &profileSize, &profileData) && profileData) {
    profile = static_cast<const uint8_t*>(profileData);
  }
  Image image;
  // Pixels are allocated before either reader runs: decodeThroughRgba writes into them directly.
  if (!allocatePixels(image, int(width), int(height), error)) return std::nullopt;
  Layout layout;
  layout.width = width;
  layout.height = height;
  std::string reason;
  const bool ok =
      directLayout(tif.get(), layout)
          ? decodeDirect(tif.get(), layout, profile, profileSize, mostPixels, image, &reason)
          : decodeThroughRgba(tif.get(), profile, profileSize, image, &reason);
  if (!ok) {
    if (reason.empty()) {
      // Falls back to libtiff's first message when the reader gave no reason of its own.
      reason = "corrupt TIFF file" + (source.message.empty() ? "" : ": " + source.message);
    }
    setError(error, reason);
    return std::nullopt;
  }
  return image;
}

std::optional<Image> decodeTiff(const uint8_t* data, size_t size, std::string* error) {
  // The general entry point, limited by kMaxImagePixels.
  return image_detail::decodeTiffAtMost(data, size, kMaxImagePixels, error);
}

}  // namespace kestrum

namespace kestrum::image_detail {

// Reads the first directory by hand, without libtiff. It returns NeedMore while the buffer does
// not yet reach the needed bytes, so the caller can supply more data and try again.
HeaderResult tiffHeaderSize(const uint8_t* data, size_t size, int64_t* width, int64_t* height,
                            std::string* error) {
  if (!startsAs(ImageFormat::Tiff, data, size, "not a TIFF file", error)) return HeaderResult::Bad;
  // An 'I' first byte means little-endian; anything else is read as big-endian.
  const bool little = data[0] == 'I';
  // Reads `bytes` bytes at `at` in the file's byte order. For example, little-endian bytes 2A 00
  // give 42.
  auto number = [&](size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint64_t b = data[at + size_t(little ? bytes - 1 - i : i)];
      v = v << 8 | b;
    }
    return v;
  };
  if (size < 16) return HeaderResult::NeedMore;
  // Version 43 marks BigTIFF, whose directory offset is 8 bytes at offset 8 and whose entries are
  // 20 bytes long.
  const bool big = number(2, 2) == 43;  // BigTIFF: 64-bit offsets and counts
  const uint64_t directory = big ? number(8, 8) : number(4, 4);
  const int countBytes = big ? 8 : 2;
  const uint64_t entryBytes = big ? 20 : 12;
  // The directory must lie past the header. Offsets above 2^40 are refused, which also keeps the
  // sums below from wrapping.
  if (directory < (big ? 16u : 8u) || directory > (uint64_t{1} << 40)) {
    setError(error, "corrupt TIFF file: bad directory offset");
    return HeaderResult::Bad;
  }
  if (directory + countBytes > size) return HeaderResult::NeedMore;
  const uint64_t entries = number(size_t(directory), countBytes);
  if (entries == 0 || entries > 65535) {
    setError(error, "corrupt TIFF file: bad directory");
    return HeaderResult::Bad;
  }
  // For example, a classic file with its directory at 8 and 10 entries needs 8 + 2 + 120 = 130
  // bytes.
  if (directory + countBytes + entries * entryBytes > size) return HeaderResult::NeedMore;
  int64_t sides[2] = {-1, -1};
  for (uint64_t i = 0; i < entries; ++i) {
    const size_t at = size_t(directory + countBytes + i * entryBytes);
    const uint64_t tag = number(at, 2), type = number(at + 2, 2);
    if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) continue;
    // The value sits inside the entry, at byte 8 in classic files and byte 12 in BigTIFF. A SHORT
    // takes the first 2 bytes of that field in either byte order.
    const size_t value = at + (big ? 12 : 8);
    int64_t side = -1;
    if (type == TIFF_SHORT) side = int64_t(number(value, 2));
    if (type == TIFF_LONG) side = int64_t(number(value, 4));
    // LONG8 is accepted only in BigTIFF and is capped at INT32_MAX. Any other type leaves -1,
    // which leads to the error below.
    if (type == TIFF_LONG8 && big) side = int64_t(std::min<uint64_t>(number(value, 8), INT32_MAX));
    // When a tag repeats, its last entry wins.
    sides[tag == TIFFTAG_IMAGEWIDTH ? 0 : 1] = side;
  }
  if (sides[0] < 0 || sides[1] < 0) {
    setError(error, "corrupt TIFF file: no picture size");
    return HeaderResult::Bad;
  }
  *width = sides[0];
  *height = sides[1];
  return HeaderResult::Ok;
}

}  // namespace kestrum::image_detail
