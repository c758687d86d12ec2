// Product dimensions: the real size a box style is built at, and its text form, the one spelling
// that sessions (the trailing entry "dimensions"), kilnshot --dimensions and the Dimensions dialog
// share.
//
// Text form, letter case and blanks ignored:
//   WxH UNIT [, OPTION ...]        width and height of the front face
//   WxHxD UNIT [, OPTION ...]      and the depth (a box's side, a book's spine)
//   from-front                     the front picture's aspect ratio (and the spine or side
//                                  picture's for the depth), at the style's own height
// UNIT is mm or in. OPTIONs: N p (page count: the spine is pages / pages-per-inch), N ppi (pages
// per inch, 444 when not given), N UNIT (the thickness of one sheet, two pages, instead of ppi),
// r N UNIT (a card's corner radius). Examples: "6x9in,320p", "190x135x14mm", "6x9in,320p,0.1mm",
// "85x55mm,r3mm", "16x9in".
//
// Each family takes what applies to it and keeps its own size for the rest: books take width,
// height and the spine (from pages, or the depth); boxes width, height and depth; cards width,
// height and corner radius; screenshots width and height. DVD and jewel cases and the disc keep
// their standard sizes whatever is given.
//
// parseDimensions fails with an empty optional and the reason as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace boxgen {

enum class LengthUnit { Millimetre, Inch };
inline constexpr double kMillimetresPerInch = 25.4;
// Pages per inch when the text gives neither ppi nor a sheet thickness (uncoated 50 lb paper).
inline constexpr double kDefaultPagesPerInch = 444.0;

enum class StyleFamily { Book, Box, Card, Screenshot, Standard };
// The family of box style 1..20 (Standard for any other number).
StyleFamily styleFamily(int style);
const char* familyName(StyleFamily family);

// Lengths in millimetres; 0 means "not given" (the style's own size is kept).
struct Dimensions {
  bool fromFront = false;
  LengthUnit unit = LengthUnit::Millimetre;  // the unit the text was written in, kept on format
  double width = 0, height = 0, depth = 0;
  int pages = 0;
  double pagesPerInch = 0;    // 0: kDefaultPagesPerInch
  double sheetThickness = 0;  // one sheet (two pages), instead of pages per inch
  double cornerRadius = 0;

  bool operator==(const Dimensions&) const = default;
};

// Limits of what the text may say.
inline constexpr double kMinSideMm = 10.0;  // width and height
inline constexpr double kMaxSideMm = 2000.0;
inline constexpr int kMaxPages = 20000;

std::optional<Dimensions> parseDimensions(std::string_view text, std::string* error = nullptr);
// The text form of `d`, in its own unit, numbers without trailing zeros; parseDimensions reads it
// back as `d`. Numbers keep six decimals (text with more is read to the nearest sixth decimal).
std::string formatDimensions(const Dimensions& d);

// A length in millimetres as a number of `unit` without trailing zeros (at most 6 decimals).
std::string formatLength(double mm, LengthUnit unit);

// A book's spine width in millimetres: pages / pages per inch (or pages / 2 sheets of the given
// thickness) when pages are given, else the depth; 0 when neither is.
double spineWidthMm(const Dimensions& d);

}  // namespace boxgen
