// kestrum's command line: an optional session file to open, and the usual --help and --version.
#include <cstdio>
#include <string>

#include "app/app.h"
#include "kestrum/version.h"

namespace {

const char* const kUsage =
    "Usage: kestrum [SESSION.ksm]\n"
    "Makes a 3D product shot of packaging from flat cover pictures.\n"
    "\n"
    "Opens the main window: pick a box style, give it up to six cover pictures, turn\n"
    "and light the preview, save the work as a session and render the final picture\n"
    "with kilnshot. A session named on the command line is opened at start-up, as\n"
    "File > Open would.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "The program reads its box models (bin/) and manual (help/) from the working\n"
    "directory; the installed kestrum command starts it in its data folder.\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when it could not be opened, 2 for\n"
    "a bad command line.\n";

}  // namespace

// Scans the arguments left to right and stops at the first that decides the outcome, so `kestrum
// --help --bogus` prints the help, while `kestrum --bogus --help` returns 2.
int ParseCommandLine(int argc, char** argv, std::string* sessionFile) {
  // Cleared first, so a run that names no file never keeps the caller's earlier value.
  sessionFile->clear();
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // After "--", every argument is a file name, even one such as "-x"; a second "--" is then
    // taken as a file name too.
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!optionsEnd && arg == "--version") {
      std::printf("kestrum %s\n", kKestrumVersion);
      return 0;
    } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "kestrum: unknown option %s (see kestrum --help)\n", arg.c_str());
      return 2;
    } else if (!sessionFile->empty()) {
      std::fprintf(stderr, "kestrum: give one session file at most (see kestrum --help)\n");
      return 2;
    } else {
      *sessionFile = arg;
    }
  }
  return -1;
}
