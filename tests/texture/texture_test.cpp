/*
 * Tests PrepareTexture, which loads a picture as a texture and, when its size is not kept, resizes
 * it through scratch copies under the profile folder; they also test how those copies are named
 * and the progress window it drives. The fixture resets the engine and App, makes a scratch folder
 * with profile, a and b subfolders, and installs FakeHost to record every window call. Tests then
 * check the handle, the texture's name and size, that the profile folder is left empty, and the
 * recorded window calls. The window's counter and text live in App and outlive each window, so
 * their order across open, update and close matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <ostream>

#include "engine/engine.h"
#include "image/image.h"
#include "state/app_state.h"
#include "system/system.h"
#include "texture/texture.h"
#include "engine_queries.h"
#include "file_bytes.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;
using namespace kestrum;

// Counts the program's requests to flush files to disk: these definitions take the place of the
// C library's for this test program, and pass each call on to it.
namespace {
// Set to zero by a test just before the work it measures; atomic so a flush from any thread is
// counted.
std::atomic<int> g_flushes{0};
}  // namespace
// Counts the call, then forwards it to the next definition in lookup order, found once through
// dlsym and kept in a static.
extern "C" int fsync(int fd) {
  ++g_flushes;
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}
// Counted as well, so a write that flushes by either call shows up in g_flushes.
extern "C" int fdatasync(int fd) {
  ++g_flushes;
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  return real(fd);
}

namespace {

// Records what the progress window is asked to show.
struct FakeHost : ProgressWindowHost {
  // Lets a test make open fail; the attempt is still counted in opens.
  bool openSucceeds = true;
  bool isOpen = false;
  int opens = 0, closes = 0;
  std::string title, label;
  // -1 means the window never set this value.
  int maximum = -1, value = -1;
  std::vector<int> values;          // every position set while open
  std::vector<std::string> labels;  // every label set while open

  // The title is recorded only when the open succeeds, so a failed open leaves it unchanged.
  bool open(const std::string& t) override {
    ++opens;
    if (!openSucceeds) return false;
    isOpen = true;
    title = t;
    return true;
  }
  void setMaximum(int m) override { maximum = m; }
  // The first entry is the 0 shown when the window opens; tests skip it before comparing.
  void setValue(int v) override {
    value = v;
    values.push_back(v);
  }
  void setText(const std::string& t) override {
    label = t;
    labels.push_back(t);
  }
  // Raising the window records nothing.
  void raise(bool) override {}
  void close() override {
    ++closes;
    isOpen = false;
  }
};

class TextureTest : public testing::Test {
 protected:
  // The engine is reset first so no texture from an earlier test can answer PrepareTexture, and
  // OptimizeTextures is set to 1 so resizing is on. ProfileFolder needs its trailing slash because
  // the copy paths are the folder and the name joined without a separator.
  void SetUp() override {
    iInitEngine();
    App = AppState{};
    App.OptimizeTextures = 1;
    dir_ = test::freshTestFolder();
    fs::create_directories(dir_ / "profile");
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    App.ProfileFolder = (dir_ / "profile").string() + "/";
    setProgressWindowHost(&host_);
  }
  // The host is detached so that no later test, including StderrProgressHost below, reaches this
  // fixture's FakeHost.
  void TearDown() override {
    CloseProgressWindow();
    setProgressWindowHost(nullptr);
  }

  // Writes a picture of the given size; the format follows the name's ending.
  std::string picture(const std::string& name, int width, int height, uint32_t rgba = 0xff2050a0u) {
    std::string path = (dir_ / name).string();
    SaveOptions options;
    options.pngLevel = 1;
    // EXPECT rather than ASSERT, since ASSERT cannot return from a function that returns a value;
    // a failed write is still reported.
    EXPECT_TRUE(saveImage(makeImage(width, height, rgba), path, options)) << path;
    return path;
  }

  // The tests expect this to be empty after PrepareTexture, which shows both scratch copies were
  // deleted.
  std::vector<std::string> profileFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_ / "profile"))
      files.push_back(entry.path().filename().string());
    return files;
  }

  fs::path dir_;
  FakeHost host_;
};

struct SizeCase {
  const char* label;
  int width, height;
  // Taken from the larger side: 641x100 gives 1024, 100x2049 gives 4096.
  int side;   // the texture's side afterwards
  bool kept;  // used as loaded: no window, no resize
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.label;
}

class SizeTest : public TextureTest, public testing::WithParamInterface<SizeCase> {};

// A resized texture is named after the resized copy, replaces the one first loaded under the
// source path, and leaves the window open with the bar at 10, one step of ten past the 0 shown on
// opening.
TEST_P(SizeTest, ResamplesToThePowerOfTwoSquareOfTheTable) {
  const SizeCase& c = GetParam();
  std::string path = picture(std::string(c.label) + ".png", c.width, c.height);
  EngineHandle texture = PrepareTexture(path);
  ASSERT_GT(texture, 0) << iLastLoadError();
  const test::PixelSize size = test::originalSizeOf(texture);
  if (c.kept) {
    EXPECT_EQ(size, (test::PixelSize{c.width, c.height}));
    EXPECT_EQ(iTextureName(texture), path);
    EXPECT_EQ(App.ProgressShown, 0);
    EXPECT_EQ(host_.opens, 0);
  } else {
    EXPECT_EQ(size, (test::PixelSize{c.side, c.side}));
    EXPECT_EQ(iTextureName(texture), resizedCopyPath(path));
    EXPECT_EQ(iFindTexture(path), 0);  // the first texture was freed
    EXPECT_EQ(App.ProgressShown, 1);
    EXPECT_EQ(host_.title, "Please Wait...");
    EXPECT_EQ(host_.label, "Preparing textures...");
    EXPECT_EQ(host_.value, 10);
  }
  EXPECT_TRUE(profileFiles().empty());
  EXPECT_EQ(iTextureCount(), 1);
}

// Down600x400 ends at 512 because sides from 513 to 640 round down, while Up641x100 goes up to
// 1024; 8192 is capped at 4096. Only square powers of two from 8 to 4096 are kept.
INSTANTIATE_TEST_SUITE_P(Table, SizeTest,
                         testing::Values(SizeCase{"Tiny7x7", 7, 7, 8, false},
                                         SizeCase{"Wide512x256", 512, 256, 512, false},
                                         SizeCase{"Down600x400", 600, 400, 512, false},
                                         SizeCase{"Up641x100", 641, 100, 1024, false},
                                         SizeCase{"Tall100x2049", 100, 2049, 4096, false},
                                         SizeCase{"Photo5000x3000", 5000, 3000, 4096, false},
                                         SizeCase{"Huge8192x8192", 8192, 8192, 4096, false},
                                         SizeCase{"Small4x4", 4, 4, 8, false},
                                         SizeCase{"Kept8x8", 8, 8, 8, true},
                                         SizeCase{"Kept256x256", 256, 256, 256, true},
                                         SizeCase{"Kept4096x4096", 4096, 4096, 4096, true}),
                         [](const testing::TestParamInfo<SizeCase>& p) { return p.param.label; });

// Sides up to 8 give 8, and larger sides give the next power of two, with two exceptions: 513 to
// 640 give 512, and anything above 2048 gives 4096.
TEST(TextureTargetSide, FollowsTheTable) {
  struct Case {
    int s, side;
  };
  for (Case c :
       {Case{0, 8},       Case{1, 8},        Case{8, 8},       Case{9, 16},      Case{16, 16},
        Case{17, 32},     Case{33, 64},      Case{64, 64},     Case{65, 128},    Case{129, 256},
        Case{256, 256},   Case{257, 512},    Case{512, 512},   Case{513, 512},   Case{640, 512},
        Case{641, 1024},  Case{1024, 1024},  Case{1025, 2048}, Case{2048, 2048}, Case{2049, 4096},
        Case{5000, 4096}, Case{100000, 4096}})
    EXPECT_EQ(textureTargetSide(c.s), c.side) << c.s;
  // Kept only when square and a power of two from 8 to 4096: 96 is not a power of two, 256x128 is
  // not square, and 4 and 8192 are out of range.
  EXPECT_TRUE(isTextureSizeKept(8, 8));
  EXPECT_TRUE(isTextureSizeKept(4096, 4096));
  EXPECT_FALSE(isTextureSizeKept(4, 4));
  EXPECT_FALSE(isTextureSizeKept(8192, 8192));
  EXPECT_FALSE(isTextureSizeKept(96, 96));
  EXPECT_FALSE(isTextureSizeKept(256, 128));
}

TEST_F(TextureTest, OptimizeOffKeepsTheSize) {
  App.OptimizeTextures = 0;
  std::string path = picture("photo.png", 600, 400);
  EngineHandle texture = PrepareTexture(path);
  ASSERT_GT(texture, 0);
  EXPECT_EQ(test::originalSizeOf(texture), (test::PixelSize{600, 400}));
  EXPECT_EQ(App.ProgressShown, 0);
  EXPECT_EQ(host_.opens, 0);
}

// Run for a PNG and a JPEG so both formats go through the lookup by path.
TEST_F(TextureTest, SamePathGivesTheSameHandleWithoutLoadingAgain) {
  for (auto [name, width, height] : {std::tuple{"square.png", 64, 64}, {"photo.jpg", 600, 400}}) {
    SCOPED_TRACE(name);
    std::string path = picture(name, width, height);
    EngineHandle first = PrepareTexture(path);
    ASSERT_GT(first, 0);
    int textures = iTextureCount();
    // Closed before the count is taken, so any window the second call opened would show as a new
    // open.
    CloseProgressWindow();
    int opens = host_.opens;
    // The file is gone: only the texture already loaded can answer.
    ASSERT_TRUE(sys::deleteFile(path));
    EXPECT_EQ(PrepareTexture(path), first);
    EXPECT_EQ(iTextureCount(), textures);
    EXPECT_EQ(host_.opens, opens);
  }
}

// An empty path, a missing file and a file that does not decode all give 0, with no window opened
// and no texture left behind.
TEST_F(TextureTest, MissingFileGivesZeroAndNoWindow) {
  EXPECT_EQ(PrepareTexture((dir_ / "missing.png").string()), 0);
  EXPECT_EQ(PrepareTexture(""), 0);
  std::string notAPicture = (dir_ / "text.png").string();
  std::string text = "not a picture";
  ASSERT_TRUE(sys::writeFileAtomic(notAPicture, text.data(), text.size()));
  EXPECT_EQ(PrepareTexture(notAPicture), 0);
  EXPECT_EQ(App.ProgressShown, 0);
  EXPECT_EQ(host_.opens, 0);
  EXPECT_EQ(iTextureCount(), 0);
}

// The names differ by folder, by separator style and by the case of the ending, and each one is a
// single file name.
TEST_F(TextureTest, TemporaryNamesAreValidStableAndDistinct) {
  const std::vector<std::string> paths = {"x.png",           "a/x.png",      "b/x.png",
                                          "a\\x.png",        "/abs/a/x.png", "/abs/b/x.png",
                                          "C:\\pics\\x.png", "../up/x.png",  "x.PNG"};
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    std::string name = temporaryImageName(path);
    EXPECT_EQ(name, temporaryImageName(path));
    EXPECT_EQ(name.rfind("temp_", 0), 0u) << name;
    EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << name;
    // "temp_", 16 characters, one more character and the file name part: for "x.png" that makes 5
    // + 16 + 1 + 5 = 27 characters.
    EXPECT_EQ(name.size(), 5u + 16u + 1u + std::string(sys::fileNamePart(path)).size()) << name;
    EXPECT_EQ(name.substr(name.size() - std::string(sys::fileNamePart(path)).size()),
              sys::fileNamePart(path));
    names.push_back(name);
  }
  std::vector<std::string> unique = names;
  std::sort(unique.begin(), unique.end());
  // Sorted, std::unique returns end only if no two names are equal.
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());

  EXPECT_EQ(intermediateCopyPath("a/x.png"), App.ProfileFolder + temporaryImageName("a/x.png"));
  // The resized copy adds ".png" to the intermediate copy's name, so "a/x.png" becomes a name
  // ending in "x.png.png".
  EXPECT_EQ(resizedCopyPath("a/x.png"), intermediateCopyPath("a/x.png") + ".png");
  // A very long name still makes a valid file name and keeps its ending.
  std::string longName = std::string(300, 'n') + ".jpg";
  std::string name = temporaryImageName(longName);
  EXPECT_LE(name.size() + 4, 255u);
  EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
}

// Without a profile folder the copies go to an existing system folder other than the current one,
// and are still deleted after the 30x20 picture is resized to 32.
TEST_F(TextureTest, EmptyProfileFolderFallsBackToTheSystemTemporaryFolder) {
  App.ProfileFolder.clear();
  std::string folder = textureTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(sys::isDirectory(folder));
  EXPECT_NE(folder, sys::withTrailingSeparator(sys::currentDirectory()));
  std::string path = picture("a/photo.png", 30, 20);
  EngineHandle texture = PrepareTexture(path);
  EXPECT_EQ(test::originalSizeOf(texture).width, 32);
  EXPECT_FALSE(sys::fileExists(resizedCopyPath(path)));
  EXPECT_FALSE(sys::fileExists(intermediateCopyPath(path)));
}

// Same file name in two folders with different colours, plus an absolute path to the first: three
// distinct handles, each 100x50 resized to 128.
TEST_F(TextureTest, RelativeAndAbsolutePathsWithFoldersAreResized) {
  picture("a/x.png", 100, 50, 0xff0000ffu);
  picture("b/x.png", 100, 50, 0xff00ff00u);
  std::string saved = sys::currentDirectory();
  ASSERT_TRUE(sys::setCurrentDirectory(dir_.string()));
  EngineHandle a = PrepareTexture("a/x.png");
  EngineHandle b = PrepareTexture("b/x.png");
  EngineHandle absolute = PrepareTexture((dir_ / "a" / "x.png").string());
  ASSERT_TRUE(sys::setCurrentDirectory(saved));
  for (EngineHandle t : {a, b, absolute}) {
    EXPECT_EQ(test::originalSizeOf(t), (test::PixelSize{128, 128})) << t;
  }
  EXPECT_NE(a, b);
  EXPECT_NE(a, absolute);
  EXPECT_TRUE(profileFiles().empty());
}

// The copies lie in the profile folder or in /tmp, where another user may have put links under
// their names beforehand: neither copy may be written through a link, and whatever the links
// lead to stays as it was.
TEST_F(TextureTest, ScratchCopiesNeverWriteThroughALinkUnderTheirName) {
  for (bool toMissingFile : {false, true}) {
    SCOPED_TRACE(toMissingFile ? "links to files that do not exist" : "links to existing files");
    std::string path = picture(toMissingFile ? "b/photo.png" : "a/photo.png", 300, 200);
    const fs::path victims = dir_ / (toMissingFile ? "victims_missing" : "victims");
    fs::create_directories(victims);
    const std::vector<uint8_t> precious = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};
    // Links are placed under both scratch names before PrepareTexture runs.
    const fs::path links[] = {intermediateCopyPath(path), resizedCopyPath(path)};
    for (int i = 0; i < 2; ++i) {
      const fs::path victim = victims / std::to_string(i);
      if (!toMissingFile) test::writeBytes(victim.string(), precious);
      fs::create_symlink(victim, links[i]);
    }

    EngineHandle texture = PrepareTexture(path);
    // 300x200 still resizes to 512, so the copies were written somewhere other than through the
    // links.
    EXPECT_EQ(test::originalSizeOf(texture), (test::PixelSize{512, 512}));
    for (int i = 0; i < 2; ++i) {
      const fs::path victim = victims / std::to_string(i);
      if (toMissingFile) {
        EXPECT_FALSE(fs::exists(victim)) << i;
      } else {
        EXPECT_EQ(test::fileBytes(victim.string()), precious) << i;
      }
      // symlink_status also sees a dangling link, so this passes only when nothing at all is left
      // under the name.
      EXPECT_FALSE(fs::exists(fs::symlink_status(links[i]))) << i;
    }
  }
}

// The copies are deleted moments after they are written: nothing asks the disk to keep them,
// while a file the user keeps (a session, a picture) is flushed before it replaces the old one.
TEST_F(TextureTest, ScratchCopiesAreNotFlushedToDisk) {
  std::string path = picture("a/photo.jpg", 600, 400);
  // Reset after picture() has written the source, so only flushes made by PrepareTexture are
  // counted.
  g_flushes = 0;
  EngineHandle texture = PrepareTexture(path);
  EXPECT_EQ(test::originalSizeOf(texture), (test::PixelSize{512, 512}));
  EXPECT_EQ(g_flushes, 0);

  const uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(sys::writeFileAtomic((dir_ / "kept.bin").string(), bytes, sizeof bytes));
  // Proves the counter sees flushes at all, so the zero above means something.
  EXPECT_GE(g_flushes, 1);
}

// Without a folder for the intermediate copy, the texture keeps its source name and 600x400 size.
// The window is still left open, and the next call returns the same handle.
TEST_F(TextureTest, IntermediateCopyThatCannotBeWrittenKeepsTheTextureAtItsSize) {
  App.ProfileFolder = (dir_ / "no_such_folder").string() + "/";
  std::string path = picture("photo.png", 600, 400);
  EngineHandle texture = PrepareTexture(path);
  ASSERT_GT(texture, 0);
  EXPECT_EQ(iTextureName(texture), path);
  EXPECT_EQ(test::originalSizeOf(texture), (test::PixelSize{600, 400}));
  EXPECT_EQ(App.ProgressShown, 1);  // the caller closes it
  EXPECT_EQ(PrepareTexture(path), texture);
}

// A value of -1 advances the counter kept in App.ProgressValue by ten, and a step past the maximum
// wraps to 0: twelve updates give 10 to 100, then 0, 10.
TEST_F(TextureTest, AdvancingUpdatesStepByTenAndWrapPastTheMaximum) {
  OpenProgressWindow("Please Wait...");
  for (int i = 0; i < 12; ++i) UpdateProgressWindow(-1, 100, "Preparing textures...");
  std::vector<int> afterOpen(host_.values.begin() + 1, host_.values.end());  // open shows 0
  EXPECT_EQ(afterOpen, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10}));
  EXPECT_EQ(App.ProgressValue, 10);
  // Another value is shown as it is and leaves the counter alone.
  UpdateProgressWindow(55, 60, "x");
  EXPECT_EQ(host_.value, 55);
  EXPECT_EQ(host_.maximum, 60);
  EXPECT_EQ(App.ProgressValue, 10);
  // The counter carries on in the next window; a smaller maximum wraps earlier.
  CloseProgressWindow();
  OpenProgressWindow("Please Wait...");
  UpdateProgressWindow(-1, 15, "x");
  UpdateProgressWindow(-1, 15, "x");
  EXPECT_EQ(host_.values.back(), 10);
  EXPECT_EQ(host_.values[host_.values.size() - 2], 0);
}

// Each picture, 11 to 22 wide and 9 high, is not a kept size, so each is resized and advances the
// same single window.
TEST_F(TextureTest, PreparedResizesAdvanceTheBarInOneWindow) {
  std::vector<int> expected;
  for (int i = 1; i <= 12; ++i) {
    PrepareTexture(picture("p" + std::to_string(i) + ".png", 10 + i, 9));
    // i = 11 is past 100 and wraps to 0, so i = 12 gives 10.
    expected.push_back(i <= 10 ? i * 10 : (i - 11) * 10);
  }
  EXPECT_EQ(host_.opens, 1);
  std::vector<int> afterOpen(host_.values.begin() + 1, host_.values.end());
  EXPECT_EQ(afterOpen, expected);
  CloseProgressWindow();
  EXPECT_EQ(host_.closes, 1);
  // Closing clears the shown flag but leaves the counter at 10 for the next window.
  EXPECT_EQ(App.ProgressShown, 0);
  EXPECT_EQ(App.ProgressValue, 10);
}

// The label is sent to the host only when the text differs from App.ProgressText, which survives
// closing, while opening empties the host's label.
TEST_F(TextureTest, LabelIsSetOnlyWhenTheTextChanges) {
  OpenProgressWindow("Please Wait...");
  UpdateProgressWindow(-1, 100, "Preparing textures...");
  EXPECT_EQ(host_.label, "Preparing textures...");
  CloseProgressWindow();
  // A second window starts with an empty label; the same text is not set again.
  OpenProgressWindow("Please Wait...");
  EXPECT_EQ(host_.label, "");
  UpdateProgressWindow(-1, 100, "Preparing textures...");
  EXPECT_EQ(host_.label, "");
  EXPECT_EQ(App.ProgressText, "Preparing textures...");
  CloseProgressWindow();
  // Emptied in between (as the cover-image handler does), the text shows again.
  App.ProgressText.clear();
  OpenProgressWindow("Please Wait...");
  UpdateProgressWindow(-1, 100, "Preparing textures...");
  EXPECT_EQ(host_.label, "Preparing textures...");
}

// A second open while one is shown changes nothing; the first open set the maximum to 100 and the
// value to 0, and a second close does not reach the host.
TEST_F(TextureTest, OpenWhileShownKeepsTheWindowAndItsTitle) {
  OpenProgressWindow("First");
  OpenProgressWindow("Second");
  EXPECT_EQ(host_.opens, 1);
  EXPECT_EQ(host_.title, "First");
  EXPECT_EQ(host_.maximum, 100);
  EXPECT_EQ(host_.value, 0);
  CloseProgressWindow();
  CloseProgressWindow();
  EXPECT_EQ(host_.closes, 1);
  EXPECT_FALSE(host_.isOpen);
}

// Whether the host fails to open or there is no host, the flag is still set so the caller's close
// balances it. Updates change neither the counter nor the text, and the close calls no host.
TEST_F(TextureTest, WindowThatFailsToOpenStillSetsTheFlagAndIgnoresUpdates) {
  for (bool withHost : {true, false}) {
    SCOPED_TRACE(withHost);
    host_.openSucceeds = false;
    setProgressWindowHost(withHost ? &host_ : nullptr);
    App.ProgressValue = 30;
    OpenProgressWindow("Please Wait...");
    EXPECT_EQ(App.ProgressShown, 1);
    UpdateProgressWindow(-1, 100, "Preparing textures...");
    EXPECT_EQ(App.ProgressValue, 30);
    EXPECT_EQ(App.ProgressText, "");
    EXPECT_TRUE(host_.values.empty());
    CloseProgressWindow();
    EXPECT_EQ(App.ProgressShown, 0);
    EXPECT_EQ(host_.closes, 0);
  }
}

// Not a fixture test, so App is reset here. The host prints nothing on open or close, and one line
// per update in the form title: text value/max.
TEST(StderrProgressHost, PrintsOneLinePerUpdate) {
  App = AppState{};
  StderrProgressHost host;
  setProgressWindowHost(&host);
  testing::internal::CaptureStderr();
  OpenProgressWindow("Please Wait...");
  UpdateProgressWindow(-1, 100, "Preparing textures...");
  UpdateProgressWindow(-1, 100, "Preparing textures...");
  CloseProgressWindow();
  std::string out = testing::internal::GetCapturedStderr();
  // Detached before the local host goes out of scope.
  setProgressWindowHost(nullptr);
  EXPECT_EQ(out,
            "Please Wait...: Preparing textures... 10/100\n"
            "Please Wait...: Preparing textures... 20/100\n");
}

}  // namespace
