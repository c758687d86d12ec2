// kilnshot --thumbnail SIZE SESSION OUTPUT: the small picture file managers show for a session
// (registered through kestrum.thumbnailer). The session's own shot, fitted into SIZE x SIZE with
// its output's proportions, written as PNG; nothing is printed unless it fails.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "kilnshot/kilnshot.h"
#include "system/system.h"

namespace kestrum {
namespace {

// Freedesktop thumbnails go up to 1024 pixels (the xx-large size).
constexpr int kMostThumbnailSide = 1024;

int failWith(const std::string& message) {
  std::fprintf(stderr, "kilnshot: --thumbnail: %s\n", message.c_str());
  return 1;
}

bool parseSide(const std::string& text, int* side) {
  if (text.empty() || text.size() > 4) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *side = std::stoi(text);
  return *side >= 1 && *side <= kMostThumbnailSide;
}

}  // namespace

bool isThumbnailRequest(int argc, char** argv) {
  return argc > 1 && std::string(argv[1]) == "--thumbnail";
}

int thumbnailMain(int argc, char** argv) {
  if (argc != 5) return failWith("give SIZE SESSION OUTPUT, e.g. --thumbnail 256 a.ksm a.png");
  int side = 0;
  if (!parseSide(argv[2], &side)) {
    std::fprintf(stderr, "kilnshot: --thumbnail: bad size \"%s\": give 1 to %d\n", argv[2],
                 kMostThumbnailSide);
    return 2;
  }
  const std::string cwd = sys::currentDirectory();
  const std::string session = sys::resolvePath(cwd, argv[3]);
  const std::string output = sys::resolvePath(cwd, argv[4]);

  SessionRecord record;
  std::string reason;
  if (!readSessionFile(session, &record, &reason)) return failWith(session + ": " + reason);
  // The output's proportions, the longer side `side` pixels; a session whose stored size is
  // unusable gets the default proportions.
  const SessionRecord defaults = newSessionRecord();
  double width = record.OutputWidth, height = record.OutputHeight;
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
    width = defaults.OutputWidth;
    height = defaults.OutputHeight;
  }
  const double scale = side / std::max(width, height);
  record.OutputWidth = std::max(1, int(std::lround(width * scale)));
  record.OutputHeight = std::max(1, int(std::lround(height * scale)));
  record.OutputPath.clear();
  const std::string problem = checkRenderRecord(record);
  if (!problem.empty()) return failWith(session + ": " + problem);

  const std::string data = findDataFolder(cwd);
  if (data.empty()) return failWith("cannot find the box models (bin/shadow.a3d)");
  // A thumbnail needs only its own style's model: loading the other nineteen would take most of
  // the time.
  auto renderer = SceneRenderer::create(data, {}, &reason, record.Style);
  if (!renderer) return failWith(reason);
  if (!renderer->renderToFile(record, std::string(sys::folderPart(session)), output, &reason, {},
                              ImageFormat::Png)) {
    return failWith(session + ": " + reason);
  }
  return 0;
}

}  // namespace kestrum
