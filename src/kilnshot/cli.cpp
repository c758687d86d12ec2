// kilnshot's command line: the render hand-off from the program, and saved sessions from scripts.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kestrum/version.h"
#include "batch.h"
#include "kilnshot/kilnshot.h"
#include "kilnshot/product_list.h"

#include "boxgen/dimensions.h"
#include "persist/render_progress.h"
#include "progress_pipe.h"
#include "state/app_state.h"
#include "system/system.h"
#include "viewport/viewport.h"

namespace kestrum {
namespace {

// The hand-off job's picture name in the profile folder, used when neither -o nor the job names an
// output.
constexpr const char* kDefaultOutputName = "kestrum_render.png";

const char* const kUsage =
    "Usage: kilnshot [options] [SESSION.ksm ...]\n"
    "       kilnshot [options] --list PRODUCTS.csv\n"
    "Renders the final picture of Kestrum sessions.\n"
    "\n"
    "With no session, renders the job that Kestrum hands over in ~/kestrum.tmp.\n"
    "Each session is written to its stored output path; a session without one is\n"
    "written beside itself as SESSION.png.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   write the picture to FILE (one session only); the format\n"
    "                      follows the ending: .png, .jpg/.jpeg or .bmp (PNG otherwise)\n"
    "  --size WxH          render at W x H pixels instead of the stored size\n"
    "  --format FORMAT     write png, jpg or bmp whatever the name's ending; without\n"
    "                      -o the output name's ending is changed to match\n"
    "  --style N           use box style N (1 to 20) instead of the stored one\n"
    "  --camera PRESET     use a camera preset instead of the stored view: 0 to 9 or a\n"
    "                      name such as \"top-left\", \"Middle Center\" or \"default\"\n"
    "  --dimensions TEXT   build the product at a real size: WxH or WxHxD with mm\n"
    "                      or in, e.g. 6x9in,320p (a book of 320 pages; paper as\n"
    "                      444ppi or a sheet thickness such as 0.1mm), 190x135x14mm\n"
    "                      (a box), 85x55mm,r3mm (a card), 16x9in (a screenshot);\n"
    "                      from-front takes the front picture's proportions, none\n"
    "                      the stock model\n"
    "  --cover SLOT=FILE   put the picture FILE on SLOT (front, back, left, right, top\n"
    "                      or bottom); may be given once per slot\n"
    "  --transparent       transparent background (PNG or BMP); the shadow is kept as\n"
    "                      a partly transparent dark layer\n"
    "  --reflection LEVEL  mirror the model in the floor, LEVEL from 0 to 1\n"
    "  --look LOOK         draw in the studio look (soft studio light, the model's own\n"
    "                      shadow, glossy materials) or the classic one, whatever the\n"
    "                      session says: studio or classic\n"
    "  --turntable N       N pictures of the model turning once about its vertical\n"
    "                      axis, written as NAME_001.png ... NAME_N.png (N 1 to 3600)\n"
    "  --list FILE         render one shot per row of a product list (CSV, see below)\n"
    "  --skip-existing     leave out shots whose pictures exist and are newer than the\n"
    "                      session and every cover picture they are made from\n"
    "  --shard K/N         render only rows K, K+N, K+2N, ... (K from 1 to N); \"auto\"\n"
    "                      or \"auto/N\" take K (and N) from a Kubernetes Indexed Job\n"
    "                      (JOB_COMPLETION_INDEX, N given), a Slurm job array\n"
    "                      (SLURM_ARRAY_TASK_ID and _COUNT) or GNU parallel\n"
    "                      (PARALLEL_SEQ, N given)\n"
    "  -j, --jobs J        draw with J worker processes at once (1 to 64, default 1)\n"
    "  -q, --quiet         print nothing but errors\n"
    "  --progress-fd N     report progress, written pictures and errors as lines\n"
    "                      on descriptor N, for a program that started kilnshot\n"
    "  --thumbnail SIZE SESSION OUTPUT\n"
    "                      write a PNG thumbnail of SESSION, SIZE pixels on its\n"
    "                      longer side (for file managers); no other options\n"
    "  -h, --help          show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Several sessions are rendered one after another with the models loaded once;\n"
    "each picture is written while the next one is drawn.\n"
    "\n"
    "A product list is CSV (RFC 4180, UTF-8) whose header row names its columns, in\n"
    "any order: session (a base session), style, camera, front, back, left, right,\n"
    "top, bottom, output, size, format, look, transparent (yes or no), reflection\n"
    "and dimensions, each taking what its option takes. An empty cell keeps the base\n"
    "session's value, or the default; options given above apply to every row under\n"
    "its cells. Relative paths are taken from the list's folder. A bad row is\n"
    "reported with its line and column and skipped; the others are rendered. On a\n"
    "terminal a progress bar is shown, elsewhere a line every few seconds, and a\n"
    "summary at the end.\n"
    "\n"
    "Exit status: 0 when every picture was written, 1 when one was not, 2 for a bad\n"
    "command line.\n";

constexpr int kMaxTurntableFrames = 3600;
constexpr int kMaxWorkers = 64;
// Product lists larger than this are refused (a million rows of paths fit well within it).
constexpr size_t kMaxListSize = size_t{512} << 20;

// Every error goes to standard error and also to the progress pipe.
void fail(const std::string& message) {
  std::fprintf(stderr, "kilnshot: %s\n", message.c_str());
  progressPipe().error(message);
}

// "WxH" with both sides 1..16384.
bool parseSize(const std::string& text, int* width, int* height) {
  // The first x or X splits the text. For example, "1600x1672" gives 1600 and 1672, while "x5",
  // "5x" and "5" are refused before any digits are read.
  size_t x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
  auto number = [](const std::string& digits, int* out) {
    // At most six digits keeps atoi clear of overflow; the range check then holds each side to
    // 1..kMaxImageSide.
    if (digits.empty() || digits.size() > 6) return false;
    for (char c : digits)
      if (c < '0' || c > '9') return false;
    *out = std::atoi(digits.c_str());
    return *out >= 1 && *out <= kMaxImageSide;
  };
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

// A whole number from `low` to `high`, nothing else.
bool parseInt(const std::string& text, int low, int high, int* out) {
  // Digits only, at most nine, so atoi cannot overflow an int. With no sign allowed, "-1" and "+1"
  // are refused.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *out = std::atoi(text.c_str());
  return *out >= low && *out <= high;
}

bool parseLevel(const std::string& text, float* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod must consume the whole text, so trailing characters such as "0.4x" are refused. "nan"
  // and "inf" fail isfinite, and the range is 0 to 1 inclusive.
  if (end != text.c_str() + text.size() || !std::isfinite(v) || v < 0.0 || v > 1.0) return false;
  *out = static_cast<float>(v);
  return true;
}

// Case-insensitive. Anything else is Unknown, which callers treat as no format given.
ImageFormat parseFormat(const std::string& text) {
  std::string t;
  for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "png") return ImageFormat::Png;
  if (t == "jpg" || t == "jpeg") return ImageFormat::Jpeg;
  if (t == "bmp") return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

// Unknown and PNG both map to ".png".
const char* formatEnding(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg:
      return ".jpg";
    case ImageFormat::Bmp:
      return ".bmp";
    default:
      return ".png";
  }
}

// The format a picture is written in: the chosen one, else by the name, else PNG.
ImageFormat effectiveFormat(ImageFormat chosen, const std::string& path) {
  // For example, --format bmp with "a.png" writes BMP; no format with "a.jpeg" writes JPEG. A name
  // the format lookup does not recognise, or an empty one, gives PNG.
  if (chosen != ImageFormat::Unknown) return chosen;
  ImageFormat byName = formatFromFileName(path);
  return byName == ImageFormat::Unknown ? ImageFormat::Png : byName;
}

// The path without its ending ("a/b.png" -> "a/b"); a name that only starts with a dot keeps it.
std::string withoutEnding(const std::string& path) {
  // Only the file-name part is searched, so a dot in a folder name ("v1.2/shot") is not taken for
  // an ending. ".hidden" keeps its leading dot.
  std::string name(sys::fileNamePart(path));
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return path;
  // Cuts the ending's length off the full path. For example, "out/a.b.png" has the name "a.b.png"
  // with its last dot at 3, so 4 characters go and "out/a.b" remains.
  return path.substr(0, path.size() - (name.size() - dot));
}

// SESSION.ksm -> SESSION.png beside it.
std::string besideJob(const std::string& job) {
  return withoutEnding(job) + ".png";
}

// NAME.png -> NAME_007.png: three digits at least, more for longer turntables.
std::string framePath(const std::string& path, int index, int count) {
  // Pads to three digits, or to the digit count of the frame count if that is longer. For example,
  // index 6 of 100 gives "007", and index 41 of 3600 gives "0042".
  int digits = std::max(3, static_cast<int>(std::to_string(count).size()));
  std::string number = std::to_string(index + 1);
  number.insert(0, static_cast<size_t>(digits) - std::min<size_t>(digits, number.size()), '0');
  std::string stem = withoutEnding(path);
  // The stem's length locates the ending to put back: "a/b.png" gives "a/b_007.png", and a name
  // without an ending gets none.
  return stem + "_" + number + path.substr(stem.size());
}

// What one shot changes of its base session. Command-line options and a product list's columns
// fill it through setField alone, so that a column takes what its option takes and means the
// same; applyTo is the one place it changes a record.
struct Overrides {
  std::optional<std::string> session;  // a product list's base session
  std::optional<std::string> output;
  // height means something only when width > 0; layer copies the two together.
  int width = 0, height = 0;  // 0: as stored
  ImageFormat format = ImageFormat::Unknown;
  int style = 0;                          // 0: as stored
  int camera = -1;                        // -1: as stored
  std::optional<std::string> dimensions;  // none: as stored; empty: the stock model
  std::array<std::optional<std::string>, kCoverSlotCount> covers;
  std::optional<bool> transparent;
  std::optional<float> reflection;
  std::optional<std::string> look;

  // Takes every field `over` sets.
  void layer(const Overrides& over) {
    // The layer given wins field by field. A field left at its unset value (none, 0, -1, Unknown)
    // keeps this one's. listJobs uses this to put a row's cells over the command-line options.
    if (over.session) session = over.session;
    if (over.output) output = over.output;
    if (over.width > 0) width = over.width, height = over.height;
    if (over.format != ImageFormat::Unknown) format = over.format;
    if (over.style > 0) style = over.style;
    if (over.camera >= 0) camera = over.camera;
    if (over.dimensions) dimensions = over.dimensions;
    for (int s = 0; s < kCoverSlotCount; ++s)
      if (over.covers[s]) covers[s] = over.covers[s];
    if (over.transparent) transparent = over.transparent;
    if (over.reflection) reflection = over.reflection;
    if (over.look) look = over.look;
  }

  void applyTo(SessionRecord* record, ShotOptions* shot) const {
    if (width > 0) {
      record->OutputWidth = width;
      record->OutputHeight = height;
    }
    if (style > 0) record->Style = style;
    // An empty string removes the dimensions entry, which gives the stock model. setField stores
    // "none" this way.
    if (dimensions) {
      if (dimensions->empty())
        record->Entries.erase(kDimensionsEntry);
      else
        record->Entries.set(kDimensionsEntry, *dimensions);
    }
    if (camera >= 0) {
      // As the window's preset list does: the camera home, the pivot turned to the preset.
      const CameraPreset& preset = CameraPresetTable[camera];
      record->PivotRotationX = preset.X;
      record->PivotRotationY = preset.Y;
      record->CameraX = kCameraHomePosition.x;
      record->CameraY = kCameraHomePosition.y;
      record->CameraZ = kCameraHomePosition.z;
    }
    for (int s = 0; s < kCoverSlotCount; ++s)
      if (covers[s]) record->CoverPaths[s] = *covers[s];
    // transparent and reflection go to the shot's options, not to the stored record.
    if (transparent) shot->transparent = *transparent;
    if (reflection) shot->reflection = *reflection;
    // look is stored among the record's entries, already lowercased by setField.
    if (look) record->Entries.set(kLookEntry, *look);
  }
};

// The product list's columns; each is also the option --NAME (the cover slots --cover SLOT=).
constexpr std::array<const char*, 16> kFieldNames = {
    "session", "style",  "camera", "front",  "back", "left",        "right",      "top",
    "bottom",  "output", "size",   "format", "look", "transparent", "reflection", "dimensions",
};

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Sets field `name` (one of kFieldNames) from `value`, a relative path taken from `folder`.
// Empty when done; otherwise what is wrong with the value and what to give.
std::string setField(Overrides* o, const std::string& name, const std::string& value,
                     const std::string& folder) {
  // Paths resolve against folder: the current directory for options, the list's folder for cells.
  auto file = [&](const std::string& path) { return sys::resolvePath(folder, path); };
  // Cover slot names are checked first. A slot's value must name an existing file that is not a
  // folder.
  for (int s = 0; s < kCoverSlotCount; ++s) {
    if (name != kCoverSlotNames[s]) continue;
    std::string path = file(value);
    if (value.empty() || !sys::fileExists(path) || sys::isDirectory(path))
      return "no picture file " + value;
    o->covers[s] = path;
    return {};
  }
  if (name == "session") {
    std::string path = file(value);
    if (value.empty() || !sys::fileExists(path) || sys::isDirectory(path))
      return "no session file " + value;
    o->session = path;
  } else if (name == "output") {
    // Only a file name is required here. Whether its folder exists is checked when the job is
    // drawn.
    if (value.empty() || sys::fileNamePart(value).empty()) return "the output path names no file";
    o->output = file(value);
  } else if (name == "size") {
    if (!parseSize(value, &o->width, &o->height))
      return "bad size \"" + value + "\": give WxH with sides from 1 to 16384, e.g. 1600x1672";
  } else if (name == "format") {
    o->format = parseFormat(value);
    if (o->format == ImageFormat::Unknown)
      return "unknown format \"" + value + "\": give png, jpg or bmp";
  } else if (name == "style") {
    if (!parseInt(value, 1, kBoxStyleCount, &o->style))
      return "bad style \"" + value + "\": give a number from 1 to 20";
  } else if (name == "camera") {
    o->camera = cameraPresetFromText(value);
    if (o->camera < 0) {
      std::string names;
      // Lists presets 1 onward for the message; preset 0 is offered as "default".
      for (int p = 1; p < kCameraPresetCount; ++p)
        names += std::string(p > 1 ? ", " : "") + "\"" + CameraPresetTable[p].Text + "\"";
      return "unknown preset \"" + value + "\": give 0 to 9, \"default\", " + names;
    }
  } else if (name == "transparent") {
    std::string v = lowerCase(value);
    if (v == "yes" || v == "true" || v == "1") {
      o->transparent = true;
    } else if (v == "no" || v == "false" || v == "0") {
      o->transparent = false;
    } else {
      return "bad value \"" + value + "\": give yes or no";
    }
  } else if (name == "reflection") {
    float level = 0;
    if (!parseLevel(value, &level))
      return "bad level \"" + value + "\": give a number from 0 to 1, e.g. 0.4";
    o->reflection = level;
  } else if (name == "dimensions") {
    std::string reason;
    // "none" is caught before parsing and stored as an empty string, which applyTo turns into
    // removing the entry. Otherwise parseDimensions' reason becomes the message.
    if (value == "none") {
      o->dimensions = std::string();
    } else if (boxgen::parseDimensions(value, &reason)) {
      o->dimensions = value;
    } else {
      return reason;
    }
  } else if (name == "look") {
    std::string v = lowerCase(value);
    if (v != kLookStudio && v != kLookClassic)
      return "unknown look \"" + value + "\": give studio or classic";
    o->look = v;
  } else {
    // Reached only for a name outside the fields. parse and listJobs pass only known names here.
    return "unknown field " + name;
  }
  return {};
}

struct Options {
  Overrides over;
  bool quiet = false;
  std::vector<std::string> sessions;
  int turntable = 0;  // 0: one picture
  int progressFd = -1;
  std::string list;
  bool skipExisting = false;
  std::string shard;  // as given; empty for all rows
  int workers = 1;
};

// Parses the command line; returns -1 to go on, or the exit status to end with.
int parse(int argc, char** argv, Options* o) {
  // After "--", every argument is a session file, even one starting with '-'.
  bool onlySessions = false;
  const std::string cwd = sys::currentDirectory();
  // Records which slots --cover has set, so a slot given twice is refused.
  std::array<bool, kCoverSlotCount> coverGiven{};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and moves i past it. At the end of argv it reports that the option
    // needs a value.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        fail(arg + " needs a value (see kilnshot --help)");
        return false;
      }
      *out = argv[++i];
      return true;
    };
    // Options that set a field of the shot.
    auto field = [&](const std::string& name) {
      std::string text;
      if (!value(&text)) return false;
      std::string problem = setField(&o->over, name, text, cwd);
      if (!problem.empty()) fail(arg + ": " + problem);
      return problem.empty();
    };
    // A lone "-" and an empty argument also count as session names.
    if (onlySessions || arg.empty() || arg[0] != '-' || arg == "-") {
      o->sessions.push_back(arg);
    } else if (arg == "--") {
      onlySessions = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("kilnshot %s\n", kKestrumVersion);
      return 0;
    } else if (arg == "-q" || arg == "--quiet") {
      o->quiet = true;
    } else if (arg == "-o" || arg == "--output") {
      if (!field("output")) return 2;
    } else if (arg == "--size" || arg == "--format" || arg == "--style" || arg == "--camera" ||
               arg == "--reflection" || arg == "--look" || arg == "--dimensions") {
      // The option's name without "--" is the field name, e.g. "--size" becomes "size".
      if (!field(arg.substr(2))) return 2;
    } else if (arg == "--cover") {
      std::string text;
      if (!value(&text)) return 2;
      size_t eq = text.find('=');
      int slot = -1;
      // The slot name is lowercased, so "Front=a.png" works; the file part keeps its case.
      std::string name = lowerCase(eq == std::string::npos ? text : text.substr(0, eq));
      for (int s = 0; s < kCoverSlotCount; ++s)
        if (name == kCoverSlotNames[s]) slot = s;
      if (eq == std::string::npos || slot < 0 || eq + 1 >= text.size()) {
        fail("--cover: bad value \"" + text +
             "\": give SLOT=FILE with SLOT front, back, left, right, top or bottom");
        return 2;
      }
      // setField runs before the repeat check, so a missing file is reported even for a repeated
      // slot.
      if (std::string problem = setField(&o->over, name, text.substr(eq + 1), cwd);
          !problem.empty()) {
        fail("--cover: " + problem);
        return 2;
      }
      if (coverGiven[slot]) {
        fail("--cover: the " + name + " slot is given twice");
        return 2;
      }
      coverGiven[slot] = true;
    } else if (arg == "--transparent") {
      o->over.transparent = true;
    } else if (arg == "--turntable") {
      std::string text;
      if (!value(&text)) return 2;
      if (!parseInt(text, 1, kMaxTurntableFrames, &o->turntable)) {
        fail("--turntable: bad frame count \"" + text + "\": give a number from 1 to 3600");
        return 2;
      }
    } else if (arg == "--list") {
      if (!value(&o->list)) return 2;
    } else if (arg == "--skip-existing") {
      o->skipExisting = true;
    } else if (arg == "--shard") {
      if (!value(&o->shard)) return 2;
    } else if (arg == "-j" || arg == "--jobs") {
      std::string text;
      if (!value(&text)) return 2;
      if (!parseInt(text, 1, kMaxWorkers, &o->workers)) {
        fail(arg + ": bad worker count \"" + text + "\": give a number from 1 to 64");
        return 2;
      }
    } else if (arg == kProgressFdOption) {
      std::string text;
      if (!value(&text)) return 2;
      if (!parseInt(text, 0, 1 << 20, &o->progressFd)) {
        fail("--progress-fd: bad descriptor \"" + text + "\": give a number such as 1");
        return 2;
      }
    } else {
      fail("unknown option " + arg + " (see kilnshot --help)");
      return 2;
    }
  }
  const Overrides& over = o->over;
  // Transparency with JPEG is refused here only when a format or an output name was given. A JPEG
  // path stored in a session is caught per job by prepareJob.
  if (over.transparent.value_or(false) &&
      effectiveFormat(over.format, over.output.value_or("")) == ImageFormat::Jpeg &&
      (over.format != ImageFormat::Unknown || over.output)) {
    fail("--transparent: JPEG pictures have no transparency: write png or bmp");
    return 2;
  }
  if (!o->list.empty() && !o->sessions.empty()) {
    fail("--list renders the sessions its rows name: give no session files beside it");
    return 2;
  }
  if (!o->list.empty() && over.output) {
    fail("-o names one picture: give a product list an output column instead");
    return 2;
  }
  if (over.output && o->sessions.size() > 1) {
    fail("-o names one picture but " + std::to_string(o->sessions.size()) + " sessions were given");
    return 2;
  }
  // The progress pipe speaks for one process's pictures, so several workers and --progress-fd are
  // refused together.
  if (o->workers > 1 && o->progressFd >= 0) {
    fail("--progress-fd reports one worker: leave out --jobs");
    return 2;
  }
  return -1;
}

// One shot to render: a base record with its overrides applied, and where it goes.
struct Job {
  std::string name;    // in messages: the session file, or "LIST line N"
  std::string source;  // the base session file; empty for none
  SessionRecord record;
  std::string sessionFolder;  // where the record's relative cover paths are looked for
  std::string output;
  ImageFormat format = ImageFormat::Png;
  ShotOptions shot;
  std::string error;  // why it cannot be rendered; empty when it can
};

// Applies `over` to the job's record and decides its output: `over`'s, else the record's, else
// `fallback` (the job fails when that is empty). A format given without an output name changes
// the name's ending to match.
void prepareJob(Job* job, const Overrides& over, const std::string& cwd,
                const std::string& fallback) {
  // Overrides are applied before the output is chosen. The fallback order below reads the record's
  // OutputPath, which applyTo never changes.
  over.applyTo(&job->record, &job->shot);
  if (over.output) {
    job->output = *over.output;
  } else if (!job->record.OutputPath.empty()) {
    job->output = job->record.OutputPath;
  } else {
    job->output = fallback;
  }
  // An earlier error, such as an unreadable session, is kept rather than replaced.
  if (job->output.empty()) {
    if (job->error.empty())
      job->error = "no output file: give an output column or a session with an output path";
    return;
  }
  // Without -o or an output cell, --format rewrites the ending. For example, a stored
  // "shots/a.png" with format jpg becomes "shots/a.jpg".
  if (!over.output && over.format != ImageFormat::Unknown)
    job->output = withoutEnding(job->output) + formatEnding(over.format);
  // A relative output stored in a session is taken from the current directory.
  job->output = sys::resolvePath(cwd, job->output);
  job->format = effectiveFormat(over.format, job->output);
  // The format is decided even for a job already in error. The checks below run only when no
  // earlier error exists.
  if (!job->error.empty()) return;
  if (std::string problem = checkRenderRecord(job->record); !problem.empty()) {
    job->error = problem;
  } else if (job->shot.transparent && job->format == ImageFormat::Jpeg) {
    job->error = "JPEG pictures have no transparency: give --format png or bmp";
  }
}

// The jobs of the sessions named on the command line, or of the render hand-off.
std::vector<Job> sessionJobs(const Options& options, const std::string& cwd,
                             const std::string& profile,
                             const std::function<void(const std::string&)>& say) {
  std::vector<Job> jobs;
  // With no sessions on the command line, the single job is the hand-off file in the profile
  // folder.
  const bool handOff = options.sessions.empty();
  std::vector<std::string> sources = options.sessions;
  if (handOff) sources.push_back(profile + kHandOffFileName);
  for (const std::string& source : sources) {
    Job job;
    job.name = job.source = source;
    std::string reason;
    // A read failure becomes the job's error. prepareJob still runs, so the job gets an output but
    // keeps this error.
    if (!readSessionFile(source, &job.record, &reason))
      job.error = "cannot read the render job: " + reason;
    // Relative cover paths are looked for beside a saved session; the window has already found
    // the ones it hands over.
    if (!handOff) {
      job.sessionFolder = sys::resolvePath(cwd, std::string(sys::folderPart(source)));
      if (job.sessionFolder.empty()) job.sessionFolder = cwd;
    }
    std::string fallback = besideJob(source);
    // The hand-off falls back to the profile folder's default name instead of a name beside the
    // hand-off file, and the user is told.
    if (handOff && !options.over.output && job.record.OutputPath.empty()) {
      fallback = profile + kDefaultOutputName;
      say("no output file was chosen: writing " + fallback);
    }
    prepareJob(&job, options.over, cwd, fallback);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// The jobs of a product list's rows in `shard`. False with the reason when the list as a whole
// cannot be used (unreadable, no header, an unknown or repeated column); a bad row is a job
// with its error.
bool listJobs(const Options& options, const Shard& shard, const std::string& cwd,
              std::vector<Job>* jobs, std::string* error) {
  const std::string path = sys::resolvePath(cwd, options.list);
  std::string reason;
  auto bytes = sys::readFile(path, kMaxListSize, &reason);
  if (!bytes) {
    *error = "cannot read the product list " + options.list + ": " + reason;
    return false;
  }
  std::vector<CsvRecord> records =
      parseCsv(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (records.empty()) {
    *error = options.list + ": the list is empty: give a header row naming its columns";
    return false;
  }
  const CsvRecord& header = records[0];
  // A broken header row makes the whole list unusable, unlike a broken data row.
  if (!header.error.empty()) {
    *error = options.list + " line " + std::to_string(header.line) + ": " + header.error;
    return false;
  }
  std::vector<std::string> columns;
  for (const std::string& cell : header.fields) {
    // Header cells are trimmed of spaces at both ends and lowercased, so " Front " names the front
    // column.
    std::string name = cell;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    name = lowerCase(name);
    if (std::find(kFieldNames.begin(), kFieldNames.end(), name) == kFieldNames.end()) {
      std::string known;
      for (const char* f : kFieldNames) known += std::string(known.empty() ? "" : ", ") + f;
      *error = options.list + " line " + std::to_string(header.line) + ": unknown column \"" +
               cell + "\" (the columns are " + known + ")";
      return false;
    }
    if (std::find(columns.begin(), columns.end(), name) != columns.end()) {
      *error = options.list + " line " + std::to_string(header.line) + ": the column \"" + name +
               "\" is given twice";
      return false;
    }
    columns.push_back(name);
  }
  const std::string listFolder = std::string(sys::folderPart(path));
  std::vector<std::pair<std::string, int>> outputs;  // output path, line; to find repeats
  for (size_t r = 1; r < records.size(); ++r) {
    // The header is record 0, so shard numbering starts at 1 with the first data row, as it does
    // for sessions.
    if (!inShard(static_cast<int>(r), shard)) continue;
    const CsvRecord& row = records[r];
    Job job;
    job.name = options.list + " line " + std::to_string(row.line);
    Overrides cells;
    // Only a row's first problem is kept: a CSV error, then a cell-count mismatch, then the first
    // bad cell.
    if (!row.error.empty()) {
      job.error = row.error;
    } else if (row.fields.size() != columns.size()) {
      job.error = std::to_string(row.fields.size()) + " cells where the header names " +
                  std::to_string(columns.size()) + " columns";
    }
    for (size_t c = 0; c < columns.size() && job.error.empty(); ++c) {
      // An empty cell keeps the command-line value, or the base session's.
      if (row.fields[c].empty()) continue;
      std::string problem = setField(&cells, columns[c], row.fields[c], listFolder);
      if (!problem.empty()) job.error = "column " + columns[c] + ": " + problem;
    }
    // The command-line options come first, with the row's cells laid over them.
    Overrides over = options.over;
    over.layer(cells);
    // Without a session column, the row starts from a new record, and relative covers are looked
    // for in the list's folder.
    job.record = newSessionRecord();
    job.sessionFolder = listFolder;
    if (over.session && job.error.empty()) {
      job.source = *over.session;
      // A base session's covers are looked for beside that session.
      job.sessionFolder = std::string(sys::folderPart(job.source));
      if (!readSessionFile(job.source, &job.record, &reason))
        job.error = "column session: cannot read " + job.source + ": " + reason;
    }
    // The fallback is empty, so a row with no output cell and no stored output path fails with
    // prepareJob's message.
    prepareJob(&job, over, cwd, {});
    if (job.error.empty()) {
      // Two rows writing one file would leave whichever came last: the later one is refused.
      for (const auto& [earlier, line] : outputs) {
        if (earlier == job.output) {
          job.error = job.output + " is written by line " + std::to_string(line) + " already";
          break;
        }
      }
      if (job.error.empty()) outputs.emplace_back(job.output, row.line);
    }
    jobs->push_back(std::move(job));
  }
  return true;
}

// The files a job's pictures are made from: its base session and the cover pictures it uses.
std::vector<std::string> jobInputs(const Job& job, const std::string& dataFolder) {
  std::vector<std::string> inputs;
  if (!job.source.empty()) inputs.push_back(job.source);
  for (const std::string& cover : job.record.CoverPaths) {
    if (cover.empty()) continue;
    // Each cover is located with the data folder and the job's session folder, so its real file's
    // time can be compared.
    inputs.push_back(
        LocateCoverFile(cover, sys::withTrailingSeparator(dataFolder), job.sessionFolder));
  }
  return inputs;
}

// The pictures a job writes.
std::vector<std::string> jobPictures(const Job& job, int turntable) {
  if (turntable == 0) return {job.output};
  std::vector<std::string> paths;
  for (int frame = 0; frame < turntable; ++frame)
    paths.push_back(framePath(job.output, frame, turntable));
  return paths;
}

// True when every picture of the job exists and is newer than every input that exists.
bool upToDate(const Job& job, int turntable, const std::string& dataFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::optional<fs::file_time_type> oldest;
  // oldest becomes the write time of the oldest picture. Any missing picture makes the job out of
  // date.
  for (const std::string& picture : jobPictures(job, turntable)) {
    fs::file_time_type t = fs::last_write_time(picture, ec);
    if (ec) return false;
    if (!oldest || t < *oldest) oldest = t;
  }
  for (const std::string& input : jobInputs(job, dataFolder)) {
    fs::file_time_type t = fs::last_write_time(input, ec);
    // An input whose time cannot be read is ignored. One as new as the oldest picture, or newer,
    // makes the job out of date. jobPictures always yields at least one path, so oldest is set by
    // now.
    if (!ec && t >= *oldest) return false;
  }
  return true;
}

// Draws the jobs that `next` hands out with one renderer (loading the models once), each
// picture written on the writer's thread while the next is drawn. Returns the exit status.
// For a product list the progress bar tells of slow work, and a cover that cannot be loaded
// fails its row.
int drawJobs(const std::vector<const Job*>& jobs, const std::function<int()>& next,
             const std::string& dataFolder, int turntable, bool listed, ShotReporter& report) {
  std::string reason;
  std::function<void(const std::string&)> notes;
  // For a product list, renderer notes are dropped (notes stays empty), so slow-work lines do not
  // break up the bar.
  if (!listed) notes = [&](const std::string& line) { report.note(line); };
  auto renderer = SceneRenderer::create(dataFolder, notes, &reason);
  if (!renderer) {
    // Fails before any shot is taken, with no pictures counted.
    report.failed(-1, reason, 0);
    return 1;
  }
  renderer->refuseUnloadableCovers(listed);
  int pictureIndex = 0;
  ShotWriter writer;
  // next hands out indices into jobs until it returns -1. In one process it counts through the
  // pending jobs; in a worker it draws from the shared counter.
  for (int k; (k = next()) >= 0;) {
    const Job& job = *jobs[static_cast<size_t>(k)];
    // Without a turntable, each job makes one picture.
    const int frames = std::max(1, turntable);
    std::string folder(sys::folderPart(job.output));
    // The output folder is not created; a missing one fails the shot with all its pictures.
    if (!folder.empty() && !sys::isDirectory(folder)) {
      report.failed(k, job.name + ": the output folder " + folder + " does not exist", frames);
      continue;
    }
    if (sys::fileNamePart(job.output).empty()) {
      report.failed(k, job.name + ": the output path names no file", frames);
      continue;
    }
    for (int frame = 0; frame < frames; ++frame) {
      ShotOptions shot = job.shot;
      // Frames are spread evenly over one turn. For example, 4 frames turn 0, 90, 180 and 270
      // degrees, never 360.
      shot.turn = turntable > 0 ? frame * 360.0f / frames : 0.0f;
      progressPipe().drawing(pictureIndex, "Drawing the picture (" +
                                               std::to_string(job.record.OutputWidth) + " x " +
                                               std::to_string(job.record.OutputHeight) + ")");
      std::optional<Image> picture = renderer->render(job.record, job.sessionFolder, &reason, shot);
      if (!picture) {
        // The failing frame and every later one count as failed. For example, a failure at frame
        // index 2 of 5 reports 3.
        report.failed(k, job.name + ": " + reason, frames - frame);
        break;
      }
      std::string path = turntable > 0 ? framePath(job.output, frame, frames) : job.output;
      std::string size = std::to_string(picture->width) + " x " + std::to_string(picture->height);
      // Anything over 4096 x 4096 pixels (about 16.8 million) counts as large.
      const bool large = int64_t{picture->width} * picture->height > int64_t{4096} * 4096;
      if (large) report.note("writing " + path + "...");
      progressPipe().writing(pictureIndex, path);
      writer.add(
          std::move(*picture), path, job.format,
          [&report, path, size, name = job.name, k, pictureIndex](bool ok, const std::string& why) {
            if (ok) {
              progressPipe().wrote(pictureIndex, path);
              report.wrote(k, path, size);
            } else {
              // A failed write costs one picture.
              report.failed(k, name + ": " + why, 1);
            }
          });
      // A very large picture is written before the next is drawn, so that no more than one of
      // them is held at a time.
      if (large) writer.finish();
      ++pictureIndex;
    }
  }
  // Waits until the last pictures are written, so every callback has run before returning.
  writer.finish();
  // Returns 0 even when shots failed, because the reporter has already counted those failures.
  return 0;
}

}  // namespace

int kilnshotMain(int argc, char** argv) {
  // The thumbnail form is checked before ordinary parsing, since its three values are positional.
  if (isThumbnailRequest(argc, argv)) return thumbnailMain(argc, argv);
  Options options;
  int status = parse(argc, argv, &options);
  // -1 means go on. 0 (help or version) or 2 (a bad command line) ends the run here.
  if (status >= 0) return status;
  Shard shard;
  if (std::string why; !options.shard.empty() && !parseShard(options.shard, &shard, &why)) {
    fail("--shard: " + why);
    return 2;
  }
  if (std::string why; options.progressFd >= 0 && !progressPipe().open(options.progressFd, &why)) {
    fail("--progress-fd: " + why);
    return 2;
  }
  progressPipe().loading(0.0, "Reading the render job");
  const bool listed = !options.list.empty();
  // The bar is used only for product lists; for sessions each written picture gets its own line.
  Console console(options.quiet, listed);
  auto say = [&](const std::string& line) { console.note(line); };

  const std::string cwd = sys::currentDirectory();
  const std::string dataFolder = findDataFolder(cwd);

  // Read every job first, so a bad one is reported before minutes of rendering.
  std::vector<Job> jobs;
  if (listed) {
    std::string why;
    if (!listJobs(options, shard, cwd, &jobs, &why)) {
      console.error(why);
      return 1;
    }
  } else {
    std::vector<Job> all = sessionJobs(options, cwd, sys::profileFolder(), say);
    // Session jobs are sharded by their 1-based place on the command line, after all of them are
    // read.
    for (size_t i = 0; i < all.size(); ++i)
      if (inShard(static_cast<int>(i) + 1, shard)) jobs.push_back(std::move(all[i]));
  }
  const int frames = std::max(1, options.turntable);
  std::vector<const Job*> pending;
  std::vector<std::string> names;
  // pending points into jobs, which is not resized after this, so the pointers stay valid through
  // drawing and in forked workers.
  for (const Job& job : jobs) {
    if (!job.error.empty()) {
      console.failed(-1, job.name + ": " + job.error, 0);
    } else if (options.skipExisting && upToDate(job, options.turntable, dataFolder)) {
      console.skipped();
    } else {
      pending.push_back(&job);
      names.push_back(job.name);
    }
  }
  if (!pending.empty()) {
    progressPipe().setPictures(static_cast<int>(pending.size()) * frames);
    progressPipe().loading(0.25, "Loading the box models");
    // The data folder is checked only now: failed jobs are already reported, and with nothing
    // pending no models are needed.
    if (dataFolder.empty()) {
      console.error("cannot find the box models (bin/shadow.a3d) in " + cwd +
                    " or beside the kilnshot program");
      return 1;
    }
    // The total counts pictures, with each turntable frame counted as one.
    console.start(static_cast<int>(pending.size()) * frames);
    // There are never more workers than pending jobs. A single worker draws in this process,
    // without forking.
    const int workers = std::min(options.workers, static_cast<int>(pending.size()));
    if (workers <= 1) {
      int taken = 0;
      auto next = [&]() { return taken < static_cast<int>(pending.size()) ? taken++ : -1; };
      // drawJobs returns non-zero only when the renderer could not be created.
      if (drawJobs(pending, next, dataFolder, options.turntable, listed, console) != 0) return 1;
    } else {
      // Each shot's picture count, used by runWorkers to track what is still outstanding.
      std::vector<int> pictures(pending.size(), frames);
      auto work = [&](ShotReporter& report, WorkerShots& shots) {
        return drawJobs(pending, shots.next, dataFolder, options.turntable, listed, report);
      };
      std::string why;
      if (!runWorkers(workers, names, pictures, work, console, &why)) {
        console.error(why);
        return 1;
      }
    }
  }
  // The summary is printed only for product lists.
  if (listed) console.summary();
  // Exits 1 when any shot failed, counting rows with errors and shots lost with a worker.
  return console.failures() == 0 ? 0 : 1;
}

}  // namespace kestrum
