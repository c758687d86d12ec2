// kilnshot --thumbnail: the picture file managers show for a session.
#include <gtest/gtest.h>

#include <filesystem>

#include "kilnshot_fixture.h"

namespace {

using namespace kestrum;
namespace fs = std::filesystem;

class Thumbnail : public KilnshotRun {};

// The session's own shot at the thumbnail's size: the same picture a render at that size gives,
// its covers found beside the session, written as PNG, with nothing printed.
TEST_F(Thumbnail, IsTheSessionsShotFittedIntoTheSize) {
  // The cover is copied beside the session, and the session names it only as "front.webp", so the
  // thumbnail can only show it if relative cover names are taken from the session's folder.
  const fs::path cover = fs::path(KESTRUM_SOURCE_DIR) / "tests/image/conformance/webp_lossy.webp";
  fs::copy_file(cover, dir / "front.webp");
  SessionRecord r = newSessionRecord();  // 800 x 836
  r.CoverPaths[0] = "front.webp";
  const std::string session = save(r, "boxed.ksm");

  // The arguments come as SIZE SESSION OUTPUT; on failure the streamed text shows what kilnshot
  // printed.
  ASSERT_EQ(run({"--thumbnail", "256", session, (dir / "thumb.png").string()}), 0) << printed;
  EXPECT_EQ(printed, "");
  const auto bytes = test::fileBytes(dir / "thumb.png");
  ASSERT_EQ(detectImageFormat(bytes.data(), bytes.size()), ImageFormat::Png);
  const Image thumb = load(dir / "thumb.png");
  // The output is taller than wide (800 x 836), so the height takes the full 256 and the width is
  // scaled: 256 * 800 / 836 = 244.98, rounded to 245.
  EXPECT_EQ(thumb.height, 256);
  EXPECT_EQ(thumb.width, 245);  // 800 / 836 of 256

  // A plain render asked for exactly 245 x 256 must match the thumbnail byte for byte, so the
  // thumbnail is a render at that size and not a shrunk copy of the full picture.
  ASSERT_EQ(run({"--size", "245x256", "-o", (dir / "full.png").string(), session}), 0) << printed;
  const Image full = load(dir / "full.png");
  ASSERT_EQ(full.width, thumb.width);
  EXPECT_EQ(full.pixels, thumb.pixels);
  // The session itself is left as it was.
  SessionRecord again;
  ASSERT_TRUE(readSessionFile(session, &again));
  EXPECT_EQ(again.OutputWidth, 800);
}

TEST_F(Thumbnail, WideOutputsKeepTheirProportions) {
  SessionRecord r = smallSession();
  // A 4:1 output: the width takes the 128 and the height is 128 / 4 = 32.
  r.OutputWidth = 1600;
  r.OutputHeight = 400;
  ASSERT_EQ(run({"--thumbnail", "128", save(r, "wide.ksm"), (dir / "wide.png").string()}), 0)
      << printed;
  const Image thumb = load(dir / "wide.png");
  EXPECT_EQ(thumb.width, 128);
  EXPECT_EQ(thumb.height, 32);
}

TEST_F(Thumbnail, BadRequestsWriteNothingAndSayWhy) {
  const std::string session = save(smallSession(), "small.ksm");
  const std::string out = (dir / "out.png").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Sizes of 0, 2000 and a non-number end with status 2 and "bad size". A missing argument, an
  // absent session file and an output folder that does not exist end with status 1, and the
  // message names the cause.
  const Case cases[] = {
      {{"--thumbnail", "0", session, out}, 2, "bad size"},
      {{"--thumbnail", "2000", session, out}, 2, "bad size"},
      {{"--thumbnail", "big", session, out}, 2, "bad size"},
      {{"--thumbnail", "256", session}, 1, "give SIZE SESSION OUTPUT"},
      {{"--thumbnail", "256", (dir / "absent.ksm").string(), out}, 1, "absent.ksm"},
      {{"--thumbnail", "256", session, (dir / "no/such/folder/out.png").string()},
       1,
       "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    // The same output path is used in every case, so this also shows that no earlier case left a
    // file behind.
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
