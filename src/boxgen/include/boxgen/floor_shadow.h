// The soft contact shadow a model casts on the floor, as the grey picture the shadow model's
// floor quad carries (white: no shadow). Nothing here fails.
#pragma once

#include <cstdint>
#include <vector>

#include "boxgen/geometry.h"

namespace boxgen {

// n x n grey levels, row by row from the top of the picture, for `model` in scene units
// standing on y = 0 (as buildStyle makes it), over the shadow quad scaled as the program scales
// it (kShadowHalf x kShadowScale either side of the vertical axis).
std::vector<uint8_t> floorShadow(const Model& model, int n = 512);

}  // namespace boxgen
