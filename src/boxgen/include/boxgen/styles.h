// The box styles: what each style is called, which file it lives in, which covers it shows,
// and the builders of its model (and of the floor-shadow model).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "boxgen/dimensions.h"
#include "boxgen/geometry.h"

namespace boxgen {

struct StyleInfo {
  int style;                        // 1..20
  const char* file;                 // model file name in bin/
  const char* caption;              // the style's name as the program shows it
  std::vector<std::string> covers;  // cover texture names the model binds
};

const std::vector<StyleInfo>& styleTable();

// Builds style 1..20 in scene units: standing on y = 0, centred on the vertical axis, front
// towards -z, scaled to fill the preview at the home view.
Model buildStyle(int style);
// The size (millimetres) a style is built at: the front face's width and height, the depth
// (a book's whole thickness at the spine, a box's side, a screenshot's panel) and a card's corner
// radius.
struct StyleSize {
  double width = 0, height = 0, depth = 0, cornerRadius = 0;
};
// The size the stock model of a book, box, card or screenshot style is built at; zeros for the
// standard cases and the disc.
StyleSize stockSize(int style);

// The aspect ratios (width / height) of the cover pictures a "from-front" size follows; 0 when the
// slot has no picture of the user's.
struct CoverAspects {
  double front = 0;
  double side = 0;  // the left slot: a book's spine, a box's side
};
inline constexpr double kMinBookDepthMm = 7.0;  // two boards and a few pages
inline constexpr double kMinBoxDepthMm = 5.0;   // the rounded edges

// The size style `style` is built at for `d`: what `d` gives for the style's family, the stock
// size for the rest. None when the style keeps its stock model (a standard case or the disc, or
// "from-front" without a front picture).
std::optional<StyleSize> sizeFor(int style, const Dimensions& d, CoverAspects covers = {});
// Builds style `style` (a book, box, card or screenshot) at `size`, as buildStyle(style) builds
// the stock one: the same materials and texture names, fitted to the preview. An empty model for
// the other styles.
Model buildStyle(int style, const StyleSize& size);

// The floor quad that carries the shadow pictures; half size in its own units.
Model buildShadowModel();
inline constexpr double kShadowHalf = 4.0;
inline constexpr double kShadowScale = 1.2;  // the program scales the shadow model by this

// Projects a point of a model, turned 40 degrees as at start-up, into the 335 x 350 preview at
// the home view; returns false behind the camera.
bool projectHome(Vec3 p, double* px, double* py);

// The texture files that materials of the models name, besides the six stock covers.
struct MaterialDef {
  const char* name;
  const char* layer0;
  const char* layer1;  // nullptr: none
  int layer0Flags;     // above 63: sphere map
  int blendMode;
  int effectFlags;
};
const std::vector<MaterialDef>& materialTable();

}  // namespace boxgen
