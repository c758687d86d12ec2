#include "boxgen/floor_shadow.h"

#include <algorithm>
#include <cmath>

#include "boxgen/styles.h"

namespace boxgen {

namespace {

// Three passes of a box blur make a smooth, nearly Gaussian blur.
void blur(std::vector<float>& img, int n, int radius) {
  if (radius <= 0) return;
  std::vector<float> tmp(img.size());
  for (int pass = 0; pass < 3; ++pass) {
    for (int dir = 0; dir < 2; ++dir) {
      for (int line = 0; line < n; ++line) {
        double sum = 0;
        auto at = [&](int k) -> float {
          k = std::clamp(k, 0, n - 1);
          return dir ? img[size_t(k) * n + line] : img[size_t(line) * n + k];
        };
        for (int k = -radius; k <= radius; ++k) sum += at(k);
        for (int k = 0; k < n; ++k) {
          float v = float(sum / (2 * radius + 1));
          if (dir)
            tmp[size_t(k) * n + line] = v;
          else
            tmp[size_t(line) * n + k] = v;
          sum += at(k + radius + 1) - at(k - radius);
        }
      }
      img.swap(tmp);
    }
  }
}

}  // namespace

std::vector<uint8_t> floorShadow(const Model& model, int n) {
  // Texel (i, j) covers the floor point the shadow quad maps there; the program scales the
  // quad by kShadowScale, so the picture spans that much more floor.
  const double half = kShadowHalf * kShadowScale;
  const double texel = 2 * half / n;
  std::vector<float> height(size_t(n) * n, 1e9f);
  auto toPixel = [&](Vec3 p, double* x, double* y) {
    *x = (p.x + half) / texel - 0.5;
    *y = (half - p.z) / texel - 0.5;
  };
  // Lowest height of the model over each texel: every triangle projected straight down.
  for (const auto& o : model.objects) {
    for (const auto& m : o.meshes) {
      for (const auto& f : m.faces) {
        Vec3 a = m.vertices[f[0]].p, b = m.vertices[f[1]].p, c = m.vertices[f[2]].p;
        double ax, ay, bx, by, cx, cy;
        toPixel(a, &ax, &ay);
        toPixel(b, &bx, &by);
        toPixel(c, &cx, &cy);
        int x0 = std::max(0, int(std::floor(std::min({ax, bx, cx}))));
        int x1 = std::min(n - 1, int(std::ceil(std::max({ax, bx, cx}))));
        int y0 = std::max(0, int(std::floor(std::min({ay, by, cy}))));
        int y1 = std::min(n - 1, int(std::ceil(std::max({ay, by, cy}))));
        double area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        if (std::fabs(area) < 0.5) {
          // An upright face covers only a line on the floor: walk its longest edge.
          Vec3 ends[3][2] = {{a, b}, {b, c}, {c, a}};
          for (auto& e : ends) {
            double ex0, ey0, ex1, ey1;
            toPixel(e[0], &ex0, &ey0);
            toPixel(e[1], &ex1, &ey1);
            int count = 1 + int(std::hypot(ex1 - ex0, ey1 - ey0) * 2);
            for (int k = 0; k <= count; ++k) {
              double t = double(k) / count;
              int x = int(std::lround(ex0 + (ex1 - ex0) * t));
              int y = int(std::lround(ey0 + (ey1 - ey0) * t));
              if (x < 0 || y < 0 || x >= n || y >= n) continue;
              float h = float(e[0].y + (e[1].y - e[0].y) * t);
              float& cell = height[size_t(y) * n + x];
              cell = std::min(cell, h);
            }
          }
          continue;
        }
        for (int y = y0; y <= y1; ++y) {
          for (int x = x0; x <= x1; ++x) {
            double w0 = ((bx - x) * (cy - y) - (by - y) * (cx - x)) / area;
            double w1 = ((cx - x) * (ay - y) - (cy - y) * (ax - x)) / area;
            double w2 = 1 - w0 - w1;
            const double e = -0.02;
            if (w0 < e || w1 < e || w2 < e) continue;
            double h = w0 * a.y + w1 * b.y + w2 * c.y;
            float& cell = height[size_t(y) * n + x];
            cell = std::min(cell, float(h));
          }
        }
      }
    }
  }
  // Bands of height: what touches the floor gives a dark, tight shadow; what hovers higher
  // adds wider and fainter shade.
  // The wider bands lean a little away from the default light, which stands in front of the
  // model and to its left (towards the back of the model, in the model's own frame).
  struct Band {
    double below, radiusUnits, weight, shiftZ;
  };
  const Band bands[] = {{0.03, 0.07, 0.60, 0.0}, {0.35, 0.26, 0.50, 0.05}, {1e8, 0.62, 0.40, 0.14}};
  std::vector<float> shade(size_t(n) * n, 0.0f);
  for (const Band& band : bands) {
    std::vector<float> mask(size_t(n) * n, 0.0f);
    const int shift = int(std::lround(band.shiftZ / texel));  // +z is up the picture
    for (int y = 0; y < n; ++y) {
      int from = y + shift;
      if (from < 0 || from >= n) continue;
      for (int x = 0; x < n; ++x) {
        mask[size_t(y) * n + x] = height[size_t(from) * n + x] < band.below ? 1.0f : 0.0f;
      }
    }
    blur(mask, n, std::max(1, int(std::lround(band.radiusUnits / texel / 1.7))));
    for (size_t k = 0; k < mask.size(); ++k) shade[k] += float(band.weight * mask[k]);
  }
  std::vector<uint8_t> grey(size_t(n) * n);
  for (size_t k = 0; k < grey.size(); ++k) {
    double v = 1.0 - std::min(0.85, double(shade[k]));
    grey[k] = uint8_t(std::clamp(int(std::lround(255 * v)), 0, 255));
  }
  return grey;
}

}  // namespace boxgen
