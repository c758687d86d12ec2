// Anti-aliasing schemes at 1600 x 1672 on the demo scene: the time each takes and its edge error
// against the reference of 8 x 8 supersampling (64 samples a pixel, no multisampling), measured
// here and now. Today's scheme (a 2 x 2 finer grid, 4x multisampled: 16 samples) beside the
// edge-refined one (one plain draw, then the blocks holding sharp steps drawn as today's).
//
// Edge error: the root mean square difference (0..255, largest of R, G, B) from the reference
// over the edge pixels, those where one sample a pixel is more than 24 away from the reference
// (silhouettes and creases; smooth texture differs far less). Median time of RUNS runs.
// Usage: bench_antialias [RUNS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "engine/offscreen.h"
#include "image/image.h"

namespace {

using kestrum::Image;
using Sampling = kestrum::OffscreenOptions::Sampling;

constexpr int kWidth = 1600, kHeight = 1672;

std::optional<Image> draw(kestrum::OffscreenRenderer& renderer, int samples, Sampling sampling,
                          double* ms) {
  kestrum::OffscreenOptions options;
  options.samples = samples;
  options.sampling = sampling;
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  auto picture = renderer.render(kWidth, kHeight, options, &error);
  *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!picture) std::fprintf(stderr, "bench_antialias: %s\n", error.c_str());
  return picture;
}

int channelGap(const Image& a, const Image& b, size_t i) {
  int worst = 0;
  for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.pixels[i + c] - b.pixels[i + c]));
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string error;
  auto renderer = kestrum::OffscreenRenderer::create(&error);
  if (!renderer) {
    std::fprintf(stderr, "bench_antialias: %s\n", error.c_str());
    return 1;
  }
  kestrum::buildDemoScene();
  std::printf("renderer: %s; demo scene at %d x %d, median of %d runs\n",
              renderer->rendererName().c_str(), kWidth, kHeight, runs);
  double ms = 0;
  auto single = draw(*renderer, 1, Sampling::FinerGrid, &ms);  // also uploads the textures
  single = draw(*renderer, 1, Sampling::FinerGrid, &ms);
  auto reference = draw(*renderer, 64, Sampling::FinerGridOnly, &ms);
  if (!single || !reference) return 1;
  std::printf("  reference, 8 x 8 finer grid (64 samples): %.0f ms\n", ms);
  std::vector<size_t> edges;
  for (size_t i = 0; i < single->pixels.size(); i += 4)
    if (channelGap(*single, *reference, i) > 24) edges.push_back(i);
  std::printf("  edge pixels: %zu of %d\n", edges.size(), kWidth * kHeight);

  struct Scheme {
    const char* name;
    int samples;
    Sampling sampling;
  };
  const Scheme schemes[] = {
      {"1 sample", 1, Sampling::FinerGrid},
      {"today: 2 x 2 grid x 4x MSAA (16)", 4, Sampling::FinerGrid},
      {"edge-refined: plain + 16 at steps", 4, Sampling::EdgeRefined},
  };
  for (const Scheme& s : schemes) {
    std::vector<double> times;
    std::optional<Image> picture;
    for (int r = 0; r < runs; ++r) {
      picture = draw(*renderer, s.samples, s.sampling, &ms);
      if (!picture) return 1;
      times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    double squares = 0, all = 0;
    for (size_t i : edges) {
      double d = channelGap(*picture, *reference, i);
      squares += d * d;
    }
    for (size_t i = 0; i < picture->pixels.size(); i += 4)
      all += channelGap(*picture, *reference, i);
    std::printf("  %-34s %8.0f ms   edge error %6.2f   mean error, all pixels %5.3f\n", s.name,
                times[times.size() / 2], std::sqrt(squares / std::max<size_t>(1, edges.size())),
                all / (kWidth * kHeight));
  }
  return 0;
}
