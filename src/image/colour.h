// Colour management for the codecs: pixels described by an ICC profile (embedded in the file, or
// the standard CMYK profile for CMYK pictures that carry none) converted to sRGB RGBA through
// Little CMS. Other pictures without a profile never come here, so their pixels stay exactly as
// decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrum::image_detail {

// The sample layouts a codec hands over: channels in this order, 8 or 16 bits a sample (16-bit
// samples in the machine's byte order). CmykInverted8 is CMYK stored as 255 - ink (Adobe's JPEGs).
enum class PixelLayout {
  Grey8,
  GreyAlpha8,
  Grey16,
  GreyAlpha16,
  Rgb8,
  Rgba8,
  Rgb16,
  Rgba16,
  Cmyk8,
  CmykInverted8,
  CmykAlpha8,
  Cmyk16,
  CmykAlpha16,
};

enum class LayoutColours { Grey, Rgb, Cmyk };
LayoutColours coloursOf(PixelLayout layout);
bool layoutHasAlpha(PixelLayout layout);
// Bytes one pixel of the layout takes.
int layoutPixelBytes(PixelLayout layout);

// The standard CMYK profile for CMYK pictures without one of their own: the SWOP press profile
// that Debian's libgs-common ships.
inline constexpr const char* kStandardCmykProfilePath =
    "/usr/share/color/icc/ghostscript/default_cmyk.icc";
// Embedded profiles above this size are ignored (the largest real ones are a few megabytes).
inline constexpr size_t kMaxProfileBytes = size_t{16} << 20;

// A conversion from one layout under one profile to sRGB RGBA, 8 bits a channel, with the
// perceptual intent (the ICC default, as the Little CMS utilities use it). Alpha is carried over
// (scaled to 8 bits); layouts without alpha give 255.
class ColourTransform {
 public:
  // Null when the profile is damaged, does not describe the layout's colours (a grey profile on an
  // RGB picture) or cannot be turned into a transform; `why` then says which.
  static std::unique_ptr<ColourTransform> fromProfile(const uint8_t* profile, size_t size,
                                                      PixelLayout layout, std::string* why);
  // The standard CMYK profile for a CMYK layout; null when that profile is not installed.
  static std::unique_ptr<ColourTransform> standardCmyk(PixelLayout layout);
  ~ColourTransform();
  ColourTransform(const ColourTransform&) = delete;
  ColourTransform& operator=(const ColourTransform&) = delete;

  // Converts `width` pixels. For Rgba8 the output may be the input itself.
  void toRgba(const void* source, uint8_t* rgba, int width) const;
  PixelLayout layout() const { return layout_; }

 private:
  struct Handles;
  ColourTransform(std::unique_ptr<Handles> handles, PixelLayout layout);
  std::unique_ptr<Handles> handles_;
  PixelLayout layout_;
};

// The transform for pixels of `layout` from a file that embeds `profile` (may be empty): the
// embedded profile when it can be used, else the standard CMYK profile for CMYK layouts, else
// null (the pixels are taken as sRGB as they are).
std::unique_ptr<ColourTransform> transformFor(const uint8_t* profile, size_t size,
                                              PixelLayout layout);

}  // namespace kestrum::image_detail
