// kilnshot's shot options run as a user would: transparent pictures, the floor reflection, the
// series overrides, turntables and the command line's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "kilnshot/kilnshot.h"
#include "persist/session_record.h"
#include "system/system.h"
#include "viewport/viewport.h"

#include "kilnshot_fixture.h"

namespace fs = std::filesystem;
using namespace kestrum;

namespace {

class KilnshotOptions : public KilnshotRun {
 protected:
  // Builds a 64×64 picture whose top half is topRgba and bottom half bottomRgba, then saves it
  // into the fixture folder. EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT
  // macros return void and cannot sit in a function that returns a string, so the path comes back
  // even if the save failed.
  std::string gradientCover(const std::string& name, uint32_t topRgba, uint32_t bottomRgba) {
    Image im = makeImage(64, 64, topRgba);
    Image lower = makeImage(64, 32, bottomRgba);
    // The offset 64 * 32 * 4 is the first byte of row 32 at four bytes per pixel. The 8192 bytes
    // copied from `lower` fill rows 32 to 63 exactly, so rows 0 to 31 keep topRgba.
    std::copy(lower.pixels.begin(), lower.pixels.end(), im.pixels.begin() + 64 * 32 * 4);
    std::string path = (dir / name).string();
    EXPECT_TRUE(saveImage(im, path));
    return path;
  }
};

// How far two pictures of one size are apart: the largest channel difference and the share of
// pixels that differ by more than `tolerance` in any channel, over the pixels `where` picks.
struct Difference {
  // The worst single-channel difference over the picked pixels, from 0 to 255.
  int largest = 0;
  // The fraction of counted pixels whose worst channel exceeds the tolerance; 0 when nothing was
  // counted.
  double share = 0;
  // How many pixels `where` accepted. Callers check it, so that a pick matching nothing cannot
  // pass the bounds vacuously.
  int counted = 0;
};
// `where(x, y)` decides which pixels take part. Only red, green and blue are compared, never
// alpha, so a transparent picture must be flattened before it is compared with an opaque render.
template <typename Pick>
Difference compare(const Image& a, const Image& b, int tolerance, Pick where) {
  Difference d;
  int off = 0;
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  // On a size mismatch the worst possible result comes back (largest 255, share 1), so the
  // caller's bounds fail too, and the pixel loop never indexes past the smaller picture.
  if (a.width != b.width || a.height != b.height) return {255, 1.0, 0};
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!where(x, y)) continue;
      int worst = 0;
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]));
      d.largest = std::max(d.largest, worst);
      // The test is strictly greater. With tolerance 6, a pixel that is off by exactly 6 is not
      // counted in `share`, but it still raises `largest`.
      off += worst > tolerance;
      ++d.counted;
    }
  // Guards the division when `where` rejected every pixel.
  d.share = d.counted ? double(off) / d.counted : 0;
  return d;
}
// With the default tolerance of 0 and every pixel picked, `largest == 0` means the two pictures
// are identical in red, green and blue.
Difference compare(const Image& a, const Image& b, int tolerance = 0) {
  return compare(a, b, tolerance, [](int, int) { return true; });
}

bool greenish(const uint8_t* p) {
  // Green must beat both red and blue by more than 40. For example, (30, 200, 40) passes but a
  // pale (180, 220, 180) does not. The bytes promote to int, so the + 40 cannot wrap.
  return p[1] > p[0] + 40 && p[1] > p[2] + 40;
}
bool blueish(const uint8_t* p) {
  return p[2] > p[0] + 40 && p[2] > p[1] + 40;
}

// The lowest row in column x that is not pure white; -1 for none.
int lowestContent(const Image& im, int x) {
  // Scans upward from the bottom row, so the first pixel that is not white is the lowest one.
  // Alpha is not looked at.
  for (int y = im.height - 1; y >= 0; --y) {
    const uint8_t* p = im.pixel(x, y);
    if (p[0] != 255 || p[1] != 255 || p[2] != 255) return y;
  }
  return -1;
}

}  // namespace

TEST_F(KilnshotOptions, TransparentShotOverWhiteAndBlackMatchesTheOpaqueRenders) {
  SessionRecord r = smallSession();
  r.CoverPaths[0] = gradientCover("cover.png", 0xFF2080E0u, 0xFF10C0F0u);
  Image clear = shot(r, {"--transparent"}, "clear.png");
  Image white = shot(r, {}, "white.png");
  // The first two shots have already been taken with the session's stored background. Only the
  // third render uses Background 1.
  r.Background = 1;
  Image black = shot(r, {}, "black.png");
  ASSERT_TRUE(clear.hasAlpha);

  // The background is fully transparent, the model opaque, its edges and the shadow in between.
  int transparent = 0, opaque = 0, partial = 0;
  // Starting at index 3 with a stride of 4 visits only each pixel's alpha byte.
  for (size_t i = 3; i < clear.pixels.size(); i += 4) {
    transparent += clear.pixels[i] == 0;
    opaque += clear.pixels[i] == 255;
    partial += clear.pixels[i] > 0 && clear.pixels[i] < 255;
  }
  EXPECT_EQ(clear.pixel(0, 0)[3], 0);
  // Checks the alpha counts: more than a third of the pixels fully clear, more than a twentieth
  // fully opaque, and over 100 in between.
  EXPECT_GT(transparent, clear.width * clear.height / 3);
  EXPECT_GT(opaque, clear.width * clear.height / 20);
  EXPECT_GT(partial, 100);

  // Over white: the white render, shadow and anti-aliased edges included.
  Difference onWhite = compare(over(clear, 255), white, 6);
  std::printf("over white: largest %d, share %.5f; ", onWhite.largest, onWhite.share);
  EXPECT_LE(onWhite.largest, 12);
  // A share below 0.002 means fewer than 0.2% of the pixels differ by more than 6 in any channel.
  EXPECT_LT(onWhite.share, 0.002);
  // Over black, where the model is: the black render (no bright fringe at the edges either).
  Difference onBlack = compare(over(clear, 0), black, 6, [&](int x, int y) {
    // Picks only pixels where the black render is opaque and not pure black, that is, the lit
    // model. Background and fully dark pixels would match on black whatever the alpha was.
    return black.pixel(x, y)[3] == 255 &&
           !(black.pixel(x, y)[0] == 0 && black.pixel(x, y)[1] == 0 && black.pixel(x, y)[2] == 0);
  });
  std::printf("over black: largest %d, share %.5f of %d\n", onBlack.largest, onBlack.share,
              onBlack.counted);
  // Without this count, an empty pick would give largest 0 and share 0 and pass trivially.
  EXPECT_GT(onBlack.counted, 1000);
  EXPECT_LE(onBlack.largest, 8);
  EXPECT_LT(onBlack.share, 0.01);
}

TEST_F(KilnshotOptions, ReflectionMirrorsTheFrontCoverBelowTheModel) {
  SessionRecord r = smallSession();
  // With shadows off, the lowest non-white pixel in the centre column belongs to the model, not to
  // a shadow on the floor.
  r.Shadows = 0;
  r.OutputWidth = 200;
  r.OutputHeight = 300;
  r.CoverPaths[0] = gradientCover("gb.png", 0xFF00FF00u, 0xFFFF0000u);  // green over blue
  const std::vector<std::string> view = {"--camera", "middle center"};
  Image plain = shot(r, view, "plain.png");
  Image mirrored = shot(r, {"--camera", "middle center", "--reflection", "1"}, "mirror.png");
  Image none = shot(r, {"--camera", "middle center", "--reflection", "0"}, "none.png");
  // Reflection level 0 must give exactly the same picture as passing no reflection option.
  EXPECT_EQ(compare(none, plain).largest, 0);

  const int x = plain.width / 2;
  int bottom = lowestContent(plain, x);
  ASSERT_GT(bottom, 0);
  ASSERT_LT(bottom, plain.height - 20);
  // On the model: green above blue.
  int modelGreen = -1, modelBlue = -1;
  // Records the first green row and the first blue row from the top down to the model's lowest
  // row. The cover's green-over-blue gradient shows as modelBlue > modelGreen.
  for (int y = 0; y <= bottom; ++y) {
    if (modelGreen < 0 && greenish(plain.pixel(x, y))) modelGreen = y;
    if (modelBlue < 0 && blueish(plain.pixel(x, y))) modelBlue = y;
  }
  ASSERT_GE(modelGreen, 0);
  ASSERT_GT(modelBlue, modelGreen);
  // Below it, in the mirror image: blue first, then green.
  int mirrorGreen = -1, mirrorBlue = -1;
  // Scanning starts just below the plain render's lowest model row, so anything found here is
  // mirror image, not model.
  for (int y = bottom + 1; y < mirrored.height; ++y) {
    if (mirrorGreen < 0 && greenish(mirrored.pixel(x, y))) mirrorGreen = y;
    if (mirrorBlue < 0 && blueish(mirrored.pixel(x, y))) mirrorBlue = y;
  }
  // mirrorBlue stays -1 when no blue row turns up, and -1 never exceeds `bottom`, so a missing
  // reflection fails here.
  ASSERT_GT(mirrorBlue, bottom) << "no reflection below row " << bottom;
  EXPECT_GT(mirrorGreen, mirrorBlue);
  // The plain picture has nothing there.
  EXPECT_EQ(lowestContent(plain, x), bottom);
  // It fades: deep below the floor line it is fainter than just below it.
  const uint8_t* near = mirrored.pixel(x, mirrorBlue + 2);
  const uint8_t* far = mirrored.pixel(x, mirrorGreen + 2);
  // A strong blue pixel has low red and green, while a pale green one fading toward white has high
  // red and blue. For example, near (20, 30, 230) gives 50 and far (200, 240, 210) gives 410, so
  // the inequality holds only if the deeper part is washed out.
  EXPECT_LT(near[0] + near[1], far[0] + far[2]);  // near: strong blue; far: pale green

  // On black and transparent backgrounds the mirror image shows too.
  r.Background = 1;
  Image onBlack = shot(r, {"--camera", "middle center", "--reflection", "1"}, "black.png");
  // Only the background changed, so the geometry is the same and the row found in the white render
  // still lands on the blue part of the mirror image.
  EXPECT_TRUE(blueish(onBlack.pixel(x, mirrorBlue + 2)));
  // Background is reset before the transparent shot.
  r.Background = 0;
  Image clear =
      shot(r, {"--camera", "middle center", "--reflection", "0.5", "--transparent"}, "clear.png");
  // At level 0.5 the reflection is partly covered: its alpha lies strictly between 0 and 255,
  // while the bottom row stays fully clear.
  EXPECT_GT(clear.pixel(x, mirrorBlue + 2)[3], 0);
  EXPECT_LT(clear.pixel(x, mirrorBlue + 2)[3], 255);
  EXPECT_EQ(clear.pixel(x, clear.height - 1)[3], 0);
}

// Each override's picture must match, pixel for pixel, a render of the session edited by hand the
// same way. It must also differ from the unchanged render in over 2% of pixels by more than 8,
// which shows the override had an effect.
TEST_F(KilnshotOptions, EachOverrideActsAsTheSessionChangedTheSameWay) {
  const std::string red = (dir / "red.png").string();
  ASSERT_TRUE(saveImage(makeImage(64, 64, 0xFF0000FFu), red));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // A plain function pointer only accepts captureless lambdas, so the cover path reaches
    // `change` as an argument instead of being captured.
    void (*change)(SessionRecord&, const std::string&);
  } cases[] = {
      {"style", {"--style", "20"}, [](SessionRecord& r, const std::string&) { r.Style = 20; }},
      {"camera by name",
       {"--camera", "top-left"},
       [](SessionRecord& r, const std::string&) {
         // The name "top-left" maps to preset index 1, which the cameraPresetFromText checks at
         // the end confirm.
         r.PivotRotationX = CameraPresetTable[1].X;
         r.PivotRotationY = CameraPresetTable[1].Y;
       }},
      {"camera by index",
       {"--camera", "9"},
       [](SessionRecord& r, const std::string&) {
         r.PivotRotationX = CameraPresetTable[9].X;
         r.PivotRotationY = CameraPresetTable[9].Y;
       }},
      {"cover",
       {"--cover", "FRONT=" + red},
       [](SessionRecord& r, const std::string& path) { r.CoverPaths[0] = path; }},
  };
  SessionRecord base = smallSession();
  // The yaw of 25 and the zoom of -6 differ from what a preset sets, so both camera cases must
  // change the picture.
  base.PivotRotationY = 25;
  base.CameraZ = -6.0f;  // a stored zoom that a preset puts back home
  Image plain = shot(base, {}, "plain.png");
  for (const auto& c : cases) {
    Image overridden = shot(base, c.args, "override.png");
    SessionRecord changed = base;
    c.change(changed, red);
    // A camera override also puts CameraZ back to -5, so the hand-edited session does the same.
    // The style and cover cases keep -6.
    if (c.args[0] == "--camera") changed.CameraZ = -5.0f;
    Image expected = shot(changed, {}, "expected.png");
    EXPECT_EQ(compare(overridden, expected).largest, 0) << c.name;
    EXPECT_GT(compare(overridden, plain, 8).share, 0.02) << c.name;
  }
  // The red cover shows on the front face.
  base.CoverPaths[0].clear();
  base.PivotRotationY = 0;
  base.CameraZ = -5.0f;
  Image covered = shot(base, {"--cover", "front=" + red}, "red.png");
  const uint8_t* p = covered.pixel(covered.width * 47 / 100, covered.height / 2);
  EXPECT_GT(p[0], 100);
  // Green must be less than a third of red at the front-face sample.
  EXPECT_LT(p[1], p[0] / 3);
  // Camera names are found however they are written.
  for (const char* name : {"Top Left", "top-left", "TOP_LEFT", "topleft", "1"})
    EXPECT_EQ(cameraPresetFromText(name), 1) << name;
  EXPECT_EQ(cameraPresetFromText("middle center"), 5);
  EXPECT_EQ(cameraPresetFromText("default"), 0);
  // Numbers outside 0 to 9, partial names and the empty string all give -1.
  for (const char* name : {"", "10", "left", "top-lef", "-1"})
    EXPECT_EQ(cameraPresetFromText(name), -1) << name;
}

TEST_F(KilnshotOptions, FormatWinsOverTheNameAndAdjustsTheEnding) {
  SessionRecord r = smallSession();
  r.OutputPath = (dir / "stored.png").string();
  std::string session = save(r, "s.ksm");
  struct Case {
    std::vector<std::string> args;
    const char* file;
    ImageFormat format;
  } cases[] = {
      {{"--format", "jpg", "-o", (dir / "named.png").string()}, "named.png", ImageFormat::Jpeg},
      {{"--format", "BMP", "-o", (dir / "named.jpg").string()}, "named.jpg", ImageFormat::Bmp},
      {{"--format", "jpeg"}, "stored.jpg", ImageFormat::Jpeg},
      {{"--format", "bmp"}, "stored.bmp", ImageFormat::Bmp},
      {{"--format", "png", "--transparent"}, "stored.png", ImageFormat::Png},
  };
  for (const auto& c : cases) {
    // Removing the expected file first means a leftover from an earlier case cannot satisfy the
    // check.
    fs::remove(dir / c.file);
    std::vector<std::string> args = c.args;
    args.push_back(session);
    ASSERT_EQ(run(args), 0) << c.file << ": " << printed;
    auto bytes = sys::readFile((dir / c.file).string());
    ASSERT_TRUE(bytes) << c.file;
    // The format is read from the written bytes, not inferred from the file name.
    EXPECT_EQ(detectImageFormat(bytes->data(), bytes->size()), c.format) << c.file;
  }
  EXPECT_FALSE(fs::exists(dir / "stored.jpg.png"));
}

TEST_F(KilnshotOptions, TurntableWritesNumberedFramesThatTurnFromTheStoredView) {
  SessionRecord r = smallSession();
  r.OutputWidth = 120;
  r.OutputHeight = 90;
  Image plain = shot(r, {}, "spin.png");
  // Removes any file the shot above left under this name, so the later absence check shows the
  // turntable run does not write it.
  fs::remove(dir / "spin.png");
  std::string session = save(r, "spin.ksm");
  // With -o spin.png and 4 frames, the run must write spin_001.png to spin_004.png with
  // three-digit numbers, and nothing else.
  ASSERT_EQ(run({"--turntable", "4", "-o", (dir / "spin.png").string(), session}), 0) << printed;
  std::vector<Image> frames;
  for (const char* name : {"spin_001.png", "spin_002.png", "spin_003.png", "spin_004.png"}) {
    frames.push_back(load(dir / name));
    EXPECT_EQ(frames.back().width, 120) << name;
    EXPECT_EQ(frames.back().height, 90) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "spin_005.png"));
  EXPECT_FALSE(fs::exists(dir / "spin.png"));
  // Frame 1 is the stored view itself.
  EXPECT_EQ(compare(frames[0], plain).largest, 0);
  for (int i = 1; i < 4; ++i) EXPECT_GT(compare(frames[i], frames[0], 8).share, 0.02) << i;
  // A full turn later it is the plain picture again, and the next session starts unturned.
  SessionRecord other = r;
  other.Style = 9;
  std::string second = save(other, "second.ksm");
  // Without -o, frame names follow each session file's name: spin.ksm gives spin_001.bmp and
  // second.ksm gives second_001.bmp.
  ASSERT_EQ(run({"--turntable", "3", "--format", "bmp", session, second}), 0) << printed;
  Image again = load(dir / "spin_001.bmp");
  EXPECT_EQ(compare(again, plain).largest, 0);
  Image secondPlain = shot(other, {"--format", "bmp"}, "second_plain.bmp");
  // The second session's first frame equals its own unturned render, so the turn reached in the
  // first session does not carry over.
  EXPECT_EQ(compare(load(dir / "second_001.bmp"), secondPlain).largest, 0);
  EXPECT_TRUE(fs::exists(dir / "second_003.bmp"));
  EXPECT_FALSE(fs::exists(dir / "second_004.bmp"));
}

// Every bad option value must end the run with status 2, print a message containing the case's
// text, and leave out.png unwritten.
TEST_F(KilnshotOptions, BadValuesAreRefusedWithStatusTwoAndNothingIsWritten) {
  SessionRecord r = smallSession();
  r.OutputPath = (dir / "out.png").string();
  std::string session = save(r, "s.ksm");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--style", "0"}, "--style: bad style \"0\": give a number from 1 to 20"},
      {{"--style", "21"}, "from 1 to 20"},
      {{"--style", "3x"}, "--style"},
      {{"--camera", "sideways"}, "--camera: unknown preset \"sideways\""},
      {{"--camera", "10"}, "Bottom Right"},
      {{"--cover", "front"}, "--cover: bad value"},
      {{"--cover", "spine=a.png"}, "front, back, left, right, top or bottom"},
      {{"--cover", "front=/nonexistent/a.png"}, "--cover: no picture file"},
      {{"--format", "gif"}, "--format: unknown format \"gif\": give png, jpg or bmp"},
      {{"--reflection", "1.5"}, "--reflection: bad level"},
      {{"--reflection", "nan"}, "from 0 to 1"},
      {{"--turntable", "0"}, "--turntable: bad frame count"},
      {{"--turntable", "3601"}, "from 1 to 3600"},
      {{"--transparent", "--format", "jpg"}, "JPEG pictures have no transparency"},
      {{"--transparent", "-o", (dir / "x.jpg").string()}, "no transparency"},
      {{"--look", "glossy"}, "--look: unknown look \"glossy\": give studio or classic"},
      {{"--shiny"}, "unknown option --shiny"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(session);
    EXPECT_EQ(run(args), 2) << c.message;
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(dir / "out.png")) << c.message;
  }
  // An option as the final argument, with no value after it, is refused.
  EXPECT_EQ(run({session, "--turntable"}), 2);
  EXPECT_NE(printed.find("--turntable needs a value"), std::string::npos) << printed;
  // A stored JPEG name with --transparent: that session is refused, the others go on.
  r.OutputPath = (dir / "stored.jpg").string();
  std::string jpeg = save(r, "jpeg.ksm");
  // Here the status is 1, the per-session failure seen in the batch tests, not 2: the command line
  // itself is valid, the clash comes from the stored name, and the next session still writes
  // out.png.
  EXPECT_EQ(run({"--transparent", jpeg, session}), 1);
  EXPECT_NE(printed.find("no transparency"), std::string::npos) << printed;
  EXPECT_FALSE(fs::exists(dir / "stored.jpg"));
  EXPECT_TRUE(fs::exists(dir / "out.png"));
}

// Queues five pictures, the third aimed into a folder that does not exist. Each callback must fire
// once, in the order the pictures were added, and finish() must return exactly one failure, naming
// that path.
TEST(ShotWriter, WritesInOrderAndReportsFailures) {
  const fs::path dir = test::freshTestFolder();
  std::vector<std::string> done;
  std::vector<std::string> failures;
  {
    ShotWriter writer(1);
    for (int i = 0; i < 5; ++i) {
      // The width 16 + i makes each picture distinct, so p4.png having width 20 shows the fifth
      // picture went to its own path.
      std::string path = (dir / ("p" + std::to_string(i) + ".png")).string();
      if (i == 2) path = (dir / "missing" / "p2.png").string();
      writer.add(
          makeImage(16 + i, 8, 0xFF00FF00u), path, ImageFormat::Png,
          [&done, path](bool ok, const std::string&) { done.push_back((ok ? "+" : "-") + path); });
    }
    // The enclosing block ends the writer's lifetime before `done` is inspected.
    failures = writer.finish();
  }
  ASSERT_EQ(done.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_NE(done[i].find("p" + std::to_string(i)), std::string::npos);
  EXPECT_EQ(done[2][0], '-');
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("missing"), std::string::npos);
  auto four = loadImage((dir / "p4.png").string());
  ASSERT_TRUE(four);
  EXPECT_EQ(four->width, 20);
}

TEST(Compositing, OverKeepsStraightAlphaAndCoverage) {
  Image bottom = makeImage(1, 1, 0x80000000u);  // black at half coverage
  Image top = makeImage(1, 1, 0x800000FFu);     // red at half coverage
  compositeOver(bottom, top);
  const uint8_t* p = bottom.pixel(0, 0);
  // Straight-alpha "over": the result alpha is 0.5 + 0.5 × (1 − 0.5) = 0.75, which is about 191,
  // within 1 of 192.
  EXPECT_NEAR(p[3], 192, 1);          // 1 - (1 - .5)(1 - .5)
  // Colour = (255 × 0.5 + 0 × 0.5 × 0.5) / 0.75 = 170 = 255 × 2 / 3. The colour is not left
  // multiplied by alpha.
  EXPECT_NEAR(p[0], 255 * 2 / 3, 2);  // red's share of the colour
  EXPECT_EQ(p[1], 0);
  Image clear = makeImage(1, 1, 0x00000000u);
  Image solid = makeImage(1, 1, 0xFF336699u);
  compositeOver(clear, solid);
  // Compositing an opaque pixel over a fully clear one must give exactly the top pixel's bytes.
  EXPECT_EQ(std::vector<uint8_t>(clear.pixels), std::vector<uint8_t>(solid.pixels));
}
