// A test fixture that runs the kilnshot program as a user would: in the run folder, with HOME in
// a folder of the test's own, keeping what it printed on stderr.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "image/image.h"
#include "persist/session_record.h"
#include "scratch_folder.h"
#include "system/system.h"

// A new session at a small size, quick to render.
inline kestrum::SessionRecord smallSession() {
  kestrum::SessionRecord r = kestrum::newSessionRecord();
  r.OutputWidth = 200;
  r.OutputHeight = 209;
  return r;
}

// Straight-alpha `top` laid over an opaque grey `level`.
inline kestrum::Image over(const kestrum::Image& top, uint8_t level) {
  kestrum::Image out = top;
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    double a = top.pixels[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c)
      out.pixels[i + c] =
          static_cast<uint8_t>(std::lround(top.pixels[i + c] * a + level * (1 - a)));
    out.pixels[i + 3] = 255;
  }
  out.hasAlpha = false;
  return out;
}

class KilnshotRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = kestrum::test::freshTestFolder();
    std::filesystem::create_directories(dir / "home");
    oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", (dir / "home").c_str(), 1);
  }
  void TearDown() override { setenv("HOME", oldHome.c_str(), 1); }

  // Runs kilnshot in the run folder; returns its exit status and keeps what it printed.
  int run(const std::vector<std::string>& args) {
    const std::string runDir = KESTRUM_RUN_DIR;
    std::vector<std::string> shArgs = {"-c", "exec \"$0\" \"$@\" 2>\"$KILN_ERR\"",
                                       runDir + "/kilnshot"};
    shArgs.insert(shArgs.end(), args.begin(), args.end());
    setenv("KILN_ERR", (dir / "stderr.txt").c_str(), 1);
    int status = kestrum::sys::runProgramAndWait("/bin/sh", shArgs, runDir);
    printed = kestrum::test::fileText(dir / "stderr.txt");
    return status;
  }
  std::string save(const kestrum::SessionRecord& r, const std::string& name) {
    std::string path = (dir / name).string();
    EXPECT_TRUE(kestrum::writeSessionFile(path, r));
    return path;
  }
  kestrum::Image load(const std::filesystem::path& p) {
    auto picture = kestrum::loadImage(p.string());
    EXPECT_TRUE(picture) << p;
    return picture ? *picture : kestrum::Image{};
  }
  // Renders `r` with `args` to `name` and loads the picture.
  kestrum::Image shot(const kestrum::SessionRecord& r, std::vector<std::string> args,
                      const std::string& name) {
    std::string session = save(r, name + ".ksm");
    args.insert(args.end(), {"-o", (dir / name).string(), session});
    EXPECT_EQ(run(args), 0) << name << ": " << printed;
    return load(dir / name);
  }

  std::filesystem::path dir;
  std::string oldHome;
  std::string printed;
};
