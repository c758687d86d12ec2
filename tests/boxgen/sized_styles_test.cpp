// Styles built at a size: the stock size rebuilds the stock model, a given size gives the front
// face and the depth their real proportions, the standard cases keep theirs, sizes taken from
// the cover pictures, and the floor shadow follows the footprint.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "boxgen/dimensions.h"
#include "boxgen/floor_shadow.h"
#include "boxgen/styles.h"

namespace {

using boxgen::Model;
using boxgen::Vec3;

struct Box3 {
  Vec3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  double w() const { return hi.x - lo.x; }
  double h() const { return hi.y - lo.y; }
  double d() const { return hi.z - lo.z; }
};

// The bounds of the vertices of meshes drawn with `material` (every mesh when empty).
Box3 bounds(const Model& model, const std::string& material = {}) {
  Box3 b;
  for (const auto& o : model.objects)
    for (const auto& m : o.meshes) {
      if (!material.empty() && m.material != material) continue;
      for (const auto& v : m.vertices) {
        b.lo = {std::min(b.lo.x, v.p.x), std::min(b.lo.y, v.p.y), std::min(b.lo.z, v.p.z)};
        b.hi = {std::max(b.hi.x, v.p.x), std::max(b.hi.y, v.p.y), std::max(b.hi.z, v.p.z)};
      }
    }
  return b;
}

Model sized(int style, const char* text, boxgen::CoverAspects covers = {}) {
  std::optional<boxgen::Dimensions> d = boxgen::parseDimensions(text);
  EXPECT_TRUE(d) << text;
  std::optional<boxgen::StyleSize> size = d ? boxgen::sizeFor(style, *d, covers) : std::nullopt;
  EXPECT_TRUE(size) << style << " " << text;
  return size ? boxgen::buildStyle(style, *size) : Model{};
}

TEST(SizedStyles, StockSizeRebuildsTheStockModel) {
  for (int style : {3, 4, 5, 6, 7, 8, 16, 17, 18, 19}) {
    EXPECT_EQ(boxgen::encodeA3D(boxgen::buildStyle(style, boxgen::stockSize(style))),
              boxgen::encodeA3D(boxgen::buildStyle(style)))
        << style;
  }
  // A book's stock size is given by its front board; the sum back to the whole width may differ
  // in the last bit.
  for (int style : {1, 2}) {
    Box3 a = bounds(boxgen::buildStyle(style, boxgen::stockSize(style)));
    Box3 b = bounds(boxgen::buildStyle(style));
    EXPECT_NEAR(a.w(), b.w(), 1e-9) << style;
    EXPECT_NEAR(a.h(), b.h(), 1e-9) << style;
    EXPECT_NEAR(a.d(), b.d(), 1e-9) << style;
  }
}

TEST(SizedStyles, FrontFaceAndDepthHaveTheRealProportions) {
  const double spine = 320.0 / 444.0;  // inches
  const struct {
    int style;
    const char* text;
    const char* frontMaterial;
    double aspect;      // front face width / height
    double depthRatio;  // whole depth / height; 0: not checked
  } cases[] = {
      {1, "6x9in,320p", "front", 6.0 / 9.0, spine / 9.0},
      {2, "6x9in,320p", "front", 6.0 / 9.0, spine / 9.0},
      {1, "6x9in,640p", "front", 6.0 / 9.0, 2 * spine / 9.0},
      {3, "190x135x14mm", "front", 190.0 / 135.0, 0},
      {5, "190x135x14mm", "front", 190.0 / 135.0, 14.0 / 135.0},
      {6, "190x135x40mm", "front", 190.0 / 135.0, 40.0 / 135.0},
      {4, "130x190x30mm", "front", 130.0 / 190.0, 30.0 / 190.0},
      {7, "85x55mm", "front", 85.0 / 55.0, 0},
      {8, "54x86mm,r3mm", "front", 54.0 / 86.0, 0},
      {16, "9x19.5in", "front_screen", 9.0 / 19.5, 0},
      {16, "16x9in", "front_screen", 16.0 / 9.0, 0},
      {19, "16x9in", "front", 16.0 / 9.0, 0},
  };
  for (const auto& c : cases) {
    Model model = sized(c.style, c.text);
    Box3 front = bounds(model, c.frontMaterial);
    EXPECT_NEAR(front.w() / front.h() / c.aspect, 1.0, 0.01) << c.style << " " << c.text;
    if (c.depthRatio > 0) {
      Box3 all = bounds(model);
      EXPECT_NEAR(all.d() / all.h() / c.depthRatio, 1.0, 0.01) << c.style << " " << c.text;
    }
  }
}

TEST(SizedStyles, StandardCasesKeepTheirSize) {
  std::optional<boxgen::Dimensions> d = boxgen::parseDimensions("190x135x14mm");
  ASSERT_TRUE(d);
  for (int style : {9, 10, 11, 12, 13, 14, 15, 20}) {
    EXPECT_FALSE(boxgen::sizeFor(style, *d)) << style;
    EXPECT_TRUE(boxgen::buildStyle(style, boxgen::StyleSize{100, 100, 10, 0}).objects.empty());
  }
  // What a family has no use for is left as its stock size: a box's depth on a card.
  EXPECT_DOUBLE_EQ(boxgen::sizeFor(7, *d)->cornerRadius, boxgen::stockSize(7).cornerRadius);
  EXPECT_DOUBLE_EQ(boxgen::sizeFor(1, *boxgen::parseDimensions("6x9in"))->depth,
                   boxgen::stockSize(1).depth);
}

TEST(SizedStyles, SizeFromTheCoverPictures) {
  boxgen::Dimensions fromFront;
  fromFront.fromFront = true;
  // No front picture: the stock model.
  EXPECT_FALSE(boxgen::sizeFor(1, fromFront, {}));
  const struct {
    int style;
    boxgen::CoverAspects covers;
    double depthOverHeight;  // 0: the stock depth
  } cases[] = {
      {1, {0.5, 0.1}, 0.1},    // a book with a spine picture takes its width
      {1, {0.5, 1.0}, 0},      // a square side picture is no spine
      {5, {1.6, 0.3}, 0.3},    // a box's side picture gives its depth
      {5, {1.6, 0}, 0},        // no side picture: the stock depth
      {16, {19.5 / 9, 0}, 0},  // a screenshot
  };
  for (const auto& c : cases) {
    std::optional<boxgen::StyleSize> size = boxgen::sizeFor(c.style, fromFront, c.covers);
    ASSERT_TRUE(size) << c.style;
    const boxgen::StyleSize stock = boxgen::stockSize(c.style);
    EXPECT_DOUBLE_EQ(size->height, stock.height) << c.style;
    EXPECT_DOUBLE_EQ(size->width, stock.height * c.covers.front) << c.style;
    EXPECT_DOUBLE_EQ(size->depth,
                     c.depthOverHeight > 0 ? stock.height * c.depthOverHeight : stock.depth)
        << c.style;
  }
}

// The floor-shadow picture's dark core (where the model stands) spans the model's footprint,
// whatever its size.
TEST(SizedStyles, FloorShadowFollowsTheFootprint) {
  const int n = 256;
  const double half = boxgen::kShadowHalf * boxgen::kShadowScale, texel = 2 * half / n;
  for (const char* text : {"190x135x14mm", "190x135x90mm", "100x135x90mm"}) {
    Model model = sized(5, text);
    std::vector<uint8_t> grey = boxgen::floorShadow(model, n);
    ASSERT_EQ(grey.size(), size_t(n) * n);
    int x0 = n, x1 = -1, y0 = n, y1 = -1;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        if (grey[size_t(y) * n + x] < 128) {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    ASSERT_GE(x1, x0) << text;
    Box3 b = bounds(model);
    // Columns run along +x, rows down the picture along -z.
    EXPECT_NEAR((x1 - x0 + 1) * texel, b.w(), 0.15) << text;
    EXPECT_NEAR((y1 - y0 + 1) * texel, b.d(), 0.15) << text;
  }
}

}  // namespace
