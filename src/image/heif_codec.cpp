// AVIF and HEIF reading through libheif: the primary picture, turned and cropped as the file asks,
// with its alpha. An embedded ICC profile converts the pixels to sRGB. libheif reports failures
// as error records and never prints; its size limit is set to ours.
#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "colour.h"
#include "image/image.h"
#include "image_internal.h"

namespace kestrum {
namespace {

using image_detail::setError;
using image_detail::startsAs;

// These deleters let unique_ptr release each libheif object on every return path, the early error
// returns included.
struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;

// Turns a libheif error record into the text callers see; the size-limit subcode is tested first
// so it is reported as a size problem, not as corruption.
std::string reasonOf(const heif_error& failure) {
  if (failure.subcode == heif_suberror_Security_limit_exceeded) {
    return "picture too large: above the AVIF/HEIF size limit of " + std::to_string(kMaxImageSide) +
           " pixels a side";
  }
  if (failure.code == heif_error_Memory_allocation_error) return "out of memory while decoding";
  if (failure.subcode == heif_suberror_End_of_data) return "truncated AVIF/HEIF data";
  std::string text = "corrupt AVIF/HEIF file";
  // The library's own message is appended only when it is present and non-empty.
  if (failure.message && *failure.message) text += std::string(": ") + failure.message;
  return text;
}

// Reads the file's boxes and finds its primary picture; null with the library's error.
Handle openPrimary(const uint8_t* data, size_t size, Context& context, heif_error* failure) {
  // heif_init runs once per process, before any context is allocated, however many threads decode
  // at once.
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
  context.reset(heif_context_alloc());
  if (!context) {
    *failure = {heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""};
    return nullptr;
  }
  // libheif is given the same per-side limit checkSize uses; its refusal comes back as the
  // security-limit subcode that reasonOf reports.
  heif_context_set_maximum_image_size_limit(context.get(), kMaxImageSide);
  *failure = heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
  // The context reads the caller's buffer without copying it, so data must stay valid while
  // context lives; both callers hold it until they return.
  if (failure->code != heif_error_Ok) return nullptr;
  heif_image_handle* handle = nullptr;
  *failure = heif_context_get_primary_image_handle(context.get(), &handle);
  if (failure->code != heif_error_Ok) return nullptr;
  // The handle belongs to context; both callers declare context first, so the handle is released
  // before it.
  return Handle(handle);
}

// Reads the box size, stored most significant byte first.
uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

namespace image_detail {

// Looks at the ftyp box at the start: size, type, major brand at 8, minor version at 12, then
// compatible brands from 16 to the box's end.
bool isHeifBrand(const uint8_t* data, size_t size) {
  static const char* const kBrands[] = {"avif", "avis", "heic", "heix", "heim",
                                        "heis", "hevc", "hevx", "mif1", "msf1"};
  if (size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
  // The box end is clamped to the data, so the scan never runs past the buffer; for a 28-byte box
  // the brands at 16, 20 and 24 are tried.
  const size_t boxEnd = std::min<size_t>(bigEndian32(data), size);
  auto known = [&](size_t at) {
    for (const char* brand : kBrands)
      if (std::memcmp(data + at, brand, 4) == 0) return true;
    return false;
  };
  if (known(8)) return true;
  for (size_t at = 16; at + 4 <= boxEnd; at += 4) {
    if (known(at)) return true;
  }
  return false;
}

HeaderResult heifHeaderSize(const uint8_t* data, size_t size, int64_t* width, int64_t* height,
                            std::string* error) {
  if (!startsAs(ImageFormat::Heif, data, size, "not an AVIF or HEIF file", error))
    return HeaderResult::Bad;
  Context context;
  heif_error failure{};
  Handle handle = openPrimary(data, size, context, &failure);
  if (!handle) {
    // End of data means the header was cut short, so readImageSize may read more and ask again
    // instead of failing.
    if (failure.subcode == heif_suberror_End_of_data) return HeaderResult::NeedMore;
    setError(error, reasonOf(failure));
    return HeaderResult::Bad;
  }
  *width = heif_image_handle_get_width(handle.get());
  *height = heif_image_handle_get_height(handle.get());
  return HeaderResult::Ok;
}

}  // namespace image_detail

std::optional<Image> decodeHeif(const uint8_t* data, size_t size, std::string* error) {
  if (!startsAs(ImageFormat::Heif, data, size, "not an AVIF or HEIF file", error))
    return std::nullopt;
  Context context;
  heif_error failure{};
  Handle handle = openPrimary(data, size, context, &failure);
  if (!handle) {
    setError(error, reasonOf(failure));
    return std::nullopt;
  }
  const int width = heif_image_handle_get_width(handle.get());
  const int height = heif_image_handle_get_height(handle.get());
  // Limits are checked from the handle's size before any pixels are decoded.
  if (!image_detail::checkSize(width, height, error)) return std::nullopt;

  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
  heif_image* decodedRaw = nullptr;
  // Decoding asks for interleaved RGB with four samples a pixel when the handle has alpha and
  // three otherwise, matching the Rgba8 or Rgb8 layout used below.
  failure = heif_decode_image(handle.get(), &decodedRaw, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get());
  std::unique_ptr<heif_image, ImageDeleter> decoded(decodedRaw);
  if (failure.code != heif_error_Ok || !decoded) {
    setError(error, reasonOf(failure));
    return std::nullopt;
  }
  int stride = 0;
  const uint8_t* plane =
      heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  // Only an 8-bit plane of exactly the handle's size is accepted, since the copy loop below
  // assumes width pixels of three or four bytes in each row.
  if (!plane || heif_image_get_width(decoded.get(), heif_channel_interleaved) != width ||
      heif_image_get_height(decoded.get(), heif_channel_interleaved) != height ||
      heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved) != 8) {
    setError(error, "unsupported AVIF/HEIF picture layout");
    return std::nullopt;
  }

  std::vector<uint8_t> profile;
  const heif_color_profile_type profileType =
      heif_image_handle_get_color_profile_type(handle.get());
  // Both profile types carry raw ICC bytes; any other colour description leaves profile empty.
  if (profileType == heif_color_profile_type_prof || profileType == heif_color_profile_type_rICC) {
    const size_t profileSize = heif_image_handle_get_raw_color_profile_size(handle.get());
    // A size of zero or above kMaxProfileBytes leaves profile empty, as does a failed read below;
    // the pixels are then kept as decoded.
    if (profileSize > 0 && profileSize <= image_detail::kMaxProfileBytes) {
      profile.resize(profileSize);
      if (heif_image_handle_get_raw_color_profile(handle.get(), profile.data()).code !=
          heif_error_Ok) {
        profile.clear();
      }
    }
  }
  const auto layout = alpha ? image_detail::PixelLayout::Rgba8 : image_detail::PixelLayout::Rgb8;
  // For these RGB layouts transformFor is null unless the embedded profile works, since the
  // standard CMYK fallback refuses non-CMYK layouts.
  const auto colour = image_detail::transformFor(profile.data(), profile.size(), layout);

  Image image;
  if (!image_detail::allocatePixels(image, width, height, error)) return std::nullopt;
  image.hasAlpha = alpha;
  for (int y = 0; y < height; ++y) {
    // Rows start stride bytes apart, which may exceed the row's pixel bytes, so each row is
    // addressed through stride.
    const uint8_t* from = plane + size_t(y) * size_t(stride);
    uint8_t* to = image.pixel(0, y);
    if (colour) {
      colour->toRgba(from, to, width);
    } else if (alpha) {
      std::memcpy(to, from, size_t(width) * 4);
    } else {
      // Without a transform, RGB pixels are widened to four bytes with alpha 255.
      for (int x = 0; x < width; ++x) {
        std::memcpy(to + size_t(x) * 4, from + size_t(x) * 3, 3);
        to[size_t(x) * 4 + 3] = 255;
      }
    }
  }
  return image;
}

}  // namespace kestrum
