// kestrum's command line: a session to open, --help and --version, and clear refusals. The
// installed program's man page is made from the same --help, so it must work without a display.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"

namespace {

struct Case {
  std::vector<std::string> args;
  int status;           // what ParseCommandLine returns
  std::string session;  // the session it gives when the program starts
  std::string printed;  // a piece of what it prints on stdout
  std::string said;     // a piece of what it prints on stderr
};

TEST(CommandLine, SessionHelpVersionAndRefusals) {
  const Case cases[] = {
      {{}, -1, "", "", ""},
      {{"box.ksm"}, -1, "box.ksm", "", ""},
      {{"--", "-dash.ksm"}, -1, "-dash.ksm", "", ""},
      {{"--help"}, 0, "", "Usage: kestrum [SESSION.ksm]", ""},
      {{"-h", "box.ksm"}, 0, "", "--version      show the version", ""},
      {{"--version"}, 0, "", "kestrum 1.0.0\n", ""},
      {{"--fullscreen"}, 2, "", "", "unknown option --fullscreen"},
      {{"a.ksm", "b.ksm"}, 2, "", "", "one session file at most"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv = {const_cast<char*>("kestrum")};
    std::string joined;
    for (const std::string& a : c.args) {
      argv.push_back(const_cast<char*>(a.c_str()));
      joined += a + " ";
    }
    SCOPED_TRACE(joined);
    std::string session = "left over";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = ParseCommandLine(int(argv.size()), argv.data(), &session);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    if (status < 0) {
      EXPECT_EQ(session, c.session);
    }
    if (c.printed.empty()) {
      EXPECT_EQ(out, "");
    }
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    if (c.said.empty()) {
      EXPECT_EQ(err, "");
    }
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
  }
}

// The program itself, with no display to open: --help and --version answer all the same.
TEST(CommandLine, TheProgramAnswersHelpWithoutADisplay) {
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " KESTRUM_RUN_DIR "/kestrum --help";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  EXPECT_EQ(out.rfind("Usage: kestrum [SESSION.ksm]\n", 0), 0u) << out;
}

}  // namespace
