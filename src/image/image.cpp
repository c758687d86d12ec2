// Picture basics shared by every codec: making pictures, size limits, format recognition,
// and the file-level load, probe and save calls.
#include "image/image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "image_internal.h"
#include "system/system.h"

namespace kestrum {

namespace image_detail {

// Error text is optional: a null pointer means the caller wants none, and the reason is dropped.
void setError(std::string* error, std::string_view reason) {
  if (error) error->assign(reason);
}

// Codecs call this first, so a file is judged by its leading bytes; zero bytes get "empty file",
// anything else the codec's own message.
bool startsAs(ImageFormat format, const uint8_t* data, size_t size, const char* notIt,
              std::string* error) {
  if (detectImageFormat(data, size) == format) return true;
  setError(error, size == 0 ? "empty file" : notIt);
  return false;
}

// Both messages include the size: 0 x 480 fails the first test, and a side above kMaxImageSide or
// a product above kMaxImagePixels fails the second.
bool checkSize(int64_t width, int64_t height, std::string* error) {
  if (width <= 0 || height <= 0) {
    setError(error, "picture has no pixels (" + std::to_string(width) + " x " +
                        std::to_string(height) + ")");
    return false;
  }
  if (!imageSizeAllowed(width, height)) {
    setError(error, "picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels (at most " + std::to_string(kMaxImageSide) + " a side and " +
                        std::to_string(kMaxImagePixels) + " in all)");
    return false;
  }
  return true;
}

// Four zeroed bytes a pixel, counted in size_t (3 x 2 gives 24); width and height are set only on
// success, and on failure pixels is emptied.
bool allocatePixels(Image& image, int width, int height, std::string* error) {
  try {
    image.pixels.assign(size_t(width) * size_t(height) * 4, 0);
  } catch (const std::bad_alloc&) {
    setError(error, "out of memory for a " + std::to_string(width) + " x " +
                        std::to_string(height) + " picture");
    image.pixels.clear();
    return false;
  }
  image.width = width;
  image.height = height;
  return true;
}

}  // namespace image_detail

using image_detail::setError;

namespace {

// Shared by decodeImage and readImageSize for data that matches no signature.
constexpr const char* kNotAPicture = "not a PNG, JPEG, BMP, WebP, TIFF or AVIF/HEIF picture";

// Used in the "truncated ... data" message; Unknown reads as "picture".
const char* formatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::Bmp:
      return "BMP";
    case ImageFormat::Webp:
      return "WebP";
    case ImageFormat::Tiff:
      return "TIFF";
    case ImageFormat::Heif:
      return "AVIF/HEIF";
    case ImageFormat::Unknown:
      break;
  }
  return "picture";
}

}  // namespace

// One colour over the whole picture; an empty Image when the size is refused or memory runs out.
Image makeImage(int width, int height, uint32_t rgba) {
  Image image;
  if (!imageSizeAllowed(width, height)) return image;
  if (!image_detail::allocatePixels(image, width, height, nullptr)) return Image{};
  // The lowest byte of rgba becomes each pixel's first byte and the highest its fourth, the alpha
  // byte: 0x80FFFFFF gives FF FF FF 80 and hasAlpha true.
  const uint8_t colour[4] = {uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16),
                             uint8_t(rgba >> 24)};
  uint8_t* p = image.pixels.data();
  // Fill the first row, then copy it down: much faster than pixel by pixel for big pictures.
  for (int x = 0; x < width; ++x) std::memcpy(p + size_t(x) * 4, colour, 4);
  const size_t rowBytes = size_t(width) * 4;
  for (int y = 1; y < height; ++y) std::memcpy(p + size_t(y) * rowBytes, p, rowBytes);
  image.hasAlpha = colour[3] != 255;
  return image;
}

// Taken in int64_t so the product cannot overflow before it is compared with kMaxImagePixels.
bool imageSizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

// Tests run in a fixed order and the first match wins; each checks the size first, and the HEIF
// test needs at least 16 bytes.
ImageFormat detectImageFormat(const uint8_t* data, size_t size) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!data) return ImageFormat::Unknown;
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return ImageFormat::Png;
  if (size >= 2 && data[0] == 0xff && data[1] == 0xd8) return ImageFormat::Jpeg;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ImageFormat::Bmp;
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
    return ImageFormat::Webp;
  }
  // Little- or big-endian, classic (42) or BigTIFF (43).
  if (size >= 4 &&
      ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
       (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43)))) {
    return ImageFormat::Tiff;
  }
  if (image_detail::isHeifBrand(data, size)) return ImageFormat::Heif;
  return ImageFormat::Unknown;
}

ImageFormat formatFromFileName(std::string_view path) {
  // Only the last dot counts: "a.tar.PNG" yields "PNG".
  const size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos) return ImageFormat::Unknown;
  std::string_view ext = path.substr(dot + 1);
  // A dot inside a folder name is not an extension.
  if (ext.find_first_of("/\\") != std::string_view::npos) return ImageFormat::Unknown;
  std::string lower(ext);
  // Folding covers ASCII letters only, so "JPEG" and "Jpeg" both match.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  if (lower == "png") return ImageFormat::Png;
  if (lower == "jpg" || lower == "jpeg") return ImageFormat::Jpeg;
  if (lower == "bmp") return ImageFormat::Bmp;
  if (lower == "webp") return ImageFormat::Webp;
  if (lower == "tif" || lower == "tiff") return ImageFormat::Tiff;
  if (lower == "avif" || lower == "heic" || lower == "heif") return ImageFormat::Heif;
  return ImageFormat::Unknown;
}

// Dispatches on content alone; the name of the file plays no part.
std::optional<Image> decodeImage(const uint8_t* data, size_t size, std::string* error) {
  switch (detectImageFormat(data, size)) {
    case ImageFormat::Png:
      return decodePng(data, size, error);
    case ImageFormat::Jpeg:
      return decodeJpeg(data, size, error);
    case ImageFormat::Bmp:
      return decodeBmp(data, size, error);
    case ImageFormat::Webp:
      return decodeWebp(data, size, error);
    case ImageFormat::Tiff:
      return decodeTiff(data, size, error);
    case ImageFormat::Heif:
      return decodeHeif(data, size, error);
    case ImageFormat::Unknown:
      break;
  }
  setError(error, size == 0 ? "empty file" : kNotAPicture);
  return std::nullopt;
}

std::optional<Image> loadImage(const std::string& path, std::string* error) {
  // A picture that image_detail::takeWrittenPicture returns for this path is handed back without
  // reading the file.
  if (std::optional<Image> kept = image_detail::takeWrittenPicture(path)) return kept;
  std::string readError;
  // 1 << 30 bytes (1 GiB) is passed as the read limit; readFile's own message is used when it
  // gives one.
  auto bytes = sys::readFile(path, size_t{1} << 30, &readError);
  if (!bytes) {
    setError(error, readError.empty() ? "cannot read " + path : readError);
    return std::nullopt;
  }
  return decodeImage(bytes->data(), bytes->size(), error);
}

bool readImageSize(const std::string& path, int* width, int* height, std::string* error) {
  sys::FileReader file;
  if (!file.open(path, error)) return false;
  // Headers are short, but a JPEG frame header may follow long metadata segments and a TIFF
  // directory may lie anywhere: read more only while the parser asks for it.
  std::vector<uint8_t> head;
  // The buffer grows 64 KiB, 256 KiB, 1 MiB and so on up to 1 GiB, each round reading only the
  // tail beyond what is already held.
  size_t want = 64 * 1024;
  constexpr size_t kMostToRead = size_t{1} << 30;
  int64_t w = 0, h = 0;
  bool ok = false;
  std::string reason;
  ImageFormat format = ImageFormat::Unknown;
  while (true) {
    const size_t had = head.size();
    try {
      head.resize(want);
    } catch (const std::bad_alloc&) {
      reason = "out of memory";
      break;
    }
    const int64_t read = file.read(head.data() + had, want - had, &reason);
    // A failed read leaves its message in reason and ends the loop with ok false.
    if (read < 0) break;
    const size_t got = size_t(read);
    head.resize(had + got);
    // Fewer bytes than asked means the file is exhausted, so a further NeedMore cannot be met.
    const bool atEnd = got < want - had;
    // Cleared so no text from the read or an earlier round survives into this round's verdict.
    reason.clear();
    image_detail::HeaderResult result = image_detail::HeaderResult::Bad;
    format = detectImageFormat(head.data(), head.size());
    switch (format) {
      case ImageFormat::Png:
        // The PNG and BMP parsers answer only yes or no, so they never ask for more data; a header
        // they cannot find is final.
        if (image_detail::pngHeaderSize(head.data(), head.size(), &w, &h, &reason)) {
          result = image_detail::HeaderResult::Ok;
        }
        break;
      case ImageFormat::Bmp:
        if (image_detail::bmpHeaderSize(head.data(), head.size(), &w, &h, &reason)) {
          result = image_detail::HeaderResult::Ok;
        }
        break;
      case ImageFormat::Jpeg:
        result = image_detail::jpegHeaderSize(head.data(), head.size(), &w, &h, &reason);
        break;
      case ImageFormat::Webp:
        result = image_detail::webpHeaderSize(head.data(), head.size(), &w, &h, &reason);
        break;
      case ImageFormat::Tiff:
        result = image_detail::tiffHeaderSize(head.data(), head.size(), &w, &h, &reason);
        break;
      case ImageFormat::Heif:
        result = image_detail::heifHeaderSize(head.data(), head.size(), &w, &h, &reason);
        break;
      case ImageFormat::Unknown:
        reason = head.empty() ? "empty file" : kNotAPicture;
        break;
    }
    if (result == image_detail::HeaderResult::NeedMore) {
      // Growth stops at the end of the file or once want reaches kMostToRead: from 256 MiB it goes
      // to 1 GiB and no further.
      if (!atEnd && want < kMostToRead) {
        want *= 4;
        continue;
      }
      reason = std::string("truncated ") + formatName(format) + " data";
    }
    ok = result == image_detail::HeaderResult::Ok;
    break;
  }
  // The size found is held to the decoding limits, which also keep it within int for the casts
  // below.
  if (ok) ok = image_detail::checkSize(w, h, &reason);
  if (!ok) {
    setError(error, reason);
    return false;
  }
  if (width) *width = int(w);
  if (height) *height = int(h);
  return true;
}

// Only these three formats have encoders; saveImage writes anything else as PNG.
bool canEncode(ImageFormat format) {
  return format == ImageFormat::Png || format == ImageFormat::Jpeg || format == ImageFormat::Bmp;
}

bool saveImage(const Image& image, const std::string& path, const SaveOptions& options,
               std::string* error) {
  ImageFormat format = options.format;
  // An explicit format wins; otherwise the extension decides.
  if (format == ImageFormat::Unknown) format = formatFromFileName(path);
  std::optional<std::vector<uint8_t>> bytes;
  switch (format) {
    case ImageFormat::Jpeg:
      bytes = encodeJpeg(image, options.jpegQuality, error);
      break;
    case ImageFormat::Bmp:
      bytes = encodeBmp(image, error);
      break;
    // Every other format, Unknown included, is written as PNG: "out.webp" gets PNG bytes under
    // that name.
    default:
      bytes = encodePng(image, options.pngLevel, error);
      break;
  }
  if (!bytes) return false;
  // Scratch output goes through sys::writeScratchFile, everything else through
  // sys::writeFileAtomic.
  if (options.scratch) return sys::writeScratchFile(path, bytes->data(), bytes->size(), error);
  return sys::writeFileAtomic(path, bytes->data(), bytes->size(), error);
}

}  // namespace kestrum
