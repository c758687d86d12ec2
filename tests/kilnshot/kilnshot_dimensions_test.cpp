// Products at their real size, rendered by kilnshot as a user would: the front face straight on
// has the front picture's proportions, a circle on the cover stays round, and a session without
// dimensions renders exactly as the stock model files do.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "image/image.h"
#include "persist/session_record.h"

#include "kilnshot_fixture.h"

using namespace kestrum;

namespace {

constexpr uint32_t kRed = 0xff0000ffu;  // makeImage takes 0xAABBGGRR
constexpr uint32_t kWhite = 0xffffffffu;

struct Extent {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  double width() const { return x1 - x0 + 1; }
  double height() const { return y1 - y0 + 1; }
  bool empty() const { return x1 < x0; }
};

Extent extentOf(const Image& im, const std::function<bool(const uint8_t*)>& pick) {
  Extent e;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      if (pick(im.pixel(x, y))) {
        e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x);
        e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
      }
  return e;
}

bool reddish(const uint8_t* p) {
  return p[0] > 60 && p[0] > 2 * p[1] + 20 && p[0] > 2 * p[2] + 20;
}
bool dark(const uint8_t* p) {
  return p[0] < 90 && p[1] < 90 && p[2] < 90;
}

bool samePixels(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

class KilnshotDimensions : public KilnshotRun {
 protected:
  // A session seen straight on (the camera level with the front face), without anti-aliasing.
  SessionRecord straightOn(int style) {
    SessionRecord r = smallSession();
    r.OutputWidth = 480;
    r.OutputHeight = 500;
    r.AntiAlias = 0;
    r.Style = style;
    return r;
  }
  Image shot(const SessionRecord& r, std::vector<std::string> args, const std::string& name) {
    std::string session = save(r, name + ".ksm");
    args.insert(args.end(), {"--camera", "bottom center", "-o", (dir / name).string(), session});
    EXPECT_EQ(run(args), 0) << name << ": " << printed;
    return load(dir / name);
  }
  std::string picture(const Image& im, const std::string& name) {
    std::string path = (dir / name).string();
    EXPECT_TRUE(saveImage(im, path));
    return path;
  }
  // White with a black disc in the middle, its diameter 2/3 of the shorter side.
  std::string circle(int w, int h, const std::string& name) {
    Image im = makeImage(w, h, kWhite);
    const double r = std::min(w, h) / 3.0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
        if (dx * dx + dy * dy <= r * r) std::fill_n(im.pixel(x, y), 3, uint8_t(0));
      }
    return picture(im, name);
  }
};

TEST_F(KilnshotDimensions, FrontFaceStraightOnHasThePicturesAspect) {
  const struct {
    int style;
    const char* dimensions;
    int pictureWidth, pictureHeight;
  } cases[] = {
      {1, "6x9in,320p", 200, 300},    // a book 6 x 9 in, as the picture is
      {1, "from-front", 330, 440},    // a book 3:4 from its picture
      {2, "from-front", 300, 300},    // a square book
      {5, "190x135x14mm", 380, 270},  // a game box
      {3, "from-front", 400, 250},    // the curved box, wide
      {7, "from-front", 340, 220},    // a card
      {16, "from-front", 320, 180},   // a 16:9 screenshot
      {16, "from-front", 120, 260},   // a 9:19.5 phone screenshot
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + " " + c.dimensions);
    SessionRecord r = straightOn(c.style);
    r.Shadows = 0;
    r.CoverPaths[0] =
        picture(makeImage(c.pictureWidth, c.pictureHeight, kRed),
                "front" + std::to_string(c.style) + "_" + std::to_string(c.pictureWidth) + ".png");
    Image im = shot(r, {"--dimensions", c.dimensions}, "front.png");
    Extent front = extentOf(im, reddish);
    ASSERT_FALSE(front.empty());
    const double expected = double(c.pictureWidth) / c.pictureHeight;
    EXPECT_NEAR(front.width() / front.height() / expected, 1.0, 0.01)
        << front.width() << " x " << front.height();
  }
}

TEST_F(KilnshotDimensions, CircleOnTheCoverStaysRound) {
  SessionRecord r = straightOn(16);
  r.Shadows = 0;
  r.CoverPaths[0] = circle(320, 180, "circle.png");
  Image sized = shot(r, {"--dimensions", "from-front"}, "round.png");
  Extent disc = extentOf(sized, dark);
  ASSERT_FALSE(disc.empty());
  EXPECT_NEAR(disc.width() / disc.height(), 1.0, 0.02) << disc.width() << " x " << disc.height();
  // The stock 4:3 screenshot squeezes the 16:9 picture: the circle comes out as an oval.
  Image stock = shot(r, {}, "oval.png");
  Extent oval = extentOf(stock, dark);
  ASSERT_FALSE(oval.empty());
  EXPECT_NEAR(oval.width() / oval.height(), (4.0 / 3.0) / (16.0 / 9.0), 0.03);
}

TEST_F(KilnshotDimensions, WithoutDimensionsTheStockModelRendersUnchanged) {
  SessionRecord r = straightOn(1);
  const Image stock = shot(r, {}, "stock.png");
  // A session that had dimensions, rendered with --dimensions none.
  SessionRecord had = r;
  had.Entries.set(kDimensionsEntry, "6x9in,320p");
  const Image sized = shot(had, {}, "sized.png");
  EXPECT_FALSE(samePixels(stock, sized)) << "the dimensions changed nothing";
  EXPECT_TRUE(samePixels(stock, shot(had, {"--dimensions", "none"}, "none.png")));
  // The standard cases keep their model whatever the dimensions say.
  SessionRecord jewel = straightOn(13);
  EXPECT_TRUE(samePixels(shot(jewel, {}, "jewel.png"),
                         shot(jewel, {"--dimensions", "190x135x14mm"}, "jewel_sized.png")));
  // A box built at run time at its stock size is the stock model file, shadow and all.
  SessionRecord box = straightOn(5);
  box.Shadows = 1;
  EXPECT_TRUE(samePixels(shot(box, {}, "box.png"),
                         shot(box, {"--dimensions", "190x236x80mm"}, "box_stock_size.png")));
}

TEST_F(KilnshotDimensions, BadDimensionsAreRefusedWithTheReason) {
  SessionRecord r = smallSession();
  std::string session = save(r, "job.ksm");
  EXPECT_EQ(run({"--dimensions", "6x9", "-o", (dir / "x.png").string(), session}), 2);
  EXPECT_NE(printed.find("--dimensions: no unit"), std::string::npos) << printed;
  // A session file whose entry does not parse renders nothing and says why.
  r.Entries.set(kDimensionsEntry, "6x9in,blue");
  session = save(r, "bad.ksm");
  EXPECT_EQ(run({"-o", (dir / "bad.png").string(), session}), 1);
  EXPECT_NE(printed.find("dimensions: unknown part \"blue\""), std::string::npos) << printed;
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.png"));
}

}  // namespace
