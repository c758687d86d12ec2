// Settings > Dimensions...: the product's real size for the current style's family, kept with
// the session (App.Dimensions, the trailing entry "dimensions").
#include <optional>
#include <string>
#include <vector>

#include "boxgen/dimensions.h"
#include "boxgen/styles.h"
#include "shot/shot.h"
#include "state/app_state.h"
#include "toolkit/toolkit.h"
#include "ui/operations.h"

namespace {

using boxgen::LengthUnit;
using boxgen::StyleFamily;

// The dialog's fields, in order; the family's own fields come between Height and the end.
enum Field : int { kFromFrontField, kUnitField, kWidthField, kHeightField, kExtra };

// The unit is appended with no space, "in" for inches and "mm" for any other unit, so "12" in
// millimetres gives "12mm".
std::string withUnit(const std::string& number, LengthUnit unit) {
  return number + (unit == LengthUnit::Inch ? "in" : "mm");
}

// The text form of what the fields say, for the caller to parse (and report what is wrong).
std::string dimensionsText(StyleFamily family, const std::vector<std::string>& v) {
  // With fewer than the four fixed fields the text is empty, and the check lambda then accepts it
  // without parsing.
  if (v.size() < kExtra) return {};
  // A ticked "Size from front cover" box outweighs every other field: unit, sizes and extras are
  // all ignored.
  if (v[kFromFrontField] == "1") return "from-front";
  // Any unit value other than "in" is read as millimetres.
  const LengthUnit unit = v[kUnitField] == "in" ? LengthUnit::Inch : LengthUnit::Millimetre;
  std::string text = v[kWidthField] + "x" + v[kHeightField];
  // The family's extra fields are optional here; one that is absent reads as empty.
  const std::string& a = v.size() > kExtra ? v[kExtra] : std::string();
  const std::string& b = v.size() > kExtra + 1 ? v[kExtra + 1] : std::string();
  const std::string& c = v.size() > kExtra + 2 ? v[kExtra + 2] : std::string();
  switch (family) {
    case StyleFamily::Book:  // pages, paper, spine width
      // With a page count the unit closes the size and the pages follow, e.g. 130, 200, 320,
      // "444ppi" in mm gives "130x200mm,320p,444ppi"; the spine width c is then dropped.
      if (!a.empty()) {
        text = withUnit(text, unit) + "," + a + "p";
        if (!b.empty()) text += "," + b;
        return text;
      }
      // Without pages a spine width becomes the third size, e.g. "130x200x25mm".
      if (!c.empty()) text += "x" + c;
      return withUnit(text, unit);
    case StyleFamily::Box:  // depth
      // Width, height and optional depth, e.g. "190x270x40mm".
      if (!a.empty()) text += "x" + a;
      return withUnit(text, unit);
    case StyleFamily::Card:  // corner radius
      text = withUnit(text, unit);
      // An empty or "0" radius adds nothing; any other gets its own unit after a comma, e.g.
      // "85x54mm,r3mm".
      if (!a.empty() && a != "0") text += ",r" + withUnit(a, unit);
      return text;
    // Families without extra fields give width and height only.
    default:
      return withUnit(text, unit);
  }
}

// Only label, value and tip are set; kind and the other members keep their defaults.
TkFormField textField(const std::string& label, const std::string& value, const std::string& tip) {
  TkFormField f;
  f.label = label;
  f.value = value;
  f.tip = tip;
  return f;
}

}  // namespace

void ChooseDimensions() {
  const int style = App.CurrentStyle;
  const StyleFamily family = boxgen::styleFamily(style);
  // The standard family gets a note and no dialog, and App.Dimensions stays as it is.
  if (family == StyleFamily::Standard) {
    tkMessageBox("Dimensions",
                 "DVD and jewel cases and the disc come in their standard sizes only.\n"
                 "Dimensions apply to the books, boxes, cards and screenshots.",
                 TkMessageButtons::Ok, TkMessageIcon::Information);
    return;
  }
  // The fields start from the session's dimensions, or from the style's own size in mm.
  std::optional<boxgen::Dimensions> current = boxgen::parseDimensions(App.Dimensions);
  // stock is true when the session has no dimensions or they do not parse; the dialog text then
  // says the standard size is in use.
  const bool stock = App.Dimensions.empty() || !current;
  const bool fromFront = current && current->fromFront;
  boxgen::Dimensions shown;
  // From-front dimensions carry no sizes worth showing, so, as in the stock case, the fields start
  // from the style's stock size.
  if (current && !fromFront) {
    shown = *current;
  } else {
    const boxgen::StyleSize size = boxgen::stockSize(style);
    shown.width = size.width;
    shown.height = size.height;
    shown.depth = size.depth;
    shown.cornerRadius = size.cornerRadius;
  }
  // The unit comes from the parsed dimensions, or from a default-made Dimensions when the stock
  // size is shown.
  const LengthUnit unit = shown.unit;
  // A zero or negative length gives an empty field rather than "0".
  auto length = [&](double mm) { return mm > 0 ? boxgen::formatLength(mm, unit) : std::string(); };

  TkFormRequest request;
  request.title = "Dimensions";
  request.text = std::string("The real size of this ") + boxgen::familyName(family) +
                 ", so that the cover pictures are not stretched." +
                 (stock ? " It has its standard size now." : "");
  TkFormField fromFrontField;
  fromFrontField.kind = TkFieldKind::Check;
  fromFrontField.label = "Size from front cover";
  // "1" and "0" are the values dimensionsText tests for.
  fromFrontField.value = fromFront ? "1" : "0";
  fromFrontField.tip =
      "Takes the front picture's proportions (and a spine or side picture's for the depth).";
  TkFormField unitField;
  unitField.kind = TkFieldKind::Choice;
  unitField.label = "Unit";
  unitField.items = {"mm", "in"};
  unitField.value = unit == LengthUnit::Inch ? "in" : "mm";
  // The extra action button; choosing it clears the session's dimensions below.
  request.action = "Standard Size";
  // The field order must match the Field enum, since dimensionsText reads the answers by those
  // indices.
  request.fields = {fromFrontField, unitField,
                    textField("Width", length(shown.width), "The front's width"),
                    textField("Height", length(shown.height), "The front's height")};
  switch (family) {
    case StyleFamily::Book: {
      std::string paper;
      if (shown.pagesPerInch > 0)
        paper = boxgen::formatLength(shown.pagesPerInch, LengthUnit::Millimetre) + "ppi";
      // A sheet thickness, when set, replaces the pages-per-inch text, so the Paper field holds
      // only one of them.
      if (shown.sheetThickness > 0) paper = withUnit(length(shown.sheetThickness), unit);
      request.fields.push_back(textField("Pages",
                                         shown.pages > 0 ? std::to_string(shown.pages) : "",
                                         "The page count; the spine is pages / pages per inch"));
      request.fields.push_back(textField(
          "Paper", paper,
          "Pages per inch such as 444ppi (the default), or one sheet's thickness such as 0.1mm"));
      // The spine width stays empty when there is a page count, as dimensionsText ignores it then.
      request.fields.push_back(textField("Spine width", shown.pages > 0 ? "" : length(shown.depth),
                                         "Used when no page count is given"));
      break;
    }
    case StyleFamily::Box:
      request.fields.push_back(textField("Depth", length(shown.depth), "The side's width"));
      break;
    case StyleFamily::Card:
      request.fields.push_back(
          textField("Corner radius", length(shown.cornerRadius), "0 or empty: the style's own"));
      break;
    default:
      break;
  }
  // The form calls this on its values; a non-empty return is the parse failure's reason, an empty
  // one accepts.
  request.check = [family](const std::vector<std::string>& values) -> std::string {
    const std::string text = dimensionsText(family, values);
    std::string reason;
    if (!text.empty() && !boxgen::parseDimensions(text, &reason)) return reason;
    return {};
  };
  std::optional<TkFormAnswer> answer = tkFormDialog(request);
  if (!answer) return;
  // "Standard Size" drops the session's dimensions.
  if (answer->action) {
    SetProductDimensions("");
    return;
  }
  // The values the fields were filled with, in field order, to tell an untouched OK.
  std::vector<std::string> shownValues;
  for (const TkFormField& field : request.fields) shownValues.push_back(field.value);
  // OK on the standard size as shown leaves the standard model in place.
  if (stock && answer->values == shownValues) return;
  std::optional<boxgen::Dimensions> chosen =
      boxgen::parseDimensions(dimensionsText(family, answer->values));
  // Text that does not parse clears the dimensions, as "Standard Size" does; otherwise
  // formatDimensions gives the stored form.
  SetProductDimensions(chosen ? boxgen::formatDimensions(*chosen) : std::string());
}
