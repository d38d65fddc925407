/*
 * Turns a Manifest into an indented JSON document and back, and reads such a document's text from
 * a source that delivers it in pieces. Writing recurses through nested archives and puts hex
 * beside text that cannot reproduce the exact bytes. Reading first measures the bracket depth,
 * then parses, then hands the parsed tree to Reader, which checks fields one at a time and stops
 * at the first bad one with its place in the ManifestProblem they all share. The two sides mirror
 * each other, so a change to a key, a spelling or a default on one side needs the same change on
 * the other.
 */
#include "job/manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "core/sha256.h"
#include "io/text.h"
#include "platform/encoding.h"

namespace miroha {
namespace {

using Json = nlohmann::ordered_json;

// Written by manifestToJson and compared by manifestFromJson, so changing it makes manifests
// already on disk unreadable.
constexpr char kTag[] = "miroha-pak";
constexpr int kManifestVersion = 1;
// The version of a manifest with entries written as UTF-8 text.
constexpr int kTextManifestVersion = 2;
constexpr char kUtf8[] = "utf-8";
constexpr size_t kSha256Digits = 64;
constexpr char kPacked[] = "packed";
constexpr char kPlain[] = "plain";
constexpr char kBeforeIndex[] = "before-index";
constexpr char kAfterIndex[] = "after-index";
// Deeper JSON nesting than a manifest of kMaxManifestNesting archives needs
// is refused before parsing, so no document can exhaust the stack.
constexpr size_t kMaxJsonDepth = 4 * (kMaxManifestNesting + 2);

// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD,
// as JSON holds only Unicode text; `changed` tells whether any was.
std::string validUtf8(std::string_view text, bool* changed) {
  // The JSON library's dump throws on a string that is not valid UTF-8, so text from outside has
  // to pass through here before it is stored in the document.
  std::string out;
  *changed = false;
  for (size_t i = 0; i < text.size();) {
    uint32_t codePoint = 0;
    const size_t length = platform::decodeUtf8(text, i, &codePoint);
    // A length of 0 marks a byte that starts no valid sequence. Stepping over just that byte lets
    // decoding pick up again at the next one: 61 FF 62 becomes 61 EF BF BD 62, with `changed` set.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      *changed = true;
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string toHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The cast to uint8_t matters where char is signed: a byte such as 0xFA would otherwise shift as
  // a negative number and index before the table. Here it gives 15 and 10, "fa".
  for (const char c : bytes) {
    out += kDigits[static_cast<uint8_t>(c) >> 4];
    out += kDigits[static_cast<uint8_t>(c) & 0x0F];
  }
  return out;
}

// Accepts digits of either case and writes `*bytes` only on success, so a failed call leaves the
// caller's string as it was. Empty hex succeeds with empty bytes; callers that need at least one
// byte check for that themselves.
bool fromHex(std::string_view hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    // For "4a", high is 4 and low is 10, giving 74 (0x4A).
    out += static_cast<char>(high * 16 + low);
  }
  *bytes = std::move(out);
  return true;
}

// A stored name as UTF-8: each part between separators through the
// system's mapping, the separators ('\\' and '/' alike) kept as they are
// stored, so that both read back as stored.
std::string nameToUtf8(const std::string& stored) {
  std::string text;
  std::string part;
  for (size_t i = 0; i < stored.size();) {
    // Steps by whole characters because the second byte of a two-byte CP932 character can have the
    // value of a backslash. Testing single bytes would split such a character and convert its
    // halves separately.
    const uint32_t length = characterLength(stored.c_str() + i);
    if (length == 1 && (stored[i] == '\\' || stored[i] == '/')) {
      text += platform::toNative(part.c_str()) + stored[i];
      part.clear();
    } else {
      part.append(stored, i, length);
    }
    i += length;
  }
  return text + platform::toNative(part.c_str());
}

// The inverse of nameToUtf8 for names the system mapping can carry; archiveToJson tests for
// exactly that by converting a name there and back. Comparing single bytes is enough here, since
// bytes of multi-byte UTF-8 characters are all 0x80 or above and cannot look like a separator.
std::string nameFromUtf8(const std::string& text) {
  std::string stored;
  size_t start = 0;
  // Runs one step past the last byte so that the final part is converted too. For "bg/title.grp",
  // i = 2 converts "bg" and appends the slash, and i = 12, the size, converts "title.grp" with no
  // separator after it.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\\' && text[i] != '/') continue;
    stored += platform::toInternal(text.substr(start, i - start).c_str());
    if (i < text.size()) stored += text[i];
    start = i + 1;
  }
  return stored;
}

// A text field and, where the text cannot stand for the exact bytes, their
// hex beside it.
void putExactly(Json& object, const char* key, const char* hexKey, const std::string& text,
                bool exact, const std::string& bytes) {
  // There are two separate reasons for the hex: `changed` means the text had bytes JSON cannot
  // hold, while `exact` false means the text is valid but does not convert back to `bytes`.
  // Without either, the hex key is left out and the reader relies on the text alone.
  bool changed = false;
  object[key] = validUtf8(text, &changed);
  if (changed || !exact) object[hexKey] = toHex(bytes);
}

// A code below 0x100 is written as one byte and a larger one as two, high byte first: 0xFA4A gives
// "fa4a", 0x81 gives "81". textConversion tells the two cases apart by the number of bytes.
std::string codeHex(uint16_t code) {
  std::string bytes;
  if (code >= 0x100) bytes += static_cast<char>(code >> 8);
  bytes += static_cast<char>(code & 0xFF);
  return toHex(bytes);
}

std::string characterUtf8(uint32_t character) {
  std::string text;
  platform::appendUtf8(text, character);
  return text;
}

Json textToJson(const TextConversion& text) {
  Json object;
  object["encoding"] = kUtf8;
  object["sha256"] = text.storedSha256;
  object["fileSha256"] = text.fileSha256;
  if (!text.forms.empty()) {
    Json forms = Json::array();
    for (const Cp932Form& form : text.forms) {
      Json item;
      item["char"] = characterUtf8(form.character);
      item["code"] = codeHex(form.code);
      // Leaving out "at" is what says the form applies to all occurrences, so it must not be
      // written as an empty list, which the reader refuses.
      if (!form.everywhere) item["at"] = form.occurrences;
      forms.push_back(std::move(item));
    }
    object["forms"] = std::move(forms);
  }
  return object;
}

// Looks into nested archives as well, because the manifest version is stated once for the whole
// document: a text entry at any depth has to raise it.
bool hasText(const ManifestArchive& archive) {
  return std::any_of(archive.entries.begin(), archive.entries.end(), [](const ManifestEntry& e) {
    return e.text.has_value() || (e.archive != nullptr && hasText(*e.archive));
  });
}

Json storageToJson(const ManifestArchive& archive) {
  Json object;
  object["version"] = archive.version;
  object["scrambleKey"] = archive.scrambleKey;
  object["index"] = archive.packedIndex ? kPacked : kPlain;
  object["data"] = archive.dataAfterIndex ? kAfterIndex : kBeforeIndex;
  object["droppedEmptyRecords"] = archive.droppedEmptyRecords;
  return object;
}

// Adds the archive's fields to `object`, which already holds the document's header at the top
// level and is empty for a nested archive. Json keeps keys in insertion order, so the order of
// assignments here is the order in the output.
Json archiveToJson(const ManifestArchive& archive, Json object) {
  const Json storage = storageToJson(archive);
  for (const auto& [key, value] : storage.items()) object[key] = value;
  // Made an array explicitly so that an archive without entries is written as [] and not as null,
  // which the reader would refuse. The same holds for the gaps below.
  Json entries = Json::array();
  for (const ManifestEntry& entry : archive.entries) {
    Json item;
    item["index"] = entry.index;
    const std::string name = nameToUtf8(entry.storedName);
    // The name counts as exact only if converting the text back yields the stored bytes. Otherwise
    // "nameHex" is added and the reader takes the name from there.
    putExactly(item, "name", "nameHex", name, nameFromUtf8(name) == entry.storedName,
               entry.storedName);
    if (entry.time.has_value()) {
      item["time"] = entry.time->ticks();
      item["timeUtc"] = formatFileTime(*entry.time);
    }
    item["size"] = entry.size;
    // The path is already native text and goes through no mapping, so hex is needed only where it
    // is not valid UTF-8.
    if (entry.path.has_value()) putExactly(item, "path", "pathHex", *entry.path, true, *entry.path);
    if (entry.archive != nullptr) item["archive"] = archiveToJson(*entry.archive, Json::object());
    if (entry.text.has_value()) item["text"] = textToJson(*entry.text);
    if (entry.offset.has_value()) item["offset"] = *entry.offset;
    entries.push_back(std::move(item));
  }
  object["entries"] = std::move(entries);
  if (archive.layout.has_value()) {
    Json layout;
    layout["size"] = archive.layout->size;
    layout["records"] = archive.layout->recordsSha256;
    Json gaps = Json::array();
    for (const auto& [at, bytes] : archive.layout->gaps) {
      Json gap;
      gap["at"] = at;
      gap["hex"] = toHex(bytes);
      gaps.push_back(std::move(gap));
    }
    layout["gaps"] = std::move(gaps);
    object["layout"] = std::move(layout);
  }
  return object;
}

// The reading side: every field checked, with its place for the message.
class Reader {
 public:
  explicit Reader(ManifestProblem* problem) : problem_(problem) {}

  // Records the place and returns false, so that a check can fail with `return invalid(...)`. A
  // later call replaces the place, which is why a caller may report again after a helper has
  // already done so.
  bool invalid(const std::string& place) {
    problem_->id = "cli.manifest.invalid";
    problem_->detail = place;
    return false;
  }

  // Returns a pointer into `object`, or null when the key is absent. A key whose value is JSON
  // null does count as present, so "layout": null is refused rather than treated as left out.
  const Json* field(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
  }

  template <typename Unsigned>
  bool unsignedField(const Json& object, const char* key, const std::string& place,
                     Unsigned* value) {
    // The library classes -1 as signed and 1.0 as a float, so both fail here, as does an integer
    // beyond 64 bits. The range test comes before the cast, so a value is refused rather than cut:
    // for int32_t, 2147483648 is out.
    const Json* found = field(object, key);
    if (found == nullptr || !found->is_number_unsigned() ||
        found->get<uint64_t>() > std::numeric_limits<Unsigned>::max()) {
      return invalid(place + key);
    }
    *value = static_cast<Unsigned>(found->get<uint64_t>());
    return true;
  }

  bool textField(const Json& object, const char* key, const std::string& place,
                 std::string* value) {
    const Json* found = field(object, key);
    if (found == nullptr || !found->is_string()) return invalid(place + key);
    *value = found->get<std::string>();
    return true;
  }

  // A text given as UTF-8, or exactly as the hex beside it.
  bool exactField(const Json& object, const char* key, const char* hexKey, const std::string& place,
                  std::string* text, bool* fromHexBytes) {
    // The text is required even where the hex is present. When the hex is there, its bytes replace
    // the text in `*text`.
    if (!textField(object, key, place, text)) return false;
    *fromHexBytes = false;
    if (field(object, hexKey) == nullptr) return true;
    std::string hex;
    if (!textField(object, hexKey, place, &hex) || !fromHex(hex, text)) {
      return invalid(place + hexKey);
    }
    *fromHexBytes = true;
    return true;
  }

  // A relative path that stays inside the manifest's directory.
  bool pathField(const Json& object, const std::string& place, std::optional<std::string>* path) {
    // An absent path is allowed and leaves the optional empty; archive() then refuses a nested
    // archive or converted text on that entry.
    if (field(object, "path") == nullptr) return true;
    std::string text;
    bool hex = false;
    if (!exactField(object, "path", "pathHex", place, &text, &hex)) return false;
    if (text.empty() || text.front() == '/' || text.find('\0') != std::string::npos) {
      return invalid(place + "path");
    }
    // The bound includes the size so that a trailing slash shows up as an empty last part: "a/"
    // yields "a", then start = 2 gives "" and is refused. "a/b" yields "a" and "b", and start = 4
    // ends the loop.
    for (size_t start = 0; start <= text.size();) {
      const size_t end = std::min(text.find('/', start), text.size());
      const std::string_view part(text.data() + start, end - start);
      if (part.empty() || part == "." || part == "..") return invalid(place + "path");
      start = end + 1;
    }
    *path = std::move(text);
    return true;
  }

  // Stricter than fromHex: upper-case digits are refused, since the checksum is kept as text
  // rather than decoded and so has a single spelling.
  bool sha256Field(const Json& object, const char* key, const std::string& place,
                   std::string* value) {
    if (!textField(object, key, place, value)) return false;
    const bool digits = value->size() == kSha256Digits &&
                        std::all_of(value->begin(), value->end(), [](char c) {
                          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                        });
    return digits || invalid(place + key);
  }

  // One character of a form: a single code point.
  bool characterField(const Json& object, const std::string& place, uint32_t* character) {
    std::string text;
    if (!textField(object, "char", place, &text)) return false;
    // The decoded length must cover the whole string, which rules out a second character. An empty
    // string needs its own test, because a length of 0 would equal its size.
    if (platform::decodeUtf8(text, 0, character) != text.size() || text.empty()) {
      return invalid(place + "char");
    }
    return true;
  }

  bool textConversion(const Json& object, const std::string& place, TextConversion* out) {
    // `place` ends in a dot, ready for a field name; when the object itself is at fault the dot is
    // cut, giving "entries[3].text".
    if (!object.is_object()) return invalid(place.substr(0, place.size() - 1));
    std::string encoding;
    if (!textField(object, "encoding", place, &encoding)) return false;
    if (encoding != kUtf8) return invalid(place + "encoding");
    if (!sha256Field(object, "sha256", place, &out->storedSha256) ||
        !sha256Field(object, "fileSha256", place, &out->fileSha256)) {
      return false;
    }
    const Json* forms = field(object, "forms");
    if (forms == nullptr) return true;
    if (!forms->is_array()) return invalid(place + "forms");
    for (size_t i = 0; i < forms->size(); ++i) {
      const std::string at = place + "forms[" + std::to_string(i) + "].";
      const Json& item = (*forms)[i];
      if (!item.is_object()) return invalid(at.substr(0, at.size() - 1));
      Cp932Form form;
      std::string hex, code;
      if (!characterField(item, at, &form.character)) return false;
      if (!textField(item, "code", at, &hex)) return false;
      if (!fromHex(hex, &code) || code.empty() || code.size() > 2) return invalid(at + "code");
      // Joins the bytes high first: "fa4a" gives 0xFA << 8 | 0x4A = 0xFA4A. Going through uint8_t
      // keeps a signed char from spreading its sign into the upper bits.
      form.code = code.size() == 1 ? static_cast<uint8_t>(code[0])
                                   : static_cast<uint16_t>(static_cast<uint8_t>(code[0]) << 8 |
                                                           static_cast<uint8_t>(code[1]));
      // Only a code that reads as the character, and is not already its
      // default, is a form.
      if (!isCp932AlternateCode(form.code, form.character)) return invalid(at + "code");
      const Json* occurrences = field(item, "at");
      form.everywhere = occurrences == nullptr;
      if (occurrences != nullptr) {
        if (!occurrences->is_array() || occurrences->empty()) return invalid(at + "at");
        // Occurrences must rise strictly, so duplicates are refused as well: [0, 3] passes, [3, 3]
        // and [3, 0] do not. The first number has nothing to be compared with and may be 0.
        for (const Json& number : *occurrences) {
          if (!number.is_number_unsigned() ||
              (!form.occurrences.empty() && number.get<uint64_t>() <= form.occurrences.back())) {
            return invalid(at + "at");
          }
          form.occurrences.push_back(number.get<uint64_t>());
        }
      }
      out->forms.push_back(std::move(form));
    }
    return true;
  }

  // Calls itself for nested archives. `place` is empty at the top level and otherwise ends in a
  // dot; `depth` is 0 at the top. Entries are appended to `out`, so it must start out fresh, and
  // after a failure it holds whatever was read up to then.
  bool archive(const Json& object, const std::string& place, uint32_t depth, ManifestArchive* out) {
    if (!object.is_object()) return invalid(place.empty() ? "archive" : place);
    if (!unsignedField(object, "version", place, &out->version) ||
        (out->version != 4 && out->version != 5)) {
      return invalid(place + "version");
    }
    if (!unsignedField(object, "scrambleKey", place, &out->scrambleKey)) return false;
    std::string index, data;
    if (!textField(object, "index", place, &index)) return false;
    if (index != kPacked && index != kPlain) return invalid(place + "index");
    out->packedIndex = index == kPacked;
    if (!textField(object, "data", place, &data)) return false;
    if (data != kBeforeIndex && data != kAfterIndex) return invalid(place + "data");
    out->dataAfterIndex = data == kAfterIndex;
    // May be absent, in which case the field keeps its default of 0.
    if (field(object, "droppedEmptyRecords") != nullptr &&
        !unsignedField(object, "droppedEmptyRecords", place, &out->droppedEmptyRecords)) {
      return false;
    }
    const Json* entries = field(object, "entries");
    if (entries == nullptr || !entries->is_array()) return invalid(place + "entries");
    for (size_t i = 0; i < entries->size(); ++i) {
      const std::string at = place + "entries[" + std::to_string(i) + "].";
      const Json& item = (*entries)[i];
      if (!item.is_object()) return invalid(at.substr(0, at.size() - 1));
      ManifestEntry entry;
      if (!unsignedField(item, "index", at, &entry.index)) return false;
      std::string name;
      bool exact = false;
      if (!exactField(item, "name", "nameHex", at, &name, &exact)) return false;
      // Bytes from the hex are the stored name as it is; a name given as text alone still has to
      // go back through the system mapping.
      entry.storedName = exact ? name : nameFromUtf8(name);
      if (entry.storedName.find('\0') != std::string::npos) return invalid(at + "name");
      if (field(item, "time") != nullptr) {
        uint64_t ticks = 0;
        if (!unsignedField(item, "time", at, &ticks)) return false;
        entry.time = fileTimeFromTicks(ticks);
      }
      if (!unsignedField(item, "size", at, &entry.size)) return false;
      if (!pathField(item, at, &entry.path)) return false;
      if (const Json* nested = field(item, "archive"); nested != nullptr) {
        // The top archive has depth 0, so with a limit of 16 nested archives at depths 1 to 16 are
        // read and one at 17 is refused. The path is required because it names the directory the
        // nested entries were unpacked into.
        if (depth + 1 > kMaxManifestNesting || !entry.path.has_value()) {
          return invalid(at + "archive");
        }
        entry.archive = std::make_unique<ManifestArchive>();
        if (!archive(*nested, at + "archive.", depth + 1, entry.archive.get())) return false;
      }
      // Has to follow the nested archive above, because the test below relies on entry.archive
      // being set already.
      if (const Json* text = field(item, "text"); text != nullptr) {
        // Only a file can be text.
        if (!entry.path.has_value() || entry.archive != nullptr) return invalid(at + "text");
        entry.text.emplace();
        if (!textConversion(*text, at + "text.", &*entry.text)) return false;
      }
      if (field(item, "offset") != nullptr) {
        uint64_t offset = 0;
        if (!unsignedField(item, "offset", at, &offset)) return false;
        entry.offset = offset;
      }
      out->entries.push_back(std::move(entry));
    }
    if (const Json* layout = field(object, "layout"); layout != nullptr) {
      const std::string at = place + "layout.";
      if (!layout->is_object()) return invalid(place + "layout");
      StoredLayout read;
      if (!unsignedField(*layout, "size", at, &read.size) ||
          !sha256Field(*layout, "records", at, &read.recordsSha256)) {
        return false;
      }
      const Json* gaps = field(*layout, "gaps");
      if (gaps == nullptr || !gaps->is_array()) return invalid(at + "gaps");
      // End of the previous gap. A gap may start right there but not before it. The size is
      // compared first so that the subtraction below cannot wrap: with an archive of 100 bytes, a
      // gap of 10 bytes may start at 90 but not at 91.
      uint64_t end = 0;
      for (size_t i = 0; i < gaps->size(); ++i) {
        const std::string gapAt = at + "gaps[" + std::to_string(i) + "].";
        const Json& gap = (*gaps)[i];
        if (!gap.is_object()) return invalid(gapAt.substr(0, gapAt.size() - 1));
        uint64_t offset = 0;
        std::string hex, bytes;
        if (!unsignedField(gap, "at", gapAt, &offset)) return false;
        if (!textField(gap, "hex", gapAt, &hex) || !fromHex(hex, &bytes) || bytes.empty()) {
          return invalid(gapAt + "hex");
        }
        // Ascending, apart, inside the archive.
        if (offset < end || bytes.size() > read.size || offset > read.size - bytes.size()) {
          return invalid(gapAt + "at");
        }
        // Cannot overflow, as the test above has shown the sum to be at most read.size.
        end = offset + bytes.size();
        read.gaps.emplace_back(offset, std::move(bytes));
      }
      out->layout = std::move(read);
    }
    return true;
  }

 private:
  ManifestProblem* problem_;
};

// The deepest nesting of arrays and objects in `text`, strings skipped.
size_t jsonDepth(std::string_view text) {
  // A single pass without recursion, so deep input costs no stack here. It counts brackets without
  // pairing their kinds and leaves malformed text to the parser: {"a":["[{"]} gives 2, because the
  // brackets inside the string are skipped.
  size_t depth = 0;
  size_t deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::string layoutRecordsSha256(const ManifestArchive& archive) {
  Sha256 hash;
  // Feeds a number as eight bytes, lowest first, whatever the machine's byte order: 0x0102 gives
  // 02 01 and six zeros. Changing this, or the order of the fields below, changes the checksum and
  // no longer matches the "records" of manifests already written.
  const auto number = [&](uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    hash.update(bytes, sizeof(bytes));
  };
  for (const ManifestEntry& entry : archive.entries) {
    // One entry without an offset makes the whole result empty; ManifestBuilder::sourceLeft takes
    // that as a reason to drop the layout.
    if (!entry.offset.has_value()) return std::string();
    // The length before the name keeps neighbouring fields from running together. In the same way,
    // the 1 or 0 before the time tells a time of 0 ticks from no time at all.
    number(entry.storedName.size());
    hash.update(entry.storedName.data(), entry.storedName.size());
    number(entry.size);
    number(entry.time.has_value() ? 1 : 0);
    number(entry.time.has_value() ? entry.time->ticks() : 0);
    number(*entry.offset);
  }
  return hash.finishHex();
}

std::string manifestToJson(const Manifest& manifest) {
  Json document;
  document["manifest"] = kTag;
  document["manifestVersion"] = hasText(manifest.archive) ? kTextManifestVersion : kManifestVersion;
  bool changed = false;
  // The result in `changed` is not used: the archive's name has no hex field beside it, so bytes
  // that are not UTF-8 come out as U+FFFD for good.
  document["archive"] = validUtf8(manifest.archiveName, &changed);
  putExactly(document, "directory", "directoryHex", manifest.directory, true, manifest.directory);
  // The header fields are already in `document`, so they come before the archive's own in the
  // output.
  return archiveToJson(manifest.archive, std::move(document)).dump(2) + "\n";
}

ManifestRead readManifestText(const std::function<long(char*, size_t)>& read, uint64_t limit,
                              std::string* text, int* error) {
  text->clear();
  char block[64 * 1024];
  // With a limit of 100, `room` is 101 at first and 1 once 100 bytes are in, so the loop can tell
  // a source that ends at the limit from one that goes on. It does not reach 0, which matters
  // because a read of no bytes would look like the end.
  for (;;) {
    // Never more than one byte past the limit.
    const size_t room = static_cast<size_t>(
        std::min<uint64_t>(sizeof(block), limit + 1 - std::min<uint64_t>(text->size(), limit)));
    // Cleared before the call so that an old EINTR is not taken for this call's and retried. A
    // failure that sets no errno is then reported as EIO.
    errno = 0;
    const long got = read(block, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno != 0 ? errno : EIO;
      return ManifestRead::failed;
    }
    if (got == 0) return ManifestRead::ok;
    // The count is capped at `room`, so a callback that reports more than it was asked for cannot
    // make append read past the block.
    text->append(block, static_cast<size_t>(std::min<long>(got, static_cast<long>(room))));
    // Exactly `limit` bytes is still accepted. On this return and on a failed read, `text` keeps
    // what arrived so far.
    if (text->size() > limit) return ManifestRead::tooLarge;
  }
}

bool manifestFromJson(std::string_view text, Manifest* manifest, ManifestProblem* problem) {
  if (jsonDepth(text) > kMaxJsonDepth) {
    problem->id = "cli.manifest.too-deep";
    problem->detail.clear();
    return false;
  }
  Json document;
  try {
    // parse_error derives from Json::exception, so its handler has to come first; in the other
    // order syntax errors would be reported as bad numbers and lose their byte position.
    document = Json::parse(text);
  } catch (const Json::parse_error& error) {
    problem->id = "cli.manifest.syntax";
    problem->detail = std::to_string(error.byte);
    return false;
  } catch (const Json::exception&) {
    // The parser's other refusal: a number too large for any type
    // ("1e999999").
    problem->id = "cli.manifest.number";
    problem->detail.clear();
    return false;
  }
  Reader reader(problem);
  if (!document.is_object()) return reader.invalid("manifest");
  const Json* tag = reader.field(document, "manifest");
  // The type is tested before get, which throws on a value that is not a string, and this code is
  // outside the try block.
  if (tag == nullptr || !tag->is_string() || tag->get<std::string>() != kTag) {
    return reader.invalid("manifest");
  }
  int32_t version = 0;
  if (!reader.unsignedField(document, "manifestVersion", "", &version) ||
      (version != kManifestVersion && version != kTextManifestVersion)) {
    return reader.invalid("manifestVersion");
  }
  // Filled separately and moved into `*manifest` at the very end, so the caller's manifest stays
  // untouched when a check fails.
  Manifest read;
  if (reader.field(document, "archive") != nullptr &&
      !reader.textField(document, "archive", "", &read.archiveName)) {
    return false;
  }
  // Needed for the call but not looked at: the directory is native, so its bytes are used alike
  // whether they came from the text or the hex.
  bool hex = false;
  if (reader.field(document, "directory") != nullptr &&
      !reader.exactField(document, "directory", "directoryHex", "", &read.directory, &hex)) {
    return false;
  }
  // The document itself serves as the top archive's object. Its "archive" key holds the file's
  // name, whereas in an entry the same key holds a nested archive's object.
  if (!reader.archive(document, "", 0, &read.archive)) return false;
  *manifest = std::move(read);
  return true;
}

}  // namespace miroha
