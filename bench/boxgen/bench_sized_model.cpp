// What a product size costs: building a style at a size at run time (the shapes, the A3D bytes,
// the engine nodes and the floor shadow), beside loading the stock model file and its shadow
// picture, measured in the same run. Goal: a sized model in under 0.5 s, so that the Dimensions
// dialog and a series of sizes stay quick.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "boxgen/floor_shadow.h"
#include "boxgen/styles.h"
#include "engine/engine.h"
#include "model/model.h"
#include "shot/shot.h"
#include "state/app_state.h"
#include "system/system.h"

namespace {

constexpr int kRounds = 7;

double medianMs(const std::function<void()>& work) {
  std::vector<double> times;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  if (!kestrum::sys::setCurrentDirectory(KESTRUM_RUN_DIR)) {
    std::fprintf(stderr, "bench_sized_model: no run folder %s\n", KESTRUM_RUN_DIR);
    return 1;
  }
  iInitEngine();
  std::printf("%-10s %12s %12s %12s %12s %10s\n", "style", "stock file", "shapes", "shadow",
              "nodes", "sized");
  for (int style : {1, 5, 8, 16}) {
    const double stock = medianMs([&] {
      LoadA3DModel(kModelFiles[style]);
      iFreeTexture(iLoadTexture(ShadowTextureFile(style)));
    });
    boxgen::StyleSize size = boxgen::stockSize(style);
    size.width *= 1.3;
    boxgen::Model model;
    const double shapes = medianMs([&] { model = boxgen::buildStyle(style, size); });
    const double shadow = medianMs([&] { boxgen::floorShadow(model, 512); });
    const double nodes = medianMs([&] { LoadA3DModelData(boxgen::encodeA3D(model), "bin"); });
    std::printf("%-10d %10.1f ms %10.1f ms %10.1f ms %10.1f ms %8.1f ms\n", style, stock, shapes,
                shadow, nodes, shapes + shadow + nodes);
  }
  return 0;
}
