// What the package carries besides the programs: man pages made from their --help, bash
// completion for kilnshot, the licence as a Debian copyright file, the changelog and the AppStream
// release, all agreeing with the programs' own version.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "install_support.h"

using namespace releasetest;

namespace {

// The options a program's --help lists ("  -o, --output FILE", "  --size WxH", ...).
std::vector<std::string> optionsInHelp(const std::string& help) {
  std::vector<std::string> options;
  std::istringstream lines(help);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word && word[0] == '-') {
      if (word.back() == ',') word.pop_back();
      options.push_back(word);
    }
  }
  return options;
}

// Each test installs into a prefix of its own: ctest runs the tests of this suite as separate
// processes side by side, and a shared prefix would be wiped by one while the other reads it.
class InstalledDocuments : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = installIntoFreshPrefix(std::string("installed_documents_") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  fs::path prefix() const { return folder_ / "prefix"; }
  fs::path folder_;
};

TEST_F(InstalledDocuments, ManPagesShowEveryOptionOfTheHelp) {
  struct Page {
    const char* program;
    const char* name;  // the NAME line
  };
  for (const Page& page : {Page{"kilnshot", "kilnshot - render Kestrum sessions to pictures"},
                           Page{"kestrum", "kestrum - make 3D product shots of packaging"}}) {
    SCOPED_TRACE(page.program);
    const fs::path program = fs::path(KESTRUM_RUN_DIR) / page.program;
    if (!fs::exists(program)) continue;  // a build without the window
    EXPECT_TRUE(
        fs::is_regular_file(prefix() / "share/man/man1" / (page.program + std::string(".1.gz"))));
    // What `man PROGRAM` shows once the prefix's pages are on the manual path.
    Result shown = run("MANPATH=" + quoted(prefix() / "share/man") + " MANWIDTH=200 man -P cat " +
                       page.program);
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_NE(shown.output.find(page.name), std::string::npos) << shown.output;
    Result help = run(quoted(program) + " --help");
    const std::vector<std::string> options = optionsInHelp(help.output);
    EXPECT_GE(options.size(), 3u) << help.output;
    for (const std::string& option : options)
      EXPECT_NE(shown.output.find(option), std::string::npos) << option;
  }
}

// The completion script as bash runs it for the line typed so far.
TEST_F(InstalledDocuments, BashCompletesKilnshotsOptionsAndValues) {
  const fs::path script = prefix() / "share/bash-completion/completions/kilnshot";
  ASSERT_TRUE(fs::is_regular_file(script));
  auto complete = [&](const std::string& line) {
    Result r =
        run("PATH=" + quoted(prefix() / "bin") + ":\"$PATH\" bash -c '. \"$0\"; " +
            "COMP_LINE=\"$1\"; COMP_POINT=${#COMP_LINE}; _kilnshot; " +
            "printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort' " + quoted(script) + " '" + line + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
  };
  struct Case {
    const char* typed;
    const char* offered;
  };
  const Case cases[] = {
      {"kilnshot --fo", "--format\n"},
      {"kilnshot --format ", "bmp\njpg\npng\n"},
      {"kilnshot --cover fr", "front=\n"},
      {"kilnshot --camera bottom-", "bottom-center\nbottom-left\nbottom-right\n"},
      {"kilnshot -o shot.png --tra", "--transparent\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(complete(c.typed), c.offered) << c.typed;

  // A bare dash offers exactly the options the installed program's --help lists.
  Result help = run(quoted(prefix() / "bin/kilnshot") + " --help");
  std::set<std::string> expected;
  for (const std::string& option : optionsInHelp(help.output)) expected.insert(option);
  std::string listed;
  for (const std::string& option : expected) listed += option + "\n";
  EXPECT_EQ(complete("kilnshot -"), listed);
}

TEST_F(InstalledDocuments, LicenceChangelogAndReleaseAgreeWithTheProgram) {
  const fs::path doc = prefix() / "share/doc/kestrum";
  // The copyright file holds every line of LICENSE after its title, indented.
  const std::string copyright = kestrum::test::fileText(doc / "copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/", 0), 0u);
  std::istringstream licence(kestrum::test::fileText(fs::path(KESTRUM_SOURCE_DIR) / "LICENSE"));
  std::string line;
  std::getline(licence, line);  // "MIT License"
  int lines = 0;
  while (std::getline(licence, line)) {
    if (line.empty()) continue;
    EXPECT_NE(copyright.find("\n " + line + "\n"), std::string::npos) << line;
    ++lines;
  }
  EXPECT_GT(lines, 10);

  Result version = run(quoted(prefix() / "bin/kilnshot") + " --version");
  ASSERT_EQ(version.output.rfind("kilnshot ", 0), 0u) << version.output;
  const std::string number = version.output.substr(9, version.output.find('\n') - 9);
  Result changelog = run("zcat " + quoted(doc / "changelog.gz"));
  EXPECT_EQ(changelog.output.rfind("kestrum (" + number + ") unstable; urgency=medium\n", 0), 0u)
      << changelog.output;

  if (fs::exists(prefix() / "share/metainfo")) {
    const std::string metainfo =
        kestrum::test::fileText(prefix() / "share/metainfo/io.kestrum.Kestrum.metainfo.xml");
    EXPECT_NE(metainfo.find("<project_license>MIT</project_license>"), std::string::npos);
    EXPECT_NE(metainfo.find("<release version=\"" + number + "\""), std::string::npos) << metainfo;
  }
}

}  // namespace
