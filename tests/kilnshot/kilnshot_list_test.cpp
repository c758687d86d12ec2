// Product lists: the CSV reader and the shard choice on their own, then `kilnshot --list` run as a
// user would (quoted and UTF-8 names, a bad row among good ones, --skip-existing, shards that
// together cover the list, workers that draw what one process draws).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "image/image.h"
#include "kilnshot/product_list.h"
#include "kilnshot_fixture.h"

namespace fs = std::filesystem;
using namespace kestrum;

namespace {

// --- The CSV reader --------------------------------------------------------------------------

struct CsvCase {
  // A CSV case: a label for failure messages, the text handed to parseCsv, and the records it must
  // yield in order.
  const char* what;
  std::string text;
  // Each record as its line, its fields joined with '|', or "!" and the start of its fault.
  std::vector<std::pair<int, std::string>> records;
};

// Renders a record in the form the cases use: an error record becomes "!" and its message, any
// other its fields joined by '|', so fields {"", "x", ""} give "|x|" and a record with no fields
// gives "".
std::string describe(const CsvRecord& r) {
  if (!r.error.empty()) return "!" + r.error;
  std::string out;
  for (size_t i = 0; i < r.fields.size(); ++i) out += (i ? "|" : "") + r.fields[i];
  return out;
}

TEST(ProductListCsv, ReadsRecordsAndTiesEachFaultToItsLine) {
  const std::vector<CsvCase> cases = {
      {"plain, LF and CRLF", "a,b\r\nc,d\n", {{1, "a|b"}, {2, "c|d"}}},
      {"no line end at the end", "a,b\nc,d", {{1, "a|b"}, {2, "c|d"}}},
      {"empty fields", ",x,\n", {{1, "|x|"}}},
      {"quoted comma, doubled quote", "\"a, b\",\"say \"\"hi\"\"\"\n", {{1, "a, b|say \"hi\""}}},
      {"line break inside quotes; the next record starts two lines on",
       "\"one\ntwo\",x\ny,z\n",
       {{1, "one\ntwo|x"}, {3, "y|z"}}},
      {"UTF-8 and a byte order mark",
       "\xEF\xBB\xBFname\nB\xC3\xBC\x63her \xE2\x80\x9C\x31\xE2\x80\x9D\n",
       {{1, "name"}, {2, "B\xC3\xBC\x63her \xE2\x80\x9C\x31\xE2\x80\x9D"}}},
      {"empty lines are no records", "a\n\n\r\nb\n", {{1, "a"}, {4, "b"}}},
      {"a quote inside an unquoted field spoils its line only",
       "a,b\"c\nd,e\n",
       {{1, "!a quote inside a field"}, {2, "d|e"}}},
      {"text after a closing quote",
       "\"a\"b,c\nd\n",
       {{1, "!text after a closing quote"}, {2, "d"}}},
      {"bytes that are not UTF-8",
       "ok\n\xFF\xFE,x\nfine\n",
       {{1, "ok"}, {2, "!the text is not UTF-8"}, {3, "fine"}}},
      {"an overlong form is not UTF-8", "\xC0\xAF\n", {{1, "!the text is not UTF-8"}}},
      {"a quote left open ends the list",
       "a\n\"b,c\nd\n",
       {{1, "a"}, {2, "!the quote opened on line 2 is never closed"}}},
  };
  for (const CsvCase& c : cases) {
    std::vector<CsvRecord> got = parseCsv(c.text);
    // ASSERT inside the loop returns from the whole test, so a count mismatch in one case skips
    // the cases after it; the per-record checks below use EXPECT and carry on.
    ASSERT_EQ(got.size(), c.records.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].line, c.records[i].first) << c.what << ", record " << i;
      std::string d = describe(got[i]);
      // Only the start of the description must match, so an error message may carry further words
      // after the part a case gives.
      EXPECT_EQ(d.substr(0, c.records[i].second.size()), c.records[i].second)
          << c.what << ", record " << i << ": " << d;
    }
  }
}

// --- Shards ------------------------------------------------------------------------------------

struct ShardCase {
  const char* text;
  // The variables this case's parseShard sees; any name missing from the map reads as unset.
  std::map<std::string, std::string> env;
  int index, count;     // 0, 0: refused
  const char* message;  // part of the refusal
};

TEST(ProductListShard, TakesKAndNFromTheTextOrEachSchedulersVariables) {
  // Worked values from the cases: Slurm task 5 from a first task of 3 is shard 5 - 3 + 1 = 3; task
  // 6 from 0 in steps of 2 is 6 / 2 + 1 = 4; Kubernetes index 3 is shard 4; GNU parallel sequence
  // 5 over 3 shards wraps to 2.
  const std::vector<ShardCase> cases = {
      {"2/3", {}, 2, 3, ""},
      {"3/3", {{"SLURM_ARRAY_TASK_ID", "0"}}, 3, 3, ""},  // K/N wins over the variables
      {"0/3", {}, 0, 0, "does not exist"},
      {"4/3", {}, 0, 0, "does not exist"},
      {"2", {}, 0, 0, "bad shard"},
      {"a/3", {}, 0, 0, "bad shard"},
      {"1/0", {}, 0, 0, "bad shard"},
      // Kubernetes Indexed Job: a 0-based index, the completions given.
      {"auto/4", {{"JOB_COMPLETION_INDEX", "0"}}, 1, 4, ""},
      {"auto/4", {{"JOB_COMPLETION_INDEX", "3"}}, 4, 4, ""},
      {"auto/4", {{"JOB_COMPLETION_INDEX", "4"}}, 0, 0, "does not exist"},
      {"auto", {{"JOB_COMPLETION_INDEX", "1"}}, 0, 0, "auto/N"},
      // Slurm job array: counted from the array's first task, in its steps.
      {"auto",
       {{"SLURM_ARRAY_TASK_ID", "5"},
        {"SLURM_ARRAY_TASK_MIN", "3"},
        {"SLURM_ARRAY_TASK_COUNT", "4"}},
       3,
       4,
       ""},
      {"auto",
       {{"SLURM_ARRAY_TASK_ID", "6"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_STEP", "2"},
        {"SLURM_ARRAY_TASK_COUNT", "5"}},
       4,
       5,
       ""},
      {"auto/3", {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, 2, 3, ""},
      {"auto/2",
       {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
       0,
       0,
       "has 3 tasks"},
      {"auto", {{"SLURM_ARRAY_TASK_ID", "1"}}, 0, 0, "SLURM_ARRAY_TASK_COUNT"},
      // GNU parallel: a 1-based sequence number, wrapping round past N.
      {"auto/3", {{"PARALLEL_SEQ", "1"}}, 1, 3, ""},
      {"auto/3", {{"PARALLEL_SEQ", "5"}}, 2, 3, ""},
      {"auto", {{"PARALLEL_SEQ", "2"}}, 0, 0, "auto/N"},
      {"auto/3", {}, 0, 0, "no scheduler"},
  };
  for (const ShardCase& c : cases) {
    // Stands in for getenv so each case sees only its own map and nothing from the test process's
    // environment; the returned pointer lives as long as c.env.
    auto env = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    Shard shard;
    std::string error;
    bool ok = parseShard(c.text, &shard, &error, env);
    // The variable count goes in the label because the same text, such as "auto/4", appears in
    // several cases.
    std::string label = std::string(c.text) + " with " + std::to_string(c.env.size()) + " vars";
    if (c.count == 0) {
      EXPECT_FALSE(ok) << label;
      EXPECT_NE(error.find(c.message), std::string::npos) << label << ": " << error;
    } else {
      ASSERT_TRUE(ok) << label << ": " << error;
      EXPECT_EQ(shard.index, c.index) << label;
      EXPECT_EQ(shard.count, c.count) << label;
    }
  }
}

// Checks that shards 1..N, for every N from 1 to 5, split rows 1 to 17 so that no row is missed
// and none is taken twice.
TEST(ProductListShard, EveryRowFallsInExactlyOneShard) {
  for (int count = 1; count <= 5; ++count)
    for (int row = 1; row <= 17; ++row) {
      int in = 0;
      // inShard's bool adds as 0 or 1; the braces build a Shard from index and count, the index
      // counting from 1.
      for (int index = 1; index <= count; ++index) in += inShard(row, {index, count});
      EXPECT_EQ(in, 1) << "row " << row << " of " << count << " shards";
    }
}

// --- kilnshot --list ------------------------------------------------------------------------

class KilnshotList : public KilnshotRun {
 protected:
  void writeText(const fs::path& path, const std::string& text) {
    // Binary mode keeps "\r\n" and other bytes exactly as given; the temporary stream closes, and
    // so flushes, at the end of the statement, before kilnshot reads the file.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Saves a 32 x 32 picture of one colour under dir and returns its full path, for use in a cover
  // cell.
  std::string cover(const std::string& name, uint32_t rgba) {
    std::string path = (dir / name).string();
    EXPECT_TRUE(saveImage(makeImage(32, 32, rgba), path));
    return path;
  }
  // The "N written, M skipped, K failed" summary as three numbers.
  std::vector<int> summary() {
    // The last summary in printed is taken; with none, the empty result fails any comparison with
    // three numbers.
    size_t at = printed.rfind(" written, ");
    if (at == std::string::npos) return {};
    // Steps back to the "kilnshot: " prefix and past its 10 characters; sscanf leaves any number
    // it cannot read at 0, so "kilnshot: 2 written, 0 skipped, 1 failed" gives {2, 0, 1}.
    size_t start = printed.rfind("kilnshot: ", at) + 10;
    int w = 0, s = 0, f = 0;
    std::sscanf(printed.c_str() + start, "%d written, %d skipped, %d failed", &w, &s, &f);
    return {w, s, f};
  }
  fs::file_time_type stamp(const fs::path& p) { return fs::last_write_time(p); }
};

// Covers and outputs whose names hold commas, quotes and letters beyond ASCII, named in quoted
// fields; each row gives the picture its options give on the command line.
TEST_F(KilnshotList, QuotedAndUtf8NamesRenderAsTheSameOptionsDo) {
  fs::create_directories(dir / "art");
  cover("art/caf\xC3\xA9, front.png", 0xFF2040E0u);
  cover("art/r\xC3\xBC\x63ken \"B\".png", 0xFF20C040u);
  // The header writes "Output " and " front" with a capital and spaces, yet the run must succeed;
  // the second row leaves front, back, style and camera empty.
  writeText(dir / "list.csv",
            "Output , front,back,style,camera,size\r\n"
            "\"B\xC3\xBC\x63her, \"\"eins\"\".png\",\"art/caf\xC3\xA9, front.png\","
            "\"art/r\xC3\xBC\x63ken \"\"B\"\".png\",1,top-left,120x125\r\n"
            "\xE6\x9C\xAC.jpg,,,,,120x125\r\n");
  ASSERT_EQ(run({"--list", (dir / "list.csv").string()}), 0) << printed;
  EXPECT_EQ(summary(), (std::vector<int>{2, 0, 0})) << printed;

  // The expected name has the CSV cell's doubled quotes undone.
  const fs::path first = dir / "B\xC3\xBC\x63her, \"eins\".png";
  const fs::path second = dir / "\xE6\x9C\xAC.jpg";
  ASSERT_TRUE(fs::exists(first)) << printed;
  ASSERT_TRUE(fs::exists(second)) << printed;
  EXPECT_EQ(formatFromFileName(second.string()), ImageFormat::Jpeg);

  // The first row through the command line's options: the same bytes.
  std::string session = save(newSessionRecord(), "plain.ksm");
  // The same covers, style, camera and size as options on a fresh session; equal bytes below show
  // the first row's cells map onto these options.
  ASSERT_EQ(
      run({"--cover", "front=" + (dir / "art/caf\xC3\xA9, front.png").string(), "--cover",
           "back=" + (dir / "art/r\xC3\xBC\x63ken \"B\".png").string(), "--style", "1", "--camera",
           "top-left", "--size", "120x125", "-o", (dir / "cli.png").string(), session}),
      0)
      << printed;
  EXPECT_EQ(test::fileBytes(first), test::fileBytes(dir / "cli.png"));
}

// Bad rows among good ones: a bad value, a short row, a cover that is no picture (which would
// otherwise show the stock picture in the product's place).
TEST_F(KilnshotList, ABadRowIsReportedAndSkippedAndTheRestWritten) {
  // Text in a .png file, so loading it as a cover fails and its row is refused.
  writeText(dir / "broken.png", "not a picture");
  writeText(dir / "list.csv",
            "output,style,size,front\n"
            "one.png,2,100x104,\n"
            "two.png,99,100x104,\n"
            "three.png,,100x104,\n"
            "four.png,3\n"
            "five.png,,100x104,broken.png\n");
  EXPECT_EQ(run({"--list", (dir / "list.csv").string()}), 1) << printed;
  EXPECT_NE(printed.find("list.csv line 3: column style: bad style \"99\""), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("list.csv line 5: 2 cells where the header names 4 columns"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("list.csv line 6: cannot load the cover picture"), std::string::npos)
      << printed;
  EXPECT_TRUE(fs::exists(dir / "one.png"));
  EXPECT_FALSE(fs::exists(dir / "two.png"));
  EXPECT_TRUE(fs::exists(dir / "three.png"));
  EXPECT_FALSE(fs::exists(dir / "four.png"));
  EXPECT_FALSE(fs::exists(dir / "five.png"));
  EXPECT_EQ(summary(), (std::vector<int>{2, 0, 3})) << printed;
}

// A bad header, an empty text or a missing file stops the whole list: status 1 and no output at
// all.
TEST_F(KilnshotList, AListItCannotUseRendersNothing) {
  struct Case {
    std::string text, message;
  };
  // Column names clash regardless of case, as "output" and "Output" show.
  const std::vector<Case> cases = {
      {"output,colour\na.png,red\n", "line 1: unknown column \"colour\""},
      {"output,Output\na.png,b.png\n", "the column \"output\" is given twice"},
      {"", "the list is empty"},
  };
  for (const Case& c : cases) {
    writeText(dir / "list.csv", c.text);
    EXPECT_EQ(run({"--list", (dir / "list.csv").string()}), 1) << c.message;
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(dir / "a.png"));
  }
  EXPECT_EQ(run({"--list", (dir / "none.csv").string()}), 1);
  EXPECT_NE(printed.find("cannot read the product list"), std::string::npos) << printed;
}

// A base session per row; its empty cells keep the session's values; the output falls back to
// the session's, and a row with none is refused.
TEST_F(KilnshotList, EmptyCellsKeepTheBaseSessionsValues) {
  // The base session sets style 7 and an output path, which empty cells in rows naming it must
  // keep.
  SessionRecord base = smallSession();
  base.Style = 7;
  base.OutputPath = (dir / "from-session.png").string();
  save(base, "base.ksm");
  writeText(dir / "list.csv",
            "session,output,style\n"
            "base.ksm,,\n"
            ",nowhere.png,\n"
            "base.ksm,other.png,7\n"
            ",,\n");
  // --size applies to every row, which is why the session's output comes out 100 wide.
  EXPECT_EQ(run({"--list", (dir / "list.csv").string(), "--size", "100x104"}), 1) << printed;
  EXPECT_NE(printed.find("line 5: no output file"), std::string::npos) << printed;
  ASSERT_TRUE(fs::exists(dir / "from-session.png"));
  EXPECT_EQ(load(dir / "from-session.png").width, 100);
  EXPECT_EQ(test::fileBytes(dir / "from-session.png"), test::fileBytes(dir / "other.png"));
  // The default style (3) differs from the session's.
  ASSERT_TRUE(fs::exists(dir / "nowhere.png"));
  EXPECT_NE(test::fileBytes(dir / "nowhere.png"), test::fileBytes(dir / "other.png"));
}

// The dimensions column takes what --dimensions takes (a quoted cell, since the text holds a
// comma) and builds the same model.
TEST_F(KilnshotList, DimensionsColumnBuildsWhatTheOptionBuilds) {
  writeText(dir / "list.csv",
            "output,style,dimensions,size\n"
            "stock.png,1,,100x104\n"
            "sized.png,1,\"4x9in,600p\",100x104\n"
            "bad.png,1,lots,100x104\n");
  EXPECT_EQ(run({"--list", (dir / "list.csv").string()}), 1) << printed;
  EXPECT_NE(printed.find("list.csv line 4: column dimensions: "), std::string::npos) << printed;
  EXPECT_EQ(summary(), (std::vector<int>{2, 0, 1})) << printed;
  ASSERT_TRUE(fs::exists(dir / "sized.png"));
  EXPECT_NE(test::fileBytes(dir / "stock.png"), test::fileBytes(dir / "sized.png"));
  std::string session = save(newSessionRecord(), "plain.ksm");
  ASSERT_EQ(run({"--style", "1", "--dimensions", "4x9in,600p", "--size", "100x104", "-o",
                 (dir / "cli.png").string(), session}),
            0)
      << printed;
  // The option on a fresh session gives the very bytes of the sized row.
  EXPECT_EQ(test::fileBytes(dir / "sized.png"), test::fileBytes(dir / "cli.png"));
}

TEST_F(KilnshotList, SkipExistingRendersOnlyWhatATouchedCoverChanged) {
  cover("a.png", 0xFF2040E0u);
  cover("b.png", 0xFF20C040u);
  writeText(dir / "list.csv",
            "output,front,size\n"
            "one.png,a.png,100x104\n"
            "two.png,b.png,100x104\n"
            "three.png,,100x104\n");
  const std::string list = (dir / "list.csv").string();
  ASSERT_EQ(run({"--list", list, "--skip-existing"}), 0) << printed;
  EXPECT_EQ(summary(), (std::vector<int>{3, 0, 0})) << printed;

  // Every picture newer than its inputs, then cover b changed after them.
  auto now = fs::file_time_type::clock::now();
  // Covers set an hour back and outputs half an hour back, so each output is newer than its cover
  // until b.png is moved to now.
  for (const char* name : {"a.png", "b.png"})
    fs::last_write_time(dir / name, now - std::chrono::hours(1));
  for (const char* name : {"one.png", "two.png", "three.png"})
    fs::last_write_time(dir / name, now - std::chrono::minutes(30));
  fs::last_write_time(dir / "b.png", now);
  ASSERT_EQ(run({"--list", list, "--skip-existing"}), 0) << printed;
  // Only two.png, whose cover b.png is now newer, is redrawn; three.png has no cover and is
  // skipped although list.csv, written before the first run, is newer than its new stamp.
  EXPECT_EQ(summary(), (std::vector<int>{1, 2, 0})) << printed;
  EXPECT_GT(stamp(dir / "two.png"), now - std::chrono::minutes(1));
  EXPECT_LT(stamp(dir / "one.png"), now - std::chrono::minutes(20));

  // A missing picture is drawn again; without the option everything is.
  fs::remove(dir / "three.png");
  ASSERT_EQ(run({"--list", list, "--skip-existing"}), 0) << printed;
  // Only the removed three.png is drawn; two.png, redrawn last run, is again newer than b.png.
  EXPECT_EQ(summary(), (std::vector<int>{1, 2, 0})) << printed;
  EXPECT_TRUE(fs::exists(dir / "three.png"));
  ASSERT_EQ(run({"--list", list}), 0) << printed;
  EXPECT_EQ(summary(), (std::vector<int>{3, 0, 0})) << printed;
}

// Five rows over three shards, from K/N and from a Slurm array's variables: every picture once.
TEST_F(KilnshotList, ShardsTogetherWriteTheWholeListOnce) {
  // Five rows with styles 1 to 5 at 80 x 84, each with its own output name.
  std::string text = "output,style,size\n";
  for (int row = 1; row <= 5; ++row)
    text += "row" + std::to_string(row) + ".png," + std::to_string(row) + ",80x84\n";
  writeText(dir / "list.csv", text);
  const std::string list = (dir / "list.csv").string();
  for (bool fromSlurm : {false, true}) {
    // Each pass starts with no row pictures, so every file a shard writes shows up as new.
    for (int row = 1; row <= 5; ++row) fs::remove(dir / ("row" + std::to_string(row) + ".png"));
    int written = 0;
    for (int k = 1; k <= 3; ++k) {
      std::set<std::string> before;
      // The names present before this shard's run; only names absent here count as written by it.
      for (const auto& e : fs::directory_iterator(dir)) before.insert(e.path().filename());
      if (fromSlurm) {
        // Task IDs 10, 11 and 12 from a first task of 10 give shards 1, 2 and 3, as k does in the
        // K/N pass; kilnshot inherits them from this process's environment.
        setenv("SLURM_ARRAY_TASK_ID", std::to_string(k + 9).c_str(), 1);
        setenv("SLURM_ARRAY_TASK_MIN", "10", 1);
        setenv("SLURM_ARRAY_TASK_COUNT", "3", 1);
      }
      int status = run({"--list", list, "--shard", fromSlurm ? "auto" : std::to_string(k) + "/3"});
      // Cleared after every run so the variables reach neither the next K/N run nor later tests.
      unsetenv("SLURM_ARRAY_TASK_ID");
      unsetenv("SLURM_ARRAY_TASK_MIN");
      unsetenv("SLURM_ARRAY_TASK_COUNT");
      ASSERT_EQ(status, 0) << printed;
      std::vector<std::string> made;
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".png" && !before.count(e.path().filename()))
          made.push_back(e.path().filename());
      // Shard k takes rows k and k + 3.
      std::set<std::string> expected = {"row" + std::to_string(k) + ".png"};
      if (k + 3 <= 5) expected.insert("row" + std::to_string(k + 3) + ".png");
      EXPECT_EQ(std::set<std::string>(made.begin(), made.end()), expected) << k;
      // Checked before indexing, since summary() returns an empty vector when no summary was
      // printed.
      ASSERT_EQ(summary().size(), 3u) << printed;
      written += summary()[0];
    }
    EXPECT_EQ(written, 5);
    for (int row = 1; row <= 5; ++row)
      EXPECT_TRUE(fs::exists(dir / ("row" + std::to_string(row) + ".png"))) << row;
  }
}

// Two worker processes draw what one draws, byte for byte; quiet prints nothing.
TEST_F(KilnshotList, WorkersDrawWhatOneProcessDraws) {
  cover("a.png", 0xFF2040E0u);
  std::string text = "output,style,front,reflection,size\n";
  // Row r draws style 3r with cover a.png, and odd rows add a 0.4 reflection, so the rows differ
  // in their settings.
  for (int row = 1; row <= 5; ++row)
    text += "one/" + std::to_string(row) + ".png," + std::to_string(row * 3) + ",a.png," +
            (row % 2 ? "0.4" : "") + ",90x94\n";
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two");
  writeText(dir / "one.csv", text);
  std::string two = text;
  // Replaces each "one/" in turn until none is left, so the second list sends every picture to the
  // two folder.
  for (size_t at; (at = two.find("one/")) != std::string::npos;) two.replace(at, 4, "two/");
  writeText(dir / "two.csv", two);
  ASSERT_EQ(run({"--list", (dir / "one.csv").string()}), 0) << printed;
  ASSERT_EQ(run({"--list", (dir / "two.csv").string(), "--jobs", "2", "-q"}), 0) << printed;
  // printed holds only stderr, and -q must leave it empty, summary included.
  EXPECT_EQ(printed, "");
  for (int row = 1; row <= 5; ++row) {
    std::string name = std::to_string(row) + ".png";
    ASSERT_TRUE(fs::exists(dir / "two" / name)) << name;
    EXPECT_EQ(test::fileBytes(dir / "one" / name), test::fileBytes(dir / "two" / name)) << name;
  }
}

}  // namespace
