// Loading, probing and saving picture files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "file_bytes.h"
#include "fixtures.h"
#include "image/image.h"
#include "scratch_folder.h"

namespace kestrum {
namespace {

// saveImage picks the encoder from the ending regardless of letter case (b.PNG, f.JPEG). An ending
// with no encoder of its own (g.tga), or no ending at all, gives PNG. The format is judged from
// the written bytes, not the name.
TEST(ImageFiles, SaveByEndingAndLoadBack) {
  const std::string folder = test::freshFolderPrefix("save_by_ending");
  struct Case {
    const char* name;
    bool alpha;
    ImageFormat stored;
    int tolerance;
  };
  const Case cases[] = {
      {"a.png", true, ImageFormat::Png, 0},    {"b.PNG", false, ImageFormat::Png, 0},
      {"c.bmp", false, ImageFormat::Bmp, 0},   {"d.bmp", true, ImageFormat::Bmp, 0},
      {"e.jpg", false, ImageFormat::Jpeg, 12}, {"f.JPEG", false, ImageFormat::Jpeg, 12},
      {"g.tga", true, ImageFormat::Png, 0},    {"noext", false, ImageFormat::Png, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // JPEG cases use the smooth gradient because lossy coding keeps it within 12 levels. The
    // pattern's sharp pixel-to-pixel steps would not stay that close.
    const Image source = c.stored == ImageFormat::Jpeg ? test::smoothImage(9, 6, false)
                                                       : test::patternImage(9, 6, c.alpha);
    const std::string path = folder + c.name;
    std::string error;
    ASSERT_TRUE(saveImage(source, path, {}, &error)) << error;
    const auto bytes = test::fileBytes(path);
    EXPECT_EQ(detectImageFormat(bytes.data(), bytes.size()), c.stored);
    const auto loaded = loadImage(path, &error);
    ASSERT_TRUE(loaded) << error;
    std::string why;
    // sameImage also compares alpha, so d.bmp passes at tolerance 0 only if BMP saving and loading
    // keep the pattern's alpha exactly.
    EXPECT_TRUE(test::sameImage(*loaded, source, c.tolerance, &why)) << why;
    int w = 0, h = 0;
    ASSERT_TRUE(readImageSize(path, &w, &h, &error)) << error;
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 6);
  }
}

// options.format overrides the .png ending, and the signature of the written bytes shows which
// encoder ran.
TEST(ImageFiles, ExplicitFormatWinsOverTheEnding) {
  const std::string path = test::freshFolderPrefix("explicit_format") + "picture.png";
  SaveOptions options;
  options.format = ImageFormat::Bmp;
  ASSERT_TRUE(saveImage(test::patternImage(3, 3, false), path, options));
  const auto bytes = test::fileBytes(path);
  EXPECT_EQ(detectImageFormat(bytes.data(), bytes.size()), ImageFormat::Bmp);
}

// The two comparisons run in opposite directions. A higher JPEG quality means more bytes, while
// PNG level 9 compresses harder than level 0, so the level-0 file is the larger.
TEST(ImageFiles, SaveOptionsReachTheEncoders) {
  const std::string folder = test::freshFolderPrefix("save_options");
  const Image source = test::patternImage(64, 64, false);
  SaveOptions low, high;
  low.jpegQuality = 10;
  high.jpegQuality = 100;
  low.pngLevel = 0;
  high.pngLevel = 9;
  ASSERT_TRUE(saveImage(source, folder + "low.jpg", low));
  ASSERT_TRUE(saveImage(source, folder + "high.jpg", high));
  ASSERT_TRUE(saveImage(source, folder + "low.png", low));
  ASSERT_TRUE(saveImage(source, folder + "high.png", high));
  EXPECT_LT(test::fileBytes(folder + "low.jpg").size(),
            test::fileBytes(folder + "high.jpg").size());
  EXPECT_GT(test::fileBytes(folder + "low.png").size(),
            test::fileBytes(folder + "high.png").size());
}

TEST(ImageFiles, FailedSaveKeepsTheEarlierFile) {
  const std::string folder = test::freshFolderPrefix("failed_save");
  const std::string path = folder + "keep.png";
  ASSERT_TRUE(saveImage(test::patternImage(4, 4, false), path));
  const auto before = test::fileBytes(path);
  std::string error;
  // An empty Image is refused with a reason naming it, and the earlier file's bytes must be
  // unchanged.
  EXPECT_FALSE(saveImage(Image{}, path, {}, &error));
  EXPECT_NE(error.find("empty"), std::string::npos) << error;
  EXPECT_EQ(test::fileBytes(path), before);
  // Nothing else was left in the folder.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);

  error.clear();
  // Saving into a folder that does not exist also fails; only that some reason is given is
  // checked.
  EXPECT_FALSE(saveImage(test::patternImage(2, 2, false), folder + "missing/x.png", {}, &error));
  EXPECT_FALSE(error.empty());
}

TEST(ImageFiles, LoadFailuresHaveReasons) {
  const std::string folder = test::freshFolderPrefix("load_failures");
  std::string error;
  EXPECT_FALSE(loadImage(folder + "nothing-here.png", &error));
  EXPECT_FALSE(error.empty());

  // Five bytes of text under a .png name are judged by their content, and the error lists every
  // format tried.
  test::writeBytes(folder + "notes.png", {'n', 'o', 't', 'e', 's'});
  error.clear();
  EXPECT_FALSE(loadImage(folder + "notes.png", &error));
  EXPECT_NE(error.find("not a PNG, JPEG, BMP, WebP, TIFF or AVIF/HEIF"), std::string::npos)
      << error;

  error.clear();
  // The path of a folder must be refused with a reason too.
  EXPECT_FALSE(loadImage(folder, &error));  // a folder
  EXPECT_FALSE(error.empty());
}

TEST(ImageFiles, ReadImageSizeReadsHeadersOnly) {
  const std::string folder = test::freshFolderPrefix("read_size");
  // A PNG whose header is sound but whose pixels are missing still has a size.
  auto png = *encodePng(test::patternImage(300, 20, false));
  // Keeps 40 bytes. The 8-byte signature plus the 25-byte IHDR chunk (length, type, 13 data bytes,
  // CRC) end at byte 33, so width and height are present but no image data is.
  png.resize(40);
  test::writeBytes(folder + "cut.png", png);
  int w = 0, h = 0;
  std::string error;
  ASSERT_TRUE(readImageSize(folder + "cut.png", &w, &h, &error)) << error;
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 20);

  // A JPEG frame header behind 200 KB of metadata segments.
  const auto jpeg = *encodeJpeg(test::patternImage(33, 44, false), 80);
  // Keeps the SOI marker, then adds three APP1 segments. Each length field 0xffff counts its own
  // two bytes, so 0xffff-2 payload bytes follow, about 196 KB in all before the frame header.
  std::vector<uint8_t> padded(jpeg.begin(), jpeg.begin() + 2);
  for (int i = 0; i < 3; ++i) {
    padded.insert(padded.end(), {0xff, 0xe1, 0xff, 0xff});
    padded.insert(padded.end(), 0xffff - 2, uint8_t(i));
  }
  padded.insert(padded.end(), {0, 0, 0});  // stray bytes, which libjpeg skips too
  // Adds the rest of the encoded file minus its own SOI, so the frame header now sits after the
  // padding.
  padded.insert(padded.end(), jpeg.begin() + 2, jpeg.end());
  test::writeBytes(folder + "meta.jpg", padded);
  ASSERT_TRUE(readImageSize(folder + "meta.jpg", &w, &h, &error)) << error;
  EXPECT_EQ(w, 33);
  EXPECT_EQ(h, 44);
  // The decoder skips the same segments.
  const auto decoded = decodeJpeg(padded.data(), padded.size(), &error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(decoded->width, 33);

  struct Failure {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<uint8_t> huge = *encodePng(test::patternImage(2, 2, false));
  // Bytes 16 to 19 hold the big-endian width and 20 to 23 the height. Setting the top byte of each
  // turns 2 into 0x01000002.
  huge[16] = huge[20] = 0x01;  // 2^24 + 2 a side; CRC not checked by the header reader
  // Each file needs its own reason: no bytes, no known signature, SOI with only one more byte, a
  // size too large, and a BMP signature with no header.
  const Failure failures[] = {
      {"empty.png", {}, "empty"},
      {"text.jpg", {'a', 'b', 'c'}, "not a PNG, JPEG, BMP, WebP, TIFF or AVIF/HEIF"},
      {"soi.jpg", {0xff, 0xd8, 0xff}, "truncated JPEG"},
      {"huge.png", huge, "too large"},
      {"cut.bmp", {'B', 'M', 0, 0}, "truncated BMP"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    test::writeBytes(folder + f.name, f.bytes);
    error.clear();
    EXPECT_FALSE(readImageSize(folder + f.name, &w, &h, &error));
    EXPECT_NE(error.find(f.reason), std::string::npos) << error;
  }
  error.clear();
  EXPECT_FALSE(readImageSize(folder + "absent.png", &w, &h, &error));
  EXPECT_FALSE(error.empty());
}

// A FIFO named like a picture (a cover path typed by hand, a dropped file) is refused at once:
// opening it to read the header must not wait for a writer that never comes.
TEST(ImageFiles, ReadImageSizeRefusesAFifoWithoutWaiting) {
  const std::string fifo = test::freshFolderPrefix("read_size_fifo") + "pipe.png";
  // Creates the named pipe with owner read and write permission.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done{false};
  // Should the reader wait anyway, a writer that opens and closes the FIFO ends the wait, and
  // the test fails instead of hanging.
  std::thread watchdog([&] {
    // Polls every 50 ms for up to 100 rounds, about five seconds, before concluding the reader
    // blocked.
    for (int i = 0; i < 100 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done) return;
    ADD_FAILURE() << "readImageSize waited on the FIFO";
    // If the reader is stuck in open, opening for writing lets that open finish and closing gives
    // it end-of-file, so readImageSize returns and join can complete.
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
  });
  std::string error;
  int w = 0, h = 0;
  EXPECT_FALSE(readImageSize(fifo, &w, &h, &error));
  // done is set only once the call returns, so the watchdog leaves at its next check.
  done = true;
  // Joined before the test ends, since the watchdog holds fifo and done by reference.
  watchdog.join();
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(ImageFiles, EncodersRefuseEmptyPictures) {
  std::string error;
  EXPECT_FALSE(encodePng(Image{}, 6, &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(encodeJpeg(Image{}, 90, &error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(encodeBmp(Image{}, &error));
  EXPECT_FALSE(error.empty());
  // Cutting the pixels to 8 bytes leaves less than the 64 a 4x4 RGBA picture needs. Each encoder
  // must refuse the picture rather than read past the buffer.
  Image broken = makeImage(4, 4);
  broken.pixels.resize(8);
  EXPECT_FALSE(encodePng(broken));
  EXPECT_FALSE(encodeJpeg(broken));
  EXPECT_FALSE(encodeBmp(broken));
}

}  // namespace
}  // namespace kestrum
