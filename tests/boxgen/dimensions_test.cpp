// The dimensions' text form: what each spelling means, what is refused and why, and the spine
// width a page count gives.
#include <gtest/gtest.h>

#include <string>

#include "boxgen/dimensions.h"

namespace {

using boxgen::Dimensions;
using boxgen::LengthUnit;

// Checks boxgen's dimension text both ways: each accepted spelling must parse to an expected
// Dimensions and format to a canonical string that parses back to the same value. Refused texts
// must give no value and an error containing a stated reason. Further cases check the spine width
// derived from pages plus paper, or from depth, and the family for each of 21 style numbers. Inch
// sizes are held in millimetres, so expected values scale by kIn while the unit records how to
// write them back.
constexpr double kIn = boxgen::kMillimetresPerInch;

// The canonical form can differ from the text; spaces, capitals and the order of parts are
// normalised.
struct ParseCase {
  const char* text;
  Dimensions expected;
  const char* canonical;  // what formatDimensions writes back
};

// Only unit and sizes are set here; every other field keeps its Dimensions default, so cases add
// pages, paper or radius afterwards.
Dimensions dims(LengthUnit unit, double w, double h, double d = 0) {
  Dimensions out;
  out.unit = unit;
  out.width = w;
  out.height = h;
  out.depth = d;
  return out;
}

TEST(Dimensions, ParsesEachSpelling) {
  const auto mm = LengthUnit::Millimetre, in = LengthUnit::Inch;
  Dimensions book = dims(in, 6 * kIn, 9 * kIn);
  book.pages = 320;
  Dimensions bookPpi = book;
  bookPpi.pagesPerInch = 400;
  // Same book written in millimetres: 6 in and 9 in become 152.4 and 228.6, and the 0.1 mm sheet
  // thickness replaces a pages-per-inch figure.
  Dimensions bookSheet = book;
  bookSheet.sheetThickness = 0.1;
  bookSheet.unit = mm;
  bookSheet.width = 152.4;
  bookSheet.height = 228.6;
  Dimensions card = dims(mm, 85, 55);
  card.cornerRadius = 3;
  // "from-front" carries no sizes, only this flag on a default Dimensions.
  Dimensions fromFront;
  fromFront.fromFront = true;
  const ParseCase cases[] = {
      {"6x9in,320p", book, "6x9in,320p"},
      {" 6 X 9 IN , 320 P , 400 PPI ", bookPpi, "6x9in,320p,400ppi"},
      {"152.4x228.6mm,320p,0.1mm", bookSheet, "152.4x228.6mm,320p,0.1mm"},
      {"190x135x14mm", dims(mm, 190, 135, 14), "190x135x14mm"},
      {"7.5x5.25x0.5in", dims(in, 7.5 * kIn, 5.25 * kIn, 0.5 * kIn), "7.5x5.25x0.5in"},
      {"85x55mm,r3mm", card, "85x55mm,r3mm"},
      {"16x9in", dims(in, 16 * kIn, 9 * kIn), "16x9in"},
      {"from-front", fromFront, "from-front"},
      {"FROM-FRONT", fromFront, "from-front"},
  };
  for (const ParseCase& c : cases) {
    std::string error;
    std::optional<Dimensions> d = boxgen::parseDimensions(c.text, &error);
    // ASSERT stops at the first spelling that fails and shows the parser's error.
    ASSERT_TRUE(d) << c.text << ": " << error;
    EXPECT_EQ(*d, c.expected) << c.text;
    EXPECT_EQ(boxgen::formatDimensions(*d), c.canonical) << c.text;
    // The written form reads back as the same dimensions.
    EXPECT_EQ(boxgen::parseDimensions(c.canonical), d) << c.canonical;
  }
}

// Text with more decimals than the form keeps reads as the number it is written back as.
TEST(Dimensions, NumbersKeepSixDecimals) {
  // Formatting keeps six decimals: 6.12345678 becomes 6.123457, 9.0000001 becomes 9 and 0.0039371
  // becomes 0.003937, and the parsed width already equals the rounded number.
  std::optional<Dimensions> d = boxgen::parseDimensions("6.12345678x9.0000001in,0.0039371in");
  ASSERT_TRUE(d);
  const std::string text = boxgen::formatDimensions(*d);
  EXPECT_EQ(text, "6.123457x9in,0.003937in");
  EXPECT_EQ(boxgen::parseDimensions(text), d);
  EXPECT_DOUBLE_EQ(d->width, 6.123457 * kIn);
}

TEST(Dimensions, RefusesWithTheReason) {
  const struct {
    const char* text;
    const char* reason;  // a part of the message
  } cases[] = {
      {"", "no dimensions given"},
      {"6x9", "no unit"},
      {"6x9cm", "no unit"},
      {"6in", "WxH or WxHxD"},
      {"6x9x1x2in", "WxH or WxHxD"},
      {"6xx9in", "\"\" is not a length"},
      {"0x9in", "\"0\" is not a length"},
      {"-6x9in", "\"-6\" is not a length"},
      {"6x9e2in", "\"9e2\" is not a length"},
      {"5x90mm", "smaller than 10 mm"},
      {"3000x90mm", "larger than 2000 mm"},
      {"6x9in,320.5p", "whole number"},
      {"6x9in,0p", "whole number"},
      {"6x9in,320p,321p", "page count is given twice"},
      {"6x9in,30ppi", "pages per inch must be"},
      {"6x9in,400ppi,0.1mm", "paper is given twice"},
      {"6x9in,3mm", "at most 2 mm thick"},
      {"85x55mm,r40mm", "corner radius"},
      {"85x55mm,r3", "corner radius"},
      {"6x9in,blue", "unknown part \"blue\""},
  };
  for (const auto& c : cases) {
    std::string error;
    // Each refusal must also fill the error, matched by substring.
    EXPECT_FALSE(boxgen::parseDimensions(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
  }
}

// With no paper given, 444 pages per inch is used: 320 / 444 = 0.72072 in, or 18.3063 mm, the same
// as the explicit 444ppi case. A sheet thickness counts two pages per sheet.
TEST(Dimensions, SpineWidthFromPagesAndPaper) {
  const struct {
    const char* text;
    double spineMm;
  } cases[] = {
      // 320 pages at 444 pages per inch: 0.7207 in.
      {"6x9in,320p", 320.0 / 444.0 * 25.4},
      {"6x9in,320p,444ppi", 18.3063},
      {"6x9in,320p,400ppi", 0.8 * 25.4},
      // 320 pages are 160 sheets of 0.1 mm.
      {"6x9in,320p,0.1mm", 16.0},
      {"6x9in,320p,0.004in", 160 * 0.004 * 25.4},
      // Without pages the depth is the spine; with neither there is none.
      {"6x9x0.75in", 0.75 * 25.4},
      {"6x9in", 0.0},
  };
  for (const auto& c : cases) {
    std::optional<Dimensions> d = boxgen::parseDimensions(c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_NEAR(boxgen::spineWidthMm(*d), c.spineMm, 1e-4) << c.text;
  }
  // The same default, checked in inches to five decimals.
  EXPECT_NEAR(boxgen::spineWidthMm(*boxgen::parseDimensions("6x9in,320p")) / 25.4, 0.72072, 1e-5);
}

TEST(Dimensions, FamiliesOfTheStyles) {
  using F = boxgen::StyleFamily;
  const F expected[21] = {F::Standard, F::Book,       F::Book,       F::Box,        F::Box,
                          F::Box,      F::Box,        F::Card,       F::Card,       F::Standard,
                          F::Standard, F::Standard,   F::Standard,   F::Standard,   F::Standard,
                          F::Standard, F::Screenshot, F::Screenshot, F::Screenshot, F::Screenshot,
                          F::Standard};
  // Style numbers 0 to 20 index the 21 expected families.
  for (int style = 0; style <= 20; ++style) {
    EXPECT_EQ(boxgen::styleFamily(style), expected[style]) << style;
  }
}

}  // namespace
