// The studio look, run through kilnshot as a user would: sessions without the look entry draw
// exactly as before; the studio light, shadow, floor and materials show in the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "image/image.h"
#include "persist/session_record.h"

#include "kilnshot_fixture.h"

using namespace kestrum;

namespace {

constexpr uint32_t kCoverBlue = 0xFFC05030u;  // #3050C0

class StudioLook : public KilnshotRun {
 protected:
  // A small session of style `style` with every cover slot a plain blue picture.
  SessionRecord blueSession(int style) {
    SessionRecord r = smallSession();
    r.Style = style;
    r.AntiAlias = 0;
    std::string cover = (dir / "blue.png").string();
    EXPECT_TRUE(saveImage(makeImage(64, 64, kCoverBlue), cover));
    for (auto& path : r.CoverPaths) path = cover;
    r.Entries.set(kLookEntry, kLookStudio);
    return r;
  }
};

double luminance(const uint8_t* p) {
  return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
}
// The model's blue faces: blue well above red and green.
bool modelPixel(const uint8_t* p) {
  return p[2] > p[0] + 30 && p[2] > p[1] + 20;
}
// The floor: neutral grey or white.
bool floorPixel(const uint8_t* p) {
  return std::abs(p[0] - p[1]) <= 3 && std::abs(p[1] - p[2]) <= 3;
}

// Where the floor is darkened (below 250), as the mean column and row of those pixels.
struct Spot {
  double x = 0, y = 0;
  int count = 0;
};
Spot floorShadow(const Image& im) {
  Spot s;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const uint8_t* p = im.pixel(x, y);
      if (!floorPixel(p) || p[0] >= 250) continue;
      s.x += x;
      s.y += y;
      ++s.count;
    }
  if (s.count) {
    s.x /= s.count;
    s.y /= s.count;
  }
  return s;
}

}  // namespace

TEST_F(StudioLook, SessionsWithoutTheEntryDrawAsBeforeTheStudioLookExisted) {
  // The pictures in classic_baseline were drawn by kilnshot built from the commit before the
  // studio look (new sessions at 160 x 167 without anti-aliasing: style 3 and 10 on white, 14 on
  // black, and style 3 with --transparent).
  struct Case {
    int style, background;
    bool transparent;
    const char* file;
  } cases[] = {
      {3, 0, false, "s3_bg0.png"},
      {10, 0, false, "s10_bg0.png"},
      {14, 1, false, "s14_bg1.png"},
      {3, 0, true, "s3_bg0_transparent.png"},
  };
  for (const Case& c : cases) {
    SessionRecord r = newSessionRecord();
    r.OutputWidth = 160;
    r.OutputHeight = 167;
    r.AntiAlias = 0;
    r.Style = c.style;
    r.Background = c.background;
    std::vector<std::string> extra;
    if (c.transparent) extra.push_back("--transparent");
    Image expected = load(std::string(KESTRUM_CLASSIC_BASELINE) + "/" + c.file);
    Image plain = shot(r, extra, std::string("plain_") + c.file);
    EXPECT_EQ(plain.pixels, expected.pixels) << c.file;
    // Naming the classic look changes nothing; the studio look does change the picture.
    r.Entries.set(kLookEntry, kLookClassic);
    EXPECT_EQ(shot(r, extra, std::string("named_") + c.file).pixels, expected.pixels) << c.file;
    std::vector<std::string> studio = extra;
    studio.insert(studio.end(), {"--look", "studio"});
    EXPECT_NE(shot(r, studio, std::string("studio_") + c.file).pixels, expected.pixels) << c.file;
    r.Entries.set(kLookEntry, kLookStudio);
    std::vector<std::string> classic = extra;
    classic.insert(classic.end(), {"--look", "classic"});
    EXPECT_EQ(shot(r, classic, std::string("override_") + c.file).pixels, expected.pixels)
        << c.file;
  }
}

TEST_F(StudioLook, TheShadowMovesWithTheLightAngle) {
  SessionRecord r = blueSession(5);
  Spot before = floorShadow(shot(r, {}, "angle0.png"));
  r.LightAngle = 90;
  Spot after = floorShadow(shot(r, {}, "angle90.png"));
  ASSERT_GT(before.count, 200);
  ASSERT_GT(after.count, 200);
  const double moved = std::hypot(after.x - before.x, after.y - before.y);
  std::printf("shadow centre moved %.1f pixels\n", moved);
  EXPECT_GT(moved, r.OutputWidth * 0.08);
}

TEST_F(StudioLook, TheFloorIsDarkerNextToTheBaseThanAModelWidthAway) {
  SessionRecord r = blueSession(5);
  Image im = shot(r, {}, "contact.png");
  // The model's extent, and the lowest model pixel in its middle column.
  int left = im.width, right = -1;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      if (modelPixel(im.pixel(x, y))) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_LT(left, right);
  const int middle = (left + right) / 2, width = right - left + 1;
  int base = -1;
  for (int y = 0; y < im.height; ++y)
    if (modelPixel(im.pixel(middle, y))) base = y;
  ASSERT_GT(base, 0);
  ASSERT_LT(base + 3, im.height);
  // Just below the base, in front of the model (the key light's shadow falls behind it), and
  // the same row a model-width to the left.
  const uint8_t* near = im.pixel(middle, base + 3);
  const int farX = std::max(0, middle - width);
  const uint8_t* far = im.pixel(farX, base + 3);
  std::printf("floor next to the base %d, a model-width away %d\n", near[0], far[0]);
  EXPECT_TRUE(floorPixel(near));
  EXPECT_LT(luminance(near) + 10, luminance(far));
  // Outside the shadow the white background stays pure white.
  EXPECT_EQ(far[0], 255);
  EXPECT_EQ(far[1], 255);
  EXPECT_EQ(far[2], 255);
}

TEST_F(StudioLook, NoFaceFallsBelowHalfItsColoursBrightness) {
  // Every slot blue: front, side and top faces are all the same colour, differently lit.
  SessionRecord r = blueSession(5);
  const uint8_t blue[4] = {0x30, 0x50, 0xC0, 0xFF};
  const double own = luminance(blue);
  for (bool studio : {true, false}) {
    if (!studio) r.Entries.erase(kLookEntry);
    Image im = shot(r, {}, studio ? "studio.png" : "classic.png");
    std::vector<double> levels;
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x)
        if (modelPixel(im.pixel(x, y))) levels.push_back(luminance(im.pixel(x, y)) / own);
    ASSERT_GT(levels.size(), 2000u);
    std::sort(levels.begin(), levels.end());
    // The darkest and brightest 2% (edges, highlights) aside.
    const double darkest = levels[levels.size() / 50];
    const double brightest = levels[levels.size() - 1 - levels.size() / 50];
    std::printf("%s: faces from %.2f to %.2f of the colour's brightness\n",
                studio ? "studio" : "classic", darkest, brightest);
    if (studio) {
      EXPECT_GE(darkest, 0.5);
      // The top face under the overhead soft box, with the coated board's sheen, is the brightest.
      EXPECT_LE(brightest, 1.6);
    } else {
      // The classic light leaves the far side at about a third: the reason for the studio look.
      EXPECT_LT(darkest, 0.5);
    }
  }
}

TEST_F(StudioLook, TransparentShotOverWhiteMatchesTheWhiteRender) {
  SessionRecord r = blueSession(10);
  r.AntiAlias = 1;
  Image clear = shot(r, {"--transparent"}, "clear.png");
  Image white = shot(r, {}, "white.png");
  ASSERT_TRUE(clear.hasAlpha);
  int partial = 0, largest = 0, off = 0;
  for (size_t i = 3; i < clear.pixels.size(); i += 4) {
    partial += clear.pixels[i] > 0 && clear.pixels[i] < 255;
  }
  Image laid = over(clear, 255);
  for (size_t i = 0; i < laid.pixels.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(laid.pixels[i + c] - white.pixels[i + c]));
    largest = std::max(largest, worst);
    off += worst > 6;
  }
  std::printf("over white: largest %d, %d pixels off by more than 6\n", largest, off);
  // The shadow is there as partial transparency, and the corner is clear.
  EXPECT_GT(partial, 1000);
  EXPECT_EQ(clear.pixel(0, 0)[3], 0);
  EXPECT_LE(largest, 12);
  EXPECT_LT(off, clear.width * clear.height / 500);
}
