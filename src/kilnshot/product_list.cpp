// Reading product lists and choosing a worker's rows.
#include "kilnshot/product_list.h"

#include <cstdlib>
#include <string>

namespace kestrum {
namespace {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUtf8(std::string_view text) {
  // Walks the text one code point at a time: the lead byte fixes how many continuation bytes
  // follow and gives the value's top bits, and each continuation byte adds six more bits.
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int more;
    unsigned long value;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1, value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, value = c & 0x07;
    } else {
      return false;
    }
    // The `more` continuation bytes sit at i+1 to i+more, so i+more must still be inside the text;
    // a sequence cut off by the end of the field fails here.
    if (i + more >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      value = (value << 6) | (d & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, which is below 0x800
    // (overlong); ED A0 80 decodes to 0xD800 (a surrogate); F4 90 80 80 decodes to 0x110000, which
    // is past U+10FFFF.
    if ((more == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (more == 3 && (value < 0x10000 || value > 0x10FFFF)))
      return false;
    i += more + 1;
  }
  return true;
}

}  // namespace

std::vector<CsvRecord> parseCsv(std::string_view text) {
  std::vector<CsvRecord> records;
  size_t i = 0;
  // A byte order mark is skipped only at the very start, so the first field's bytes do not include
  // it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  int line = 1;
  const size_t n = text.size();
  // A line ends at a LF, at a CR LF pair, or at the end of the text; a CR on its own is not a line
  // end and is treated as a fault below.
  auto atLineEnd = [&](size_t at) {
    return at >= n || text[at] == '\n' || (text[at] == '\r' && at + 1 < n && text[at + 1] == '\n');
  };
  // Moves past the line end at `i` (if any) and counts the line.
  auto endLine = [&]() {
    if (i < n && text[i] == '\r') ++i;
    if (i < n && text[i] == '\n') ++i;
    ++line;
  };
  // Each pass either skips one empty line or reads one whole record, which may run over several
  // lines when a quoted field holds line breaks.
  while (i < n) {
    if (atLineEnd(i)) {  // an empty line
      endLine();
      continue;
    }
    CsvRecord record;
    record.line = line;
    std::string field;
    bool recordDone = false;
    while (!recordDone) {
      field.clear();
      if (i < n && text[i] == '"') {
        // The opening line is kept for the message, because `line` moves on as the quoted field
        // crosses line breaks.
        const int opened = line;
        ++i;
        bool closed = false;
        while (i < n) {
          char c = text[i];
          if (c == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          // Newlines inside quotes are counted so that the records after a multi-line cell report
          // the right starting line; a CR LF inside quotes is kept in the field as it is.
          if (c == '\n') ++line;
          field += c;
          ++i;
        }
        if (!closed) {
          record.error = "the quote opened on line " + std::to_string(opened) + " is never closed";
          records.push_back(std::move(record));
          // An unclosed quote has taken in the rest of the text, so nothing is left to parse and
          // this record is the last one.
          return records;
        }
        // After a closing quote, only a comma, a line end or the end of the text may follow; with
        // `"ab"c`, the c is a fault.
        if (i < n && text[i] != ',' && !atLineEnd(i)) {
          record.error = "text after a closing quote (write a quote inside a quoted field as \"\")";
        }
      } else {
        while (i < n && text[i] != ',' && !atLineEnd(i)) {
          if (text[i] == '"' && record.error.empty())
            record.error =
                "a quote inside a field that does not start with one (quote the "
                "whole field and double the quote)";
          // A CR not followed by LF is a fault. It is still copied, and the loop goes on to the
          // comma or line end.
          if (text[i] == '\r') {
            if (record.error.empty()) record.error = "a carriage return without a line feed";
          }
          field += text[i++];
        }
      }
      // A fault found while reading a field abandons the rest of its line. The next record starts
      // after that line end, so one bad row cannot shift the columns of later rows.
      if (!record.error.empty()) {
        // Skip to the end of this line and go on with the next record.
        while (!atLineEnd(i)) ++i;
        endLine();
        records.push_back(std::move(record));
        break;
      }
      // Unlike the faults above, a UTF-8 fault is found only after the field has ended, so the
      // parser is already past the field's quotes and line breaks.
      if (!isUtf8(field)) {
        record.error = "the text is not UTF-8";
      }
      record.fields.push_back(field);
      // A comma always starts another field, even at a line end: "a,,b" gives three fields and
      // "a," gives "a" and an empty one.
      if (i < n && text[i] == ',') {
        ++i;
        continue;
      }
      endLine();
      if (!record.error.empty()) record.fields.clear();
      records.push_back(std::move(record));
      recordDone = true;
    }
  }
  return records;
}

bool parseShard(const std::string& text, Shard* shard, std::string* error,
                const std::function<const char*(const char*)>& envIn) {
  auto env = [&](const char* name) -> const char* {
    // An empty variable counts as unset, so the chain below moves on to the next scheduler.
    const char* v = envIn ? envIn(name) : std::getenv(name);
    return v && *v ? v : nullptr;
  };
  // A whole number, optionally negative, nothing else.
  auto number = [](const std::string& digits, long* out) {
    // At most nine characters keeps every accepted value far inside long, so strtol cannot
    // overflow; a single "-" or any other character is refused.
    if (digits.empty() || digits.size() > 9) return false;
    size_t start = digits[0] == '-' ? 1 : 0;
    if (start == digits.size()) return false;
    for (size_t k = start; k < digits.size(); ++k)
      if (digits[k] < '0' || digits[k] > '9') return false;
    *out = std::strtol(digits.c_str(), nullptr, 10);
    return true;
  };
  const std::string usage = "give K/N (K from 1 to N), auto or auto/N";
  // With no slash, substr up to npos gives the whole text as `first` and `given` stays 0.
  size_t slash = text.find('/');
  std::string first = text.substr(0, slash);
  long given = 0;  // N after the slash; 0 when none
  // "3/0", "3/" and "3/x" all fail here; "auto/4" sets given to 4.
  if (slash != std::string::npos && (!number(text.substr(slash + 1), &given) || given < 1)) {
    *error = "bad shard \"" + text + "\": " + usage;
    return false;
  }
  long index = 0, count = given;
  if (first != "auto") {
    if (!number(first, &index) || given == 0) {
      *error = "bad shard \"" + text + "\": " + usage;
      return false;
    }
  } else if (const char* k8s = env("JOB_COMPLETION_INDEX")) {
    if (!number(k8s, &index)) {
      *error = std::string("bad JOB_COMPLETION_INDEX \"") + k8s + "\"";
      return false;
    }
    // The Indexed Job index is 0-based, so completion index 0 becomes shard 1.
    ++index;
    if (given == 0) {
      *error =
          "JOB_COMPLETION_INDEX is set but the job's completions are not: give --shard "
          "auto/N with N the Indexed Job's completions";
      return false;
    }
  } else if (const char* slurm = env("SLURM_ARRAY_TASK_ID")) {
    long id = 0, low = 0, step = 1, tasks = 0;
    const char* lowText = env("SLURM_ARRAY_TASK_MIN");
    const char* stepText = env("SLURM_ARRAY_TASK_STEP");
    const char* countText = env("SLURM_ARRAY_TASK_COUNT");
    if (!number(slurm, &id) || (lowText && !number(lowText, &low)) ||
        (stepText && (!number(stepText, &step) || step < 1)) ||
        (countText && !number(countText, &tasks))) {
      *error = "bad Slurm job array variables (SLURM_ARRAY_TASK_ID, _MIN, _STEP, _COUNT)";
      return false;
    }
    // With MIN 10 and STEP 5, ID 20 gives (20-10)/5+1 = 3; ID 12 leaves a remainder of 2 and is
    // refused.
    if ((id - low) % step != 0) {
      *error = "SLURM_ARRAY_TASK_ID " + std::to_string(id) + " is not in steps of " +
               std::to_string(step) + " from " + std::to_string(low);
      return false;
    }
    index = (id - low) / step + 1;
    if (countText) {
      if (given != 0 && given != tasks) {
        *error = "--shard auto/" + std::to_string(given) + " but the Slurm job array has " +
                 std::to_string(tasks) + " tasks";
        return false;
      }
      count = tasks;
    }
    if (count == 0) {
      *error = "SLURM_ARRAY_TASK_COUNT is not set: give --shard auto/N";
      return false;
    }
  } else if (const char* seq = env("PARALLEL_SEQ")) {
    if (!number(seq, &index) || index < 1) {
      *error = std::string("bad PARALLEL_SEQ \"") + seq + "\"";
      return false;
    }
    if (given == 0) {
      *error = "PARALLEL_SEQ is set but not how many workers share the list: give --shard auto/N";
      return false;
    }
    // Sequence numbers past N wrap round: with N = 3, PARALLEL_SEQ 7 gives (7-1)%3+1 = 1.
    index = (index - 1) % given + 1;
  } else {
    *error = "no scheduler's variables are set for \"" + text +
             "\" (JOB_COMPLETION_INDEX, SLURM_ARRAY_TASK_ID or PARALLEL_SEQ): give K/N";
    return false;
  }
  // The one range check for every branch: "4/3", "0/3", a negative K and a Slurm ID below MIN all
  // end here.
  if (index < 1 || index > count) {
    *error = "shard " + std::to_string(index) + " of " + std::to_string(count) +
             " does not exist: K goes from 1 to N";
    return false;
  }
  // The casts cannot truncate, because the number parser allows at most nine digits.
  shard->index = static_cast<int>(index);
  shard->count = static_cast<int>(count);
  return true;
}

}  // namespace kestrum
