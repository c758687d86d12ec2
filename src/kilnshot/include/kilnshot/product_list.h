// The pieces of `kilnshot --list` that need no renderer: reading a product list (CSV) and
// choosing the rows one worker of a cluster renders.
//
// The list is read by a small parser of our own. Debian's CSV libraries do not fit: libcsv is C
// with callbacks, has had no upstream release for over ten years and does not say on which line
// a fault is; fast-cpp-csv-parser fixes the number of columns at compile time and refuses line
// breaks inside quoted fields, which spreadsheets write for multi-line cells. What a product list
// needs is small: RFC 4180 records, the line each starts on, and a fault tied to its row.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

// One record of a CSV text: its fields, the line it starts on (1 for the first), and, when the
// record is malformed, why (its fields are then not to be used).
struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
  std::string error;
};

// Splits RFC 4180 text into records: fields separated by commas, records ended by CR LF or LF,
// a field in double quotes may hold commas, line breaks and doubled quotes (""). Strict where
// a guess could shift columns: a quote inside an unquoted field, text after a closing quote,
// bytes that are not UTF-8, or a quote left open are faults of that record; parsing goes on at
// the next line (after an open quote there is none). A UTF-8 byte order mark at the start is
// skipped; empty lines are no records.
std::vector<CsvRecord> parseCsv(std::string_view text);

// Which rows of a list one worker renders: rows whose 1-based index is `index` modulo `count`.
struct Shard {
  int index = 1;  // 1..count
  int count = 1;
};

// Reads `--shard` text: "K/N" (1 <= K <= N), or "auto" / "auto/N" taking K (and N) from a
// scheduler's variables, looked up with `env` (getenv by default):
//  - Kubernetes Indexed Job: JOB_COMPLETION_INDEX (0-based), N from "auto/N";
//  - Slurm job array: SLURM_ARRAY_TASK_ID counted from SLURM_ARRAY_TASK_MIN (0 when unset) in
//    steps of SLURM_ARRAY_TASK_STEP (1 when unset), N from SLURM_ARRAY_TASK_COUNT ("auto/N", if
//    given, must agree);
//  - GNU parallel: PARALLEL_SEQ (1-based; jobs beyond N wrap round), N from "auto/N".
// The first of these whose index variable is set is used. False with a reason for bad text, no
// scheduler's variables, a missing N or an index outside 1..N.
bool parseShard(const std::string& text, Shard* shard, std::string* error,
                const std::function<const char*(const char*)>& env = {});

inline bool inShard(int row, const Shard& shard) {
  return (row - shard.index) % shard.count == 0;
}

}  // namespace kestrum
