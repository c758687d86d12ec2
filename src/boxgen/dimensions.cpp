/*
 * Reads and writes a short text form of a product's size, such as "6x9in,320p" or
 * "190x135x14mm,r3mm", and works out spine width and style family. parseDimensions removes blanks
 * and lowercases the text, then parseInto reads the size with its unit and then each
 * comma-separated extra part, storing every length in millimetres. Every number is rounded to six
 * decimals both when read and when printed, so that text produced by formatDimensions parses back
 * to the same values. spineWidthMm takes the page count and paper into account and falls back to
 * the given depth.
 */
#include "boxgen/dimensions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace boxgen {

namespace {

// Inclusive range accepted for the "ppi" part.
constexpr double kMinPagesPerInch = 50, kMaxPagesPerInch = 2000;
// Upper limit, in millimetres, for a sheet thickness part.
constexpr double kMaxSheetMm = 2.0;

// Stores the reason when `error` is non-null and always returns false, so callers can write
// `return fail(...)`.
bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Numbers are kept to this many decimals of their unit: what the text form writes, so that a
// value read back from it is the value written, and passes the same checks.
constexpr double kDecimals = 1e6;

// Rounds to the sixth decimal: 0.1234567 becomes 0.123457.
double toDecimals(double value) {
  return std::round(value * kDecimals) / kDecimals;
}

// A plain decimal number ("6", "0.75", ".5"), the whole of `text`; no sign, no exponent.
bool readNumber(std::string_view text, double* out) {
  // The character filter rejects signs, exponents and blanks before from_chars sees them. "1.2.3"
  // passes the filter, but from_chars stops at the second dot, so the end check rejects it.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = toDecimals(value);
  // Catches values that overflow to infinity when toDecimals scales them up.
  if (!std::isfinite(value)) return false;
  *out = value;
  return true;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// "12.5mm" or "0.5in": a length in millimetres.
bool readLength(std::string_view text, double* mm) {
  // Only one of the two suffixes can match. The number is everything before the two-letter suffix,
  // so "0.5in" becomes 0.5 × kMillimetresPerInch.
  double scale = 0;
  if (endsWith(text, "mm")) scale = 1;
  if (endsWith(text, "in")) scale = kMillimetresPerInch;
  if (scale == 0) return false;
  double value = 0;
  if (!readNumber(text.substr(0, text.size() - 2), &value)) return false;
  *mm = value * scale;
  return true;
}

// Keeps empty pieces: "a,,b" gives {"a", "", "b"} and "" gives {""}. The result is therefore never
// empty, which parseInto relies on when it reads parts[0].
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Prints six decimals, then drops trailing zeros and a bare point: 2.5 becomes "2.500000" and then
// "2.5"; 2000 becomes "2000".
std::string number(double value) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.6f", toDecimals(value));
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// "from-front" must be the whole text. Otherwise the first part is the size, and each later part
// is matched by its form. Each kind of extra part may appear only once, and a repeat is detected
// because its field is already positive. An empty part, as after a trailing comma, ends up as
// "unknown part".
bool parseInto(std::string_view text, Dimensions* d, std::string* error) {
  if (text == "from-front") {
    d->fromFront = true;
    return true;
  }
  std::vector<std::string_view> parts = split(text, ',');
  std::string_view size = parts[0];
  const char* const sizeHelp =
      "give the size as WxH or WxHxD with a unit, e.g. 6x9in or 190x135x14mm";
  if (endsWith(size, "mm")) {
    d->unit = LengthUnit::Millimetre;
  } else if (endsWith(size, "in")) {
    d->unit = LengthUnit::Inch;
  } else {
    return fail(error,
                "no unit (mm or in) after the size \"" + std::string(size) + "\": " + sizeHelp);
  }
  const double scale = d->unit == LengthUnit::Inch ? kMillimetresPerInch : 1.0;
  // "190x135x14mm" gives sides "190", "135" and "14" with scale 1; "6x9in" gives two sides and
  // leaves depth as it was.
  std::vector<std::string_view> sides = split(size.substr(0, size.size() - 2), 'x');
  if (sides.size() < 2 || sides.size() > 3) return fail(error, sizeHelp);
  double* targets[3] = {&d->width, &d->height, &d->depth};
  for (size_t k = 0; k < sides.size(); ++k) {
    double value = 0;
    // readNumber accepts "0", so zero is rejected here.
    if (!readNumber(sides[k], &value) || value <= 0) {
      return fail(error, "\"" + std::string(sides[k]) + "\" is not a length: " + sizeHelp);
    }
    *targets[k] = value * scale;
    // The minimum applies only to width and height; depth is checked only against the maximum.
    if (k < 2 && *targets[k] < kMinSideMm) {
      return fail(error, "a side of " + std::string(sides[k]) + " is smaller than " +
                             number(kMinSideMm) + " mm");
    }
    if (*targets[k] > kMaxSideMm) {
      return fail(error, "a side of " + std::string(sides[k]) + " is larger than " +
                             number(kMaxSideMm) + " mm");
    }
  }
  for (size_t k = 1; k < parts.size(); ++k) {
    std::string_view option = parts[k];
    const std::string quoted = "\"" + std::string(option) + "\"";
    double value = 0;
    if (endsWith(option, "ppi")) {
      // Pages per inch and sheet thickness both describe the paper, so either one excludes the
      // other.
      if (d->pagesPerInch > 0 || d->sheetThickness > 0)
        return fail(error, "the paper is given twice (" + quoted + ")");
      if (!readNumber(option.substr(0, option.size() - 3), &value) || value < kMinPagesPerInch ||
          value > kMaxPagesPerInch) {
        return fail(error, quoted + ": pages per inch must be a number from " +
                               number(kMinPagesPerInch) + " to " + number(kMaxPagesPerInch));
      }
      d->pagesPerInch = value;
    } else if (endsWith(option, "p")) {
      if (d->pages > 0) return fail(error, "the page count is given twice (" + quoted + ")");
      std::string_view digits = option.substr(0, option.size() - 1);
      // The dot check limits the count to whole numbers: "3.5p" is rejected. Without a dot the
      // value is an integer, so int(value) is exact.
      if (!readNumber(digits, &value) || digits.find('.') != digits.npos || value < 1 ||
          value > kMaxPages) {
        return fail(error, quoted + ": the page count must be a whole number from 1 to " +
                               std::to_string(kMaxPages));
      }
      d->pages = int(value);
    } else if (!option.empty() && option[0] == 'r') {
      if (d->cornerRadius > 0)
        return fail(error, "the corner radius is given twice (" + quoted + ")");
      // The size part has already set width and height, so the limit is known: for 190x135mm the
      // radius may be at most 67.5 mm.
      if (!readLength(option.substr(1), &value) || value <= 0 ||
          value > std::min(d->width, d->height) / 2) {
        return fail(error, quoted +
                               ": a corner radius is r and a length with its unit, at most "
                               "half the shorter side, e.g. r3mm");
      }
      d->cornerRadius = value;
    } else if (readLength(option, &value)) {
      if (d->pagesPerInch > 0 || d->sheetThickness > 0)
        return fail(error, "the paper is given twice (" + quoted + ")");
      if (value <= 0 || value > kMaxSheetMm) {
        return fail(error, quoted + ": a sheet is more than 0 and at most " + number(kMaxSheetMm) +
                               " mm thick");
      }
      d->sheetThickness = value;
    } else {
      return fail(error, "unknown part " + quoted +
                             ": give pages as 320p, paper as 444ppi or a sheet thickness such "
                             "as 0.1mm, a corner radius as r3mm");
    }
  }
  return true;
}

}  // namespace

// Styles 1–2 are book, 3–6 box, 7–8 card and 16–19 screenshot; every other number, including 0,
// 9–15 and negatives, is standard.
StyleFamily styleFamily(int style) {
  if (style == 1 || style == 2) return StyleFamily::Book;
  if (style >= 3 && style <= 6) return StyleFamily::Box;
  if (style == 7 || style == 8) return StyleFamily::Card;
  if (style >= 16 && style <= 19) return StyleFamily::Screenshot;
  return StyleFamily::Standard;
}

const char* familyName(StyleFamily family) {
  switch (family) {
    case StyleFamily::Book:
      return "book";
    case StyleFamily::Box:
      return "box";
    case StyleFamily::Card:
      return "card";
    case StyleFamily::Screenshot:
      return "screenshot";
    default:
      return "standard case";
  }
}

// Spaces and tabs are dropped anywhere, so "6 x 9 IN" reads as "6x9in".
std::optional<Dimensions> parseDimensions(std::string_view text, std::string* error) {
  std::string plain;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    plain += char(std::tolower(static_cast<unsigned char>(c)));
  }
  if (plain.empty()) {
    fail(error, "no dimensions given: give for example 6x9in,320p or 190x135x14mm");
    return std::nullopt;
  }
  Dimensions d;
  if (!parseInto(plain, &d, error)) return std::nullopt;
  return d;
}

// Gives the number in `unit` without a suffix.
std::string formatLength(double mm, LengthUnit unit) {
  return number(unit == LengthUnit::Inch ? mm / kMillimetresPerInch : mm);
}

// Writes the inverse of parseDimensions: the size in its own unit, followed by each extra part
// only when it is positive. Sheet thickness and radius use the size's unit, while ppi has none.
// For example, 190×135×14 mm with no extras becomes "190x135x14mm".
std::string formatDimensions(const Dimensions& d) {
  if (d.fromFront) return "from-front";
  const std::string unit = d.unit == LengthUnit::Inch ? "in" : "mm";
  auto length = [&](double mm) { return formatLength(mm, d.unit); };
  std::string text = length(d.width) + "x" + length(d.height);
  if (d.depth > 0) text += "x" + length(d.depth);
  text += unit;
  if (d.pages > 0) text += "," + std::to_string(d.pages) + "p";
  if (d.pagesPerInch > 0) text += "," + number(d.pagesPerInch) + "ppi";
  if (d.sheetThickness > 0) text += "," + length(d.sheetThickness) + unit;
  if (d.cornerRadius > 0) text += ",r" + length(d.cornerRadius) + unit;
  return text;
}

// With no pages, the depth is used as given. With a sheet thickness, each sheet carries two pages:
// 320 pages at 0.1 mm give 160 × 0.1 = 16 mm. Otherwise the pages are divided by pages per inch
// (or kDefaultPagesPerInch when unset): 400 pages at 400 ppi make one inch, converted to
// millimetres.
double spineWidthMm(const Dimensions& d) {
  if (d.pages <= 0) return d.depth;
  if (d.sheetThickness > 0) return d.pages / 2.0 * d.sheetThickness;
  const double ppi = d.pagesPerInch > 0 ? d.pagesPerInch : kDefaultPagesPerInch;
  return d.pages / ppi * kMillimetresPerInch;
}

}  // namespace boxgen
