// ICC profiles to sRGB through Little CMS. Each transform has its own Little CMS context, whose
// error handler keeps quiet, so that nothing is printed and transforms on several threads share
// nothing.
#include "colour.h"

#include <lcms2.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "image_internal.h"
#include "system/system.h"

namespace kestrum::image_detail {
namespace {

// Installed as each context's log error handler by fromProfile; it drops every message, so
// failures show up only as null handles.
void ignoreMessage(cmsContext, cmsUInt32Number, const char*) {}

// Maps each layout to the Little CMS pixel format that describes its bytes; layoutHasAlpha and
// layoutPixelBytes read the extra channels, channels and bytes back out of this value, so a new
// layout needs a case here.
cmsUInt32Number lcmsFormat(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Grey8:
      return TYPE_GRAY_8;
    case PixelLayout::GreyAlpha8:
      return TYPE_GRAYA_8;
    case PixelLayout::Grey16:
      return TYPE_GRAY_16;
    case PixelLayout::GreyAlpha16:
      return TYPE_GRAYA_16;
    case PixelLayout::Rgb8:
      return TYPE_RGB_8;
    case PixelLayout::Rgba8:
      return TYPE_RGBA_8;
    case PixelLayout::Rgb16:
      return TYPE_RGB_16;
    case PixelLayout::Rgba16:
      return TYPE_RGBA_16;
    case PixelLayout::Cmyk8:
      return TYPE_CMYK_8;
    case PixelLayout::CmykInverted8:
      return TYPE_CMYK_8_REV;
    case PixelLayout::CmykAlpha8:
      return TYPE_CMYKA_8;
    case PixelLayout::Cmyk16:
      return TYPE_CMYK_16;
    case PixelLayout::CmykAlpha16:
      // Assembled from its parts: CMYK space, four channels plus one extra, two bytes a sample, so
      // layoutPixelBytes gives (4 + 1) * 2 = 10.
      return COLORSPACE_SH(PT_CMYK) | EXTRA_SH(1) | CHANNELS_SH(4) | BYTES_SH(2);
  }
  // Reached only for a value outside the enumerators, which is then treated as 8-bit RGB.
  return TYPE_RGB_8;
}

// Gives the ICC colour space signature that fromProfile compares with the profile's header, so a
// grey profile is refused for an RGB layout.
cmsColorSpaceSignature profileSpace(LayoutColours colours) {
  switch (colours) {
    case LayoutColours::Grey:
      return cmsSigGrayData;
    case LayoutColours::Rgb:
      return cmsSigRgbData;
    case LayoutColours::Cmyk:
      return cmsSigCmykData;
  }
  return cmsSigRgbData;
}

// The standard CMYK profile's bytes, read once; empty when it is not installed.
const std::vector<uint8_t>& standardCmykBytes() {
  static std::once_flag once;
  static std::vector<uint8_t> bytes;
  // call_once makes concurrent first callers wait for the single read; a read that fails leaves
  // the vector empty for the rest of the process and is not retried.
  std::call_once(once, [] {
    if (auto read = sys::readFile(kStandardCmykProfilePath, kMaxProfileBytes)) bytes = *read;
  });
  return bytes;
}

}  // namespace

LayoutColours coloursOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Grey8:
    case PixelLayout::GreyAlpha8:
    case PixelLayout::Grey16:
    case PixelLayout::GreyAlpha16:
      return LayoutColours::Grey;
    case PixelLayout::Rgb8:
    case PixelLayout::Rgba8:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgba16:
      return LayoutColours::Rgb;
    // Every remaining enumerator is a CMYK layout, the inverted and alpha ones included.
    default:
      return LayoutColours::Cmyk;
  }
}

bool layoutHasAlpha(PixelLayout layout) {
  const cmsUInt32Number format = lcmsFormat(layout);
  // Alpha is the one extra channel: GreyAlpha8 has one extra and answers true, while CmykInverted8
  // has none.
  return T_EXTRA(format) != 0;
}

int layoutPixelBytes(PixelLayout layout) {
  const cmsUInt32Number format = lcmsFormat(layout);
  // Colour channels plus extras, times bytes a sample: Rgba16 gives (3 + 1) * 2 = 8 and Grey8
  // gives 1.
  return int((T_CHANNELS(format) + T_EXTRA(format)) * T_BYTES(format));
}

struct ColourTransform::Handles {
  cmsContext context = nullptr;
  cmsHTRANSFORM transform = nullptr;
  // Grey pictures have one value a pixel: their colours are a table (RGB for each of the 256 or
  // 65536 levels), made once without Little CMS's optimised curves, which lose several levels
  // near black on this path.
  std::vector<uint8_t> greyTable;
  // The transform was made inside the context, so it is deleted first; either may still be null
  // when fromProfile stopped part way, and a null one is skipped.
  ~Handles() {
    if (transform) cmsDeleteTransform(transform);
    if (context) cmsDeleteContext(context);
  }
};

// Private: only fromProfile builds one, and only once its transform exists, so toRgba uses
// handles_ without a null check.
ColourTransform::ColourTransform(std::unique_ptr<Handles> handles, PixelLayout layout)
    : handles_(std::move(handles)), layout_(layout) {}

ColourTransform::~ColourTransform() = default;

std::unique_ptr<ColourTransform> ColourTransform::fromProfile(const uint8_t* profile, size_t size,
                                                              PixelLayout layout,
                                                              std::string* why) {
  // Refused before any context exists, so nothing needs freeing yet; the kMaxProfileBytes bound
  // also keeps the size within the cmsUInt32Number passed to Little CMS below.
  if (!profile || size == 0 || size > kMaxProfileBytes) {
    setError(why, size == 0 ? "no colour profile" : "colour profile too large");
    return nullptr;
  }
  // From here each early return relies on ~Handles to delete whatever context or transform has
  // been made.
  auto handles = std::make_unique<Handles>();
  handles->context = cmsCreateContext(nullptr, nullptr);
  if (!handles->context) {
    setError(why, "out of memory for the colour profile");
    return nullptr;
  }
  cmsSetLogErrorHandlerTHR(handles->context, ignoreMessage);
  cmsHPROFILE source = cmsOpenProfileFromMemTHR(handles->context, profile, cmsUInt32Number(size));
  if (!source) {
    setError(why, "damaged colour profile");
    return nullptr;
  }
  // The profile must match the layout's colours: an RGB profile on a Cmyk8 layout fails here
  // instead of yielding a transform.
  if (cmsGetColorSpace(source) != profileSpace(coloursOf(layout))) {
    cmsCloseProfile(source);
    setError(why, "the colour profile is not for this picture's colours");
    return nullptr;
  }
  cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(handles->context);
  if (!srgb) {
    cmsCloseProfile(source);
    setError(why, "out of memory for the colour profile");
    return nullptr;
  }
  // Grey input is always read as 16-bit, because the table below feeds 16-bit levels whatever the
  // picture's depth; grey and alpha-free output is three bytes a pixel, which toRgba widens and
  // completes with alpha itself.
  const bool grey = coloursOf(layout) == LayoutColours::Grey;
  const cmsUInt32Number input = grey ? TYPE_GRAY_16 : lcmsFormat(layout);
  const cmsUInt32Number output = grey || !layoutHasAlpha(layout) ? TYPE_RGB_8 : TYPE_RGBA_8;
  // Alpha layouts ask Little CMS to carry the extra channel into the RGBA output; grey ones turn
  // optimisation off for the reason given at greyTable.
  const cmsUInt32Number flags = grey                     ? cmsFLAGS_NOOPTIMIZE
                                : layoutHasAlpha(layout) ? cmsFLAGS_COPY_ALPHA
                                                         : 0;
  handles->transform = cmsCreateTransformTHR(handles->context, source, input, srgb, output,
                                             INTENT_PERCEPTUAL, flags);
  // Both profiles are closed whether or not a transform came out; from here only the transform is
  // used.
  cmsCloseProfile(source);
  cmsCloseProfile(srgb);
  if (!handles->transform) {
    setError(why, "unusable colour profile");
    return nullptr;
  }
  // The grey table is filled once by pushing every level through the transform as a single row of
  // `levels` pixels.
  if (grey) {
    const bool wide = layout == PixelLayout::Grey16 || layout == PixelLayout::GreyAlpha16;
    const size_t levels = wide ? 65536 : 256;
    std::vector<uint16_t> inputs(levels);
    // 8-bit levels are stretched onto the 16-bit input: i * 257 sends 0 to 0, 128 to 32896 and 255
    // to 65535.
    for (size_t i = 0; i < levels; ++i) inputs[i] = uint16_t(wide ? i : i * 257);
    handles->greyTable.resize(levels * 3);
    cmsDoTransform(handles->transform, inputs.data(), handles->greyTable.data(),
                   cmsUInt32Number(levels));
  }
  return std::unique_ptr<ColourTransform>(new ColourTransform(std::move(handles), layout));
}

std::unique_ptr<ColourTransform> ColourTransform::standardCmyk(PixelLayout layout) {
  if (coloursOf(layout) != LayoutColours::Cmyk) return nullptr;
  const std::vector<uint8_t>& bytes = standardCmykBytes();
  if (bytes.empty()) return nullptr;
  // No error text is wanted here, so a standard profile that loads but cannot be used also gives
  // null.
  return fromProfile(bytes.data(), bytes.size(), layout, nullptr);
}

// Writes four bytes a pixel: grey layouts go through the table, alpha layouts through one Little
// CMS call, and the rest through a call followed by widening in place.
void ColourTransform::toRgba(const void* source, uint8_t* rgba, int width) const {
  if (width <= 0) return;
  if (!handles_->greyTable.empty()) {
    const bool alpha = layoutHasAlpha(layout_);
    // With alpha each pixel holds two samples, grey then alpha, so the read pointer moves two
    // samples at a time.
    const int step = alpha ? 2 : 1;
    const uint8_t* table = handles_->greyTable.data();
    // The table's size tells the depth: 256 * 3 = 768 bytes means 8-bit samples, the larger table
    // 16-bit ones.
    if (handles_->greyTable.size() == 256 * 3) {
      const auto* in = static_cast<const uint8_t*>(source);
      for (int x = 0; x < width; ++x, in += step, rgba += 4) {
        std::memcpy(rgba, table + size_t(in[0]) * 3, 3);
        rgba[3] = alpha ? in[1] : 255;
      }
    } else {
      const auto* in = static_cast<const uint16_t*>(source);
      for (int x = 0; x < width; ++x, in += step, rgba += 4) {
        std::memcpy(rgba, table + size_t(in[0]) * 3, 3);
        // 16-bit alpha is scaled to 8 bits with rounding: 65535 gives 255 and 32768 gives 128.
        rgba[3] = alpha ? uint8_t((uint32_t(in[1]) * 255 + 32767) / 65535) : 255;
      }
    }
    return;
  }
  if (layoutHasAlpha(layout_)) {
    cmsDoTransform(handles_->transform, source, rgba, cmsUInt32Number(width));
    return;
  }
  // Three bytes a pixel come out; spread them to four from the right, so that the output may
  // start where the input does.
  cmsDoTransform(handles_->transform, source, rgba, cmsUInt32Number(width));
  // Pixel x's three bytes start at 3x and its four at 4x, and 4x is never below 3x, so walking
  // down from the last pixel never overwrites a triple not yet read; for x = 1 it reads bytes 3 to
  // 5 and writes 4 to 7, hence the copy into locals first.
  for (int x = width - 1; x >= 0; --x) {
    uint8_t* out = rgba + size_t(x) * 4;
    const uint8_t* in = rgba + size_t(x) * 3;
    const uint8_t r = in[0], g = in[1], b = in[2];
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = 255;
  }
}

// Any failure of the embedded profile, whatever its reason, falls through to the standard CMYK
// profile, which is itself null for grey and RGB layouts; a null or empty profile goes straight
// there.
std::unique_ptr<ColourTransform> transformFor(const uint8_t* profile, size_t size,
                                              PixelLayout layout) {
  if (profile && size > 0) {
    if (auto transform = ColourTransform::fromProfile(profile, size, layout, nullptr)) {
      return transform;
    }
  }
  return ColourTransform::standardCmyk(layout);
}

}  // namespace kestrum::image_detail
