/*
 * Turns session records into a flat byte stream and back. Writer appends each field in a fixed
 * order: integers low byte first, floats as their bit pattern, and texts ended by CR LF. Reader
 * takes the fields back in the same order and yields zeros once the data runs out. Nothing in the
 * bytes names a field, so encodeSessionRecord and decodeSessionRecord must list the fields
 * identically. After the fixed fields, putEntries and readEntries handle the optional trailing
 * block, which readEntries drops whole on any inconsistency. The rest builds default records,
 * wraps file reading and writing, parses loose integers, and copies fields between a record and
 * AppState.
 */
#include "persist/session_record.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <zlib.h>

#include "engine/engine.h"
#include "state/app_state.h"
#include "system/system.h"
#include "viewport/viewport.h"

namespace kestrum {
namespace {

// Collects the encoded bytes; take() hands them over at the end of encodeSessionRecord.
class Writer {
 public:
  // Stores the two's-complement bits low byte first: -1 becomes FF FF FF FF, and 0x01020304
  // becomes 04 03 02 01.
  void putInt(int32_t value) {
    auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  // Going through the bit pattern lets NaN and infinity pass unchanged; applySessionRecord deals
  // with a light range that is not finite.
  void putFloat(float value) { putInt(std::bit_cast<int32_t>(value)); }
  // Does not check the text for CR, LF or zero bytes; writeSessionFile refuses such texts before
  // encoding.
  void putLine(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back('\r');
    bytes_.push_back('\n');
  }
  void putBytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Walks the record front to back; every read at or past the end yields zero bytes.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // A missing byte reads as 0 and does not move pos_, so with only 0x10 0x20 left the result is
  // 0x00002010.
  int32_t getInt() {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) {
      uint32_t b = pos_ < size_ ? data_[pos_] : 0;
      if (pos_ < size_) ++pos_;
      u |= b << (8 * i);
    }
    return static_cast<int32_t>(u);
  }
  float getFloat() { return std::bit_cast<float>(getInt()); }
  // Consumes one terminator, or CR LF as one; "a\n\rb" gives "a", then "" for the lone CR, then
  // "b".
  std::string getLine() {
    size_t start = pos_;
    while (pos_ < size_ && data_[pos_] != '\r' && data_[pos_] != '\n' && data_[pos_] != 0) ++pos_;
    std::string text(reinterpret_cast<const char*>(data_) + start, pos_ - start);
    if (pos_ < size_) {
      uint8_t end = data_[pos_++];
      if (end == '\r' && pos_ < size_ && data_[pos_] == '\n') ++pos_;
    }
    return text;
  }
  // What is left after the fields read so far.
  const uint8_t* rest() const { return data_ + std::min(pos_, size_); }
  // Zero once everything is read, so a record of the fixed layout alone yields no block.
  size_t restSize() const { return pos_ < size_ ? size_ - pos_ : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Marker (8) + version (4) + text length (4) = 16 bytes; the CRC-32 follows the text.
constexpr size_t kBlockHeaderSize = sizeof kSessionBlockMarker + 4 + 4;
// The longest entries text a block may carry; far beyond any real use, small enough to read.
constexpr size_t kMaxBlockText = size_t{1} << 20;

// Little-endian, matching Writer::putInt; the caller must ensure four bytes are there.
uint32_t readU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Seeding zlib's crc32 with 0 gives the plain CRC-32 of the text alone; the header is not covered.
uint32_t checksum(const std::string& text) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

std::string escapeValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// False for a value with an unknown escape or a dangling backslash.
bool unescapeValue(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\':
        *out += '\\';
        break;
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

// An empty set writes nothing, so the bytes are exactly the fixed layout.
void putEntries(Writer& w, const SessionEntries& entries) {
  if (entries.empty()) return;
  std::string text;
  for (const auto& [name, value] : entries.entries())
    text += name + "=" + escapeValue(value) + "\n";
  w.putBytes(kSessionBlockMarker, sizeof kSessionBlockMarker);
  w.putInt(kSessionBlockVersion);
  w.putInt(static_cast<int32_t>(text.size()));
  w.putBytes(text.data(), text.size());
  w.putInt(static_cast<int32_t>(checksum(text)));
}

// The entries of a block at `data`; empty when there is none or it is damaged in any way.
SessionEntries readEntries(const uint8_t* data, size_t size) {
  SessionEntries none;
  // At least 20 bytes: the header plus the checksum even for empty text.
  if (size < kBlockHeaderSize + 4 ||
      std::memcmp(data, kSessionBlockMarker, sizeof kSessionBlockMarker) != 0) {
    return none;
  }
  const uint8_t* p = data + sizeof kSessionBlockMarker;
  if (static_cast<int32_t>(readU32(p)) != kSessionBlockVersion) return none;
  uint32_t length = readU32(p + 4);
  // Because size is at least 20 here, the subtraction cannot underflow; with 30 bytes left the
  // text may be at most 10 bytes long.
  if (length > kMaxBlockText || length > size - kBlockHeaderSize - 4) return none;
  std::string text(reinterpret_cast<const char*>(data + kBlockHeaderSize), length);
  if (readU32(data + kBlockHeaderSize + length) != checksum(text)) return none;
  SessionEntries entries;
  size_t start = 0;
  // Each line must end with LF; text that does not end in LF fails at the npos check.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return none;
    std::string_view line(text.data() + start, end - start);
    // The name runs to the first '=', so a value may itself contain '='.
    size_t eq = line.find('=');
    std::string value;
    if (eq == std::string_view::npos || !unescapeValue(line.substr(eq + 1), &value)) return none;
    std::string_view name = line.substr(0, eq);
    // Without the get check a doubled name would silently overwrite the earlier value; instead the
    // whole block is dropped.
    if (entries.get(name) || !entries.set(name, value)) return none;  // a bad or doubled name
    start = end + 1;
  }
  return entries;
}

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

// Linear search; the small entry count keeps this cheap.
std::optional<std::string> SessionEntries::get(std::string_view name) const {
  for (const Entry& e : entries_)
    if (e.first == name) return e.second;
  return std::nullopt;
}

// Replacing in place keeps the entry's position, so the write order stays stable across saves.
bool SessionEntries::set(std::string_view name, std::string_view value) {
  if (!isValidName(name)) return false;
  for (Entry& e : entries_) {
    if (e.first == name) {
      e.second = value;
      return true;
    }
  }
  entries_.emplace_back(name, value);
  return true;
}

// Removes every entry of that name; an absent name is a no-op.
void SessionEntries::erase(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return e.first == name; });
}

bool SessionEntries::isValidName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!isNameCharacter(c)) return false;
  return true;
}

// Fields not set here stay zero: pivot rotation, background, light angle, and every path empty.
SessionRecord newSessionRecord() {
  SessionRecord r;
  r.CameraX = kCameraHomePosition.x;
  r.CameraY = kCameraHomePosition.y;
  r.CameraZ = kCameraHomePosition.z;
  r.Style = 3;
  r.OutputWidth = 800;
  r.OutputHeight = 836;
  r.FilterType = 3;
  r.AntiAlias = 1;
  r.Shadows = 1;
  r.LightRange = 12.0f;
  r.AmbientLevel = 80;
  r.OptimizeTextures = 1;
  return r;
}

// The order must match decodeSessionRecord field for field.
std::vector<uint8_t> encodeSessionRecord(const SessionRecord& r) {
  Writer w;
  w.putFloat(r.PivotRotationX);
  w.putFloat(r.PivotRotationY);
  w.putFloat(r.CameraX);
  w.putFloat(r.CameraY);
  w.putFloat(r.CameraZ);
  w.putInt(r.Style);
  for (const auto& path : r.CoverPaths) w.putLine(path);
  w.putLine(r.OutputPath);
  w.putInt(r.OutputWidth);
  w.putInt(r.OutputHeight);
  w.putInt(r.FilterType);
  w.putInt(r.AntiAlias);
  w.putInt(r.Shadows);
  w.putInt(r.Background);
  w.putInt(r.LightAngle);
  w.putFloat(r.LightRange);
  w.putInt(r.AmbientLevel);
  w.putInt(r.OptimizeTextures);
  putEntries(w, r.Entries);
  return w.take();
}

// No field is range-checked here; applySessionRecord limits style, light range and ambient level.
SessionRecord decodeSessionRecord(const uint8_t* data, size_t size) {
  Reader in(data, size);
  SessionRecord r;
  r.PivotRotationX = in.getFloat();
  r.PivotRotationY = in.getFloat();
  r.CameraX = in.getFloat();
  r.CameraY = in.getFloat();
  r.CameraZ = in.getFloat();
  r.Style = in.getInt();
  for (auto& path : r.CoverPaths) path = in.getLine();
  r.OutputPath = in.getLine();
  r.OutputWidth = in.getInt();
  r.OutputHeight = in.getInt();
  r.FilterType = in.getInt();
  r.AntiAlias = in.getInt();
  r.Shadows = in.getInt();
  r.Background = in.getInt();
  r.LightAngle = in.getInt();
  r.LightRange = in.getFloat();
  r.AmbientLevel = in.getInt();
  r.OptimizeTextures = in.getInt();
  r.Entries = readEntries(in.rest(), in.restSize());
  return r;
}

bool fitsSessionLine(std::string_view text) {
  // The explicit length 3 keeps the zero byte in the set; a plain literal would end the view at
  // it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool writeSessionFile(const std::string& path, const SessionRecord& record, std::string* error) {
  // Only the seven text lines need the check; entry values are escaped and carried inside a block
  // that states its own length.
  std::vector<const std::string*> lines;
  for (const auto& cover : record.CoverPaths) lines.push_back(&cover);
  lines.push_back(&record.OutputPath);
  for (const std::string* line : lines) {
    if (!fitsSessionLine(*line)) {
      if (error) *error = "a path holds a line break or a zero byte, which a session cannot store";
      return false;
    }
  }
  std::vector<uint8_t> bytes = encodeSessionRecord(record);
  return sys::writeFileAtomic(path, bytes.data(), bytes.size(), error);
}

bool readSessionFile(const std::string& path, SessionRecord* record, std::string* error) {
  auto bytes = sys::readFile(path, kMaxSessionFileSize, error);
  if (!bytes) return false;
  *record = decodeSessionRecord(bytes->data(), bytes->size());
  return true;
}

// "  -$1F" gives -31, "%102" gives 2 (stopping at '2'), "12abc" gives 12, and "$" gives 0.
int32_t readLooseInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < text.size() && text[i] == '%') {
    base = 2;
    ++i;
  }
  // 2^31, so a negative value can reach INT32_MIN while a positive one is capped one lower.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    // In binary, '2' to '9' end the digits; in decimal, any letter does.
    if (digit < 0 || digit >= base) break;
    value = value * base + digit;
    // "99999999999" saturates to 2^31, which returns 2147483647, or -2147483648 with a leading
    // '-'.
    if (value > kLimit) value = kLimit;  // saturate; keeps going to consume the digits
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(value > kLimit - 1 ? kLimit - 1 : value);
}

// Only the view comes from the engine; every other field is read from the state.
SessionRecord captureSessionRecord(const AppState& s) {
  SessionRecord r;
  EngineVec3 rotation, position;
  iNodeRotation(s.CameraPivot, &rotation);
  iNodePositionP(s.Camera, &position);
  r.PivotRotationX = rotation.x;
  r.PivotRotationY = rotation.y;
  r.CameraX = position.x;
  r.CameraY = position.y;
  r.CameraZ = position.z;
  r.Style = s.CurrentStyle;
  for (int slot = 0; slot < kCoverSlotCount; ++slot) r.CoverPaths[slot] = s.Covers[slot].Path;
  r.OutputPath = s.OutputPath;
  r.OutputWidth = s.OutputWidth;
  r.OutputHeight = s.OutputHeight;
  r.FilterType = s.FilterType;
  r.AntiAlias = s.AntiAlias;
  r.Shadows = s.Shadows;
  r.Background = s.Background;
  r.LightAngle = s.LightAngle;
  r.LightRange = s.LightRange;
  r.AmbientLevel = s.AmbientLevel;
  r.OptimizeTextures = s.OptimizeTextures;
  // Kept entries come first, so the dimensions entry is set after them and holds the state's
  // value.
  for (const auto& [name, value] : s.KeptSessionEntries) r.Entries.set(name, value);
  // With no dimensions and no kept entries the record has no block and encodes as the fixed
  // layout.
  if (!s.Dimensions.empty()) r.Entries.set(kDimensionsEntry, s.Dimensions);
  return r;
}

void applySessionRecord(const SessionRecord& r, AppState& s, RecordPart part) {
  s.OutputPath = r.OutputPath;
  s.OutputWidth = r.OutputWidth;
  s.OutputHeight = r.OutputHeight;
  s.FilterType = r.FilterType;
  s.AntiAlias = r.AntiAlias;
  s.Shadows = r.Shadows;
  s.Background = r.Background;
  s.LightAngle = r.LightAngle;
  // A damaged number must not reach the light: the default range stands in for it.
  s.LightRange = std::isfinite(r.LightRange) ? r.LightRange : newSessionRecord().LightRange;
  // A level outside the grey scale would be cut to 8 bits by the light and stopped at the end
  // by the scroll bar: both take the nearest level the scale has.
  s.AmbientLevel = std::clamp(r.AmbientLevel, 0, kMaxAmbientLevel);
  // The early returns nest the parts: SettingsButOptimize stops before texture optimisation,
  // Settings right after it, and Session goes on.
  if (part == RecordPart::SettingsButOptimize) return;
  s.OptimizeTextures = r.OptimizeTextures;
  if (part == RecordPart::Settings) return;
  // A style IsBoxStyle rejects leaves the shown style as it is.
  if (IsBoxStyle(r.Style)) s.CurrentStyle = r.Style;
  for (int slot = 0; slot < kCoverSlotCount; ++slot) s.Covers[slot].Path = r.CoverPaths[slot];
  // The dimensions entry is taken out of the kept entries so captureSessionRecord writes it only
  // from state.Dimensions; a record without it clears the dimensions.
  SessionEntries kept = r.Entries;
  s.Dimensions = kept.get(kDimensionsEntry).value_or(std::string());
  kept.erase(kDimensionsEntry);
  s.KeptSessionEntries = kept.entries();
}

}  // namespace kestrum
