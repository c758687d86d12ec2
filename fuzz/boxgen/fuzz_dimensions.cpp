// libFuzzer target for the dimensions' text form (a session's "dimensions" entry, kilnshot
// --dimensions): any text parses or is refused without crashing; what parses is written back in
// a form that reads as the same text again, and gives every style a size it can be built at.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "boxgen/dimensions.h"
#include "boxgen/styles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<boxgen::Dimensions> d = boxgen::parseDimensions(text, &error);
  if (!d) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string written = boxgen::formatDimensions(*d);
  std::optional<boxgen::Dimensions> again = boxgen::parseDimensions(written);
  if (!again || boxgen::formatDimensions(*again) != written) std::abort();
  for (int style = 1; style <= 20; ++style) {
    std::optional<boxgen::StyleSize> s = boxgen::sizeFor(style, *d, {0.75, 0.1});
    if (!s) continue;
    for (double v : {s->width, s->height, s->depth}) {
      if (!std::isfinite(v) || v <= 0) std::abort();
    }
  }
  return 0;
}
