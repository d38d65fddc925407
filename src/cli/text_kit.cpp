/*
 * Reads the text of archives and unpacked trees into a TextGathering, flattens it into translation
 * units, checks translations against those units, writes the accepted ones back into a tree's
 * files, and compares two lists of units. Gathering words its problems as it meets them and goes
 * on where it can, so a result may be partial and have problems beside it. planImport computes
 * without touching a file, and writeImport does the writing. The plan addresses lines by their
 * indices in the gathering, so both steps need the same unaltered gathering. The diff holds
 * pointers into the two lists it was given, which must outlive it.
 */
#include "cli/text_kit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <tuple>

#include "job/manifest.h"
#include "cli/messages.h"
#include "cli/paths.h"
#include "core/reporting.h"
#include "formats/text/cp932_text.h"
#include "formats/text/text_entry.h"
#include "i18n/catalogue.h"
#include "i18n/log_line.h"
#include "io/atomic_file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/stream_window.h"
#include "platform/encoding.h"
#include "walk/entry_plan.h"
#include "walk/entry_walk.h"

namespace miroha::cli {
namespace {

namespace fs = std::filesystem;

// No script of the game comes near this; a larger "text" is not read whole.
constexpr uint64_t kLargestText = uint64_t{256} << 20;

// The whole of a regular file (native path), at most `limit` bytes; false
// with errno's reason in `*error` (EFBIG when it is larger, EINVAL when it is
// no regular file).
bool readRegularFile(const std::string& native, uint64_t limit, std::string* bytes, int* error) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The kind of file is
  // checked on the open descriptor, so what is judged is what is read.
  const int descriptor = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    *error = errno;
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(descriptor, &info) == 0;
  if (!ok) *error = errno;
  if (ok && !S_ISREG(info.st_mode)) {
    *error = EINVAL;
    ok = false;
  }
  // Refuses by the reported size before anything is read; the loop checks again because a file can
  // grow while it is read.
  if (ok && static_cast<uint64_t>(info.st_size) > limit) {
    *error = EFBIG;
    ok = false;
  }
  bytes->clear();
  char buffer[65536];
  while (ok) {
    const ssize_t got = ::read(descriptor, buffer, sizeof(buffer));
    // A read interrupted by a signal has failed at nothing and is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno;
      ok = false;
    } else if (got == 0) {
      break;
    } else {
      bytes->append(buffer, static_cast<size_t>(got));
      // Checked after each block, so `bytes` never exceeds the limit by more than one buffer.
      // After a failure it may still hold what was read so far.
      if (bytes->size() > limit) {
        *error = EFBIG;
        ok = false;
      }
    }
  }
  ::close(descriptor);
  return ok;
}

// CP932 text cut into lines at its line feeds (never a trail byte, nor is a
// carriage return), each decoded on its own; `stored` (optional) keeps each
// line's bytes without its end. False when the bytes are not text.
bool cp932Lines(std::string_view bytes, std::vector<TextLine>* lines,
                std::vector<std::string>* stored) {
  const std::vector<TextLine> raw = splitTextLines(bytes);
  // `lines` is emptied here but `stored` is only appended to, so a caller must pass `stored` empty
  // for the two to share indices. On false both hold the lines before the one that did not decode.
  lines->clear();
  for (const TextLine& line : raw) {
    TextLine decoded;
    decoded.number = line.number;
    decoded.end = line.end;
    if (!decodeCp932Text(reinterpret_cast<const uint8_t*>(line.text.data()), line.text.size(),
                         &decoded.text)) {
      return false;
    }
    lines->push_back(std::move(decoded));
    if (stored != nullptr) stored->push_back(line.text);
  }
  return true;
}

std::string statusLine(const StatusContext* status, const std::string& shown) {
  return i18n::logLine(recordOfStatus(status, nullptr), shown.c_str());
}

// The text entries of an archive and of the archives nested in it.
class ArchiveReader {
 public:
  // Keeps a reference and two pointers and owns none of them, so all three must outlive the
  // reader.
  ArchiveReader(const TextOptions& options, ArchiveTexts* archive, TextGathering* gathering)
      : options_(options), archive_(archive), gathering_(gathering) {}

  // Depth first, in entry order. `prefix` builds the paths of the units and is empty or ends in a
  // slash; `shown` is for messages and has no slash at its end. With an empty prefix, b.txt inside
  // the nested a.pak gets the path a.pak/b.txt.
  void walk(EntrySource& source, const std::string& prefix, const std::string& shown,
            uint32_t nesting) {
    const uint32_t count = source.entryCount();
    for (uint32_t i = 0; i < count; ++i) {
      MemPtr<char> name(source.entryName(i));
      if (name == nullptr) {
        // Ends this level only: the walk of an enclosing archive goes on with its next entry.
        gathering_->problems.push_back(translate("cli.out-of-memory"));
        return;
      }
      const std::string path = prefix + platform::toNative(name.get());
      const std::string entryShown = shown + "/" + platform::toNative(name.get());
      // A status for each entry keeps the failure of one out of the message for the next.
      StatusPtr status(createStatusContext(0));
      if (status == nullptr) {
        gathering_->problems.push_back(translate("cli.out-of-memory"));
        return;
      }
      EntryData data;
      if (!source.openEntryData(i, &data, status.get())) {
        gathering_->problems.push_back(statusLine(status.get(), entryShown));
        continue;
      }
      PlanRequest request;
      request.options.text = options_;
      // The recursion below walks plan.source, so the plan has to keep it.
      request.keepSource = true;
      EntryPlan plan;
      if (!planEntry(data, name.get(), nullptr, request, &plan, status.get())) {
        gathering_->problems.push_back(statusLine(status.get(), entryShown));
        continue;
      }
      if (plan.isContainer()) {
        // The given archive is walked at level 1 and each nested one a level deeper. The check
        // comes before the recursion, which bounds its depth however deep the data nests.
        if (nesting + 1 > kMaxArchiveNesting) {
          reportError(status.get(), MessageId::pakExtractNestingTooDeep);
          gathering_->problems.push_back(statusLine(status.get(), entryShown));
          continue;
        }
        // The plan lives in this frame, so its source stays valid until the nested walk returns.
        walk(*plan.source, path + "/", entryShown, nesting + 1);
        continue;
      }
      if (!plan.text) continue;
      // Tested before the buffer is made, so a huge size in the entry's data cannot ask for that
      // much memory.
      if (data.size > kLargestText) {
        gathering_->problems.push_back(
            formatMessage("cli.text.too-large", {entryShown, std::to_string(kLargestText)}));
        continue;
      }
      std::string bytes(static_cast<size_t>(data.size), '\0');
      // An empty entry needs no read, yet it still becomes a source.
      if (!bytes.empty() &&
          !readFully(data.stream, reinterpret_cast<uint8_t*>(bytes.data()), data.size)) {
        reportError(status.get(), MessageId::outputRawReadFailed);
        gathering_->problems.push_back(statusLine(status.get(), entryShown));
        continue;
      }
      TextSource text;
      text.path = path;
      // An entry that does not decode as CP932 is left out without a problem.
      if (!cp932Lines(bytes, &text.lines, nullptr)) continue;
      archive_->sources.push_back(std::move(text));
    }
  }

 private:
  static bool readFully(Stream* stream, uint8_t* to, uint64_t size) {
    for (uint64_t done = 0; done < size;) {
      // The size is 64 bits wide and a block's length 32, so the read goes in steps of at most 1
      // MiB: 2 MiB and 5 bytes take two full blocks and one of 5.
      const uint32_t block = static_cast<uint32_t>(std::min<uint64_t>(size - done, 1u << 20));
      if (!readExactly(stream, to + done, block)) return false;
      done += block;
    }
    return true;
  }

  const TextOptions& options_;
  ArchiveTexts* archive_;
  TextGathering* gathering_;
};

// Opens `native` as the job would and reads it as an archive; false when it
// is not one (with no problem recorded when it is some other file).
bool gatherArchive(const std::string& given, const std::string& native, const TextOptions& options,
                   TextGathering* gathering, bool* notArchive) {
  *notArchive = false;
  const std::string internal = absoluteInternalPath(given);
  StatusPtr status(createStatusContext(0));
  StreamPtr stream = createFileStream();
  if (status == nullptr || stream == nullptr) {
    gathering->problems.push_back(translate("cli.out-of-memory"));
    return false;
  }
  // Cleared first so that the reason reported below is this open's and not one left by an earlier
  // call.
  platform::clearLastSystemError();
  if (!stream->open(internal.c_str(), accessRead, openExisting)) {
    gathering->problems.push_back(
        formatMessage("cli.log.with-reason", {given, systemReason(platform::lastSystemError())}));
    return false;
  }
  EntryData data;
  data.stream = stream.get();
  stream->size(&data.size);
  PlanRequest request;
  request.options.text = options;
  request.keepSource = true;
  request.place = kGivenFile;
  request.last = FormatRole::container;
  EntryPlan plan;
  const std::string name = fs::path(native).filename().string();
  const std::string internalName = platform::toInternal(name.c_str());
  if (!planEntry(data, internalName.c_str(), nullptr, request, &plan, status.get())) {
    gathering->problems.push_back(statusLine(status.get(), given));
    return false;
  }
  // The one place that sets `*notArchive`: the file was opened and planned but is no container, so
  // the caller may still try it as a manifest. Every other false return has already recorded its
  // problem.
  if (!plan.isContainer()) {
    *notArchive = true;
    return false;
  }
  ArchiveTexts archive;
  archive.name = name;
  ArchiveReader(options, &archive, gathering).walk(*plan.source, "", given, 1);
  // The archive is kept even when some of its entries could not be read; those are in the
  // problems.
  gathering->archives.push_back(std::move(archive));
  return true;
}

// The entries of one manifest's archive, read from the files of the tree.
// Whether no part of `relative` below `base` is a symbolic link, and it
// names a regular file.
bool insideTree(const fs::path& base, const std::string& relative) {
  // Each longer path is checked in turn, for a/b first base/a and then base/a/b. lstat looks at a
  // link itself and not at its target, so a link is found before the path goes through it. The
  // base itself is not checked.
  fs::path at = base;
  const fs::path parts(relative);
  for (auto part = parts.begin(); part != parts.end(); ++part) {
    at /= *part;
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) return true;  // missing: said when it is read
    if (S_ISLNK(info.st_mode)) return false;
    // Only the last part has to be a regular file; the parts before it are folders on the way.
    if (std::next(part) == parts.end()) return S_ISREG(info.st_mode);
  }
  // Reached only when `relative` has no parts; the path is then the base itself, which
  // readRegularFile refuses if it is a directory.
  return true;
}

// The counterpart of ArchiveReader for an unpacked tree. Unit paths are built from the stored
// names in the same way, while the files are found by the manifest's own paths, which may differ
// from those names. Each source also remembers its file and whether that file is UTF-8 or in its
// stored bytes, which writeImport relies on.
class TreeReader {
 public:
  TreeReader(const TextOptions& options, ArchiveTexts* archive, TextGathering* gathering)
      : options_(options), archive_(archive), gathering_(gathering) {}

  void walk(const ManifestArchive& archive, const fs::path& base, const std::string& prefix) {
    for (const ManifestEntry& entry : archive.entries) {
      if (!entry.path) continue;  // not written by the unpack
      const std::string stored = platform::toNative(entry.storedName.c_str());
      const fs::path file = base / *entry.path;
      if (entry.archive != nullptr) {
        // `base` stays the same for a nested archive: the paths of its entries also start at the
        // manifest's folder, and only the unit prefix grows.
        walk(*entry.archive, base, prefix + stored + "/");
        continue;
      }
      // Spares opening files that are neither marked as text in the manifest nor named like text.
      if (!entry.text && !hasTextExtension(entry.storedName.c_str(), options_)) continue;
      // Read and written below the tree only: a link on the way could lead
      // an import elsewhere.
      if (!insideTree(base, *entry.path)) {
        gathering_->problems.push_back(formatMessage("cli.text.link-in-tree", {file.string()}));
        continue;
      }
      std::string bytes;
      int error = 0;
      if (!readRegularFile(file.string(), kLargestText, &bytes, &error)) {
        gathering_->problems.push_back(
            formatMessage("cli.log.with-reason", {file.string(), systemReason(error)}));
        continue;
      }
      TextSource text;
      text.path = prefix + stored;
      text.file = file.string();
      // An entry marked as text has a UTF-8 file in the tree. Any other file is taken as the
      // entry's stored bytes and must first pass the judgement an archive's entry gets.
      if (entry.text) {
        if (!platform::isUtf8(bytes)) {
          gathering_->problems.push_back(formatMessage("cli.text.file-not-utf8", {file.string()}));
          continue;
        }
        text.fileIsUtf8 = true;
        text.lines = splitTextLines(bytes);
      } else {
        if (!isTextAsStored(bytes, entry.storedName)) continue;
        // The raw lines are kept beside the decoded ones so that an import can put untouched lines
        // back byte for byte.
        if (!cp932Lines(bytes, &text.lines, &text.storedLines)) continue;
      }
      archive_->sources.push_back(std::move(text));
    }
  }

 private:
  // The entry plan's verdict on the file's bytes under the entry's name, as
  // it judged the entry in the archive.
  bool isTextAsStored(std::string& bytes, const std::string& storedName) {
    StatusPtr status(createStatusContext(0));
    StreamPtr stream = createMemoryStream(bytes.data(), bytes.size(), accessRead);
    if (status == nullptr || stream == nullptr) return false;
    EntryData data;
    data.stream = stream.get();
    data.size = bytes.size();
    PlanRequest request;
    request.options.text = options_;
    EntryPlan plan;
    return planEntry(data, storedName.c_str(), nullptr, request, &plan, status.get()) && plan.text;
  }

  const TextOptions& options_;
  ArchiveTexts* archive_;
  TextGathering* gathering_;
};

bool gatherManifest(const std::string& shown, const fs::path& manifestFile,
                    const TextOptions& options, TextGathering* gathering) {
  std::string text;
  int error = 0;
  if (!readRegularFile(manifestFile.string(), kLargestManifest, &text, &error)) {
    gathering->problems.push_back(
        formatMessage("cli.log.with-reason", {shown, systemReason(error)}));
    return false;
  }
  Manifest manifest;
  ManifestProblem problem;
  if (!manifestFromJson(text, &manifest, &problem)) {
    gathering->problems.push_back(formatMessage(problem.id, {shown, problem.detail}));
    return false;
  }
  ArchiveTexts archive;
  archive.name = manifest.archiveName;
  // The manifest's paths are relative to the folder that holds the manifest, wherever the command
  // was started.
  TreeReader(options, &archive, gathering).walk(manifest.archive, manifestFile.parent_path(), "");
  gathering->archives.push_back(std::move(archive));
  return true;
}

// The manifests a directory stands for: those in it, else the one beside it
// whose archive went into it.
std::vector<fs::path> manifestsOf(const fs::path& directory) {
  std::vector<fs::path> found;
  const auto manifestsIn = [](const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) {
      const std::string name = item.path().filename().string();
      // The suffix has 14 characters, so a file named just .manifest.json, with no name before it,
      // does not count.
      if (name.size() > 14 && name.ends_with(".manifest.json") && item.is_regular_file(error)) {
        files.push_back(item.path());
      }
    }
    // Directory iteration has no set order; sorting keeps the order of archives, and so of units,
    // the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
  };
  found = manifestsIn(directory);
  if (!found.empty()) return found;
  // A path that ends in a slash has an empty filename. For out/ in /w the normal form is /w/out/,
  // so the name is taken from its parent path /w/out and the folder to search is /w.
  const fs::path absolute = fs::absolute(directory).lexically_normal();
  const fs::path name =
      absolute.has_filename() ? absolute.filename() : absolute.parent_path().filename();
  const fs::path parent =
      absolute.has_filename() ? absolute.parent_path() : absolute.parent_path().parent_path();
  for (const fs::path& candidate : manifestsIn(parent)) {
    std::string text;
    int error = 0;
    Manifest manifest;
    ManifestProblem problem;
    // A neighbour that cannot be read or parsed is passed over without a problem, since it need
    // not have to do with this directory.
    if (readRegularFile(candidate.string(), kLargestManifest, &text, &error) &&
        manifestFromJson(text, &manifest, &problem) && fs::path(manifest.directory) == name) {
      found.push_back(candidate);
    }
  }
  return found;
}

void appendFault(std::vector<std::string>* faults, const char* id,
                 std::initializer_list<std::string> arguments) {
  faults->push_back(formatMessage(id, arguments));
}

}  // namespace

// True when at least one archive was gathered; problems may have been recorded even then, so a
// caller has to look at both.
bool gatherTexts(const std::string& given, const TextOptions& options, bool treesOnly,
                 TextGathering* gathering) {
  const std::string native = given;
  std::error_code error;
  // Follows symbolic links, so a link to a directory counts as one here.
  const fs::file_status status = fs::status(native, error);
  if (error) {
    gathering->problems.push_back(
        formatMessage("cli.log.with-reason", {given, systemReason(error.value())}));
    return false;
  }
  if (fs::is_directory(status)) {
    const std::vector<fs::path> manifests = manifestsOf(native);
    if (manifests.empty()) {
      gathering->problems.push_back(formatMessage("cli.text.no-manifest", {given}));
      return false;
    }
    bool any = false;
    for (const fs::path& manifest : manifests) {
      // `|=` does not short-circuit: every manifest is gathered even after one has succeeded, and
      // one that fails does not spoil the others.
      any |= gatherManifest(manifest.string(), manifest, options, gathering);
    }
    return any;
  }
  // Sources read from an archive name no file to write back to, so a caller that needs one asks
  // for trees only.
  if (!treesOnly) {
    bool notArchive = false;
    if (gatherArchive(given, native, options, gathering, &notArchive)) return true;
    if (!notArchive) return false;
  }
  if (given.ends_with(".json")) return gatherManifest(given, native, options, gathering);
  gathering->problems.push_back(
      formatMessage(treesOnly ? "cli.text.no-manifest" : "cli.text.not-archive-or-tree", {given}));
  return false;
}

std::vector<TranslationUnit> unitsOf(const TextGathering& gathering, const std::regex* skip,
                                     std::vector<UnitPlace>* places) {
  std::vector<TranslationUnit> units;
  if (places != nullptr) places->clear();
  const bool prefixed = gathering.archives.size() > 1;
  for (size_t a = 0; a < gathering.archives.size(); ++a) {
    const ArchiveTexts& archive = gathering.archives[a];
    const std::string prefix = prefixed ? archive.name + "/" : std::string();
    for (size_t s = 0; s < archive.sources.size(); ++s) {
      const TextSource& source = archive.sources[s];
      const std::string path = prefix + source.path;
      // The lines that hold text, for the neighbours in the notes.
      std::vector<size_t> held;
      for (size_t l = 0; l < source.lines.size(); ++l) {
        if (holdsText(source.lines[l].text)) held.push_back(l);
      }
      std::map<std::string, uint64_t> seen;
      for (size_t h = 0; h < held.size(); ++h) {
        const TextLine& line = source.lines[held[h]];
        // Counted before the skip pattern is applied, so skipping never renumbers the lines that
        // remain. planImport builds its units with no pattern and must arrive at the same
        // contexts.
        const uint64_t occurrence = ++seen[line.text];
        if (skip != nullptr && std::regex_search(line.text, *skip)) continue;
        TranslationUnit unit;
        unit.location = path + ":" + std::to_string(line.number);
        // The first line with a given text has the bare path as its context, and repeats are
        // numbered from 2: three equal lines give path, path#2 and path#3.
        unit.context = occurrence > 1 ? path + "#" + std::to_string(occurrence) : path;
        unit.source = line.text;
        // Neighbours come from all lines that hold text, the skipped ones included.
        if (h > 0) unit.notes.push_back("previous: " + source.lines[held[h - 1]].text);
        if (h + 1 < held.size()) unit.notes.push_back("next: " + source.lines[held[h + 1]].text);
        units.push_back(std::move(unit));
        // Pushed in step with the unit, so places[i] always belongs to units[i]. It stores the
        // index into source.lines, not the printed line number.
        if (places != nullptr) places->push_back(UnitPlace{a, s, held[h]});
      }
    }
  }
  return units;
}

std::string TranslationProblem::worded() const {
  return formatMessage("cli.text.problem", {file, std::to_string(line), unit, what});
}

// Collects every fault of the text instead of stopping at the first; an empty result means it can
// be stored as one line of a script.
std::vector<std::string> translationFaults(const std::string& target,
                                           std::optional<uint64_t> maxWidth) {
  std::vector<std::string> faults;
  bool lineBreak = false;
  uint64_t column = 0;
  for (size_t at = 0; at < target.size();) {
    uint32_t cp = 0;
    size_t length = platform::decodeUtf8(target, at, &cp);
    if (length == 0) {
      // The readers let no such byte through; say so rather than guess.
      appendFault(&faults, "cli.text.fault.not-utf8", {});
      // Without a decoded length there is no next character to go on to, so the check ends with
      // the faults found so far.
      return faults;
    }
    // Counts characters from 1, not bytes or cells.
    ++column;
    const std::string character = target.substr(at, length);
    at += length;
    if (cp == '\n' || cp == '\r') {
      // Said once however many breaks there are, so a CR LF pair gives one fault.
      if (!lineBreak) appendFault(&faults, "cli.text.fault.line-break", {});
      lineBreak = true;
      continue;
    }
    char code[16];
    std::snprintf(code, sizeof(code), "U+%04X", cp);
    if ((cp < 0x20 && cp != '\t') || cp == 0x7F) {
      appendFault(&faults, "cli.text.fault.control", {std::to_string(column), code});
      continue;
    }
    std::string encoded;
    // U+FEFF is dropped by the encoder only where a text begins: inside a
    // script it has no form either.
    if (cp == 0xFEFF || !encodeCp932Text(character, nullptr, &encoded)) {
      appendFault(&faults, "cli.text.fault.no-cp932", {std::to_string(column), code, character});
    }
  }
  // A text with a line break is not one line, so its width would say nothing. A text exactly as
  // wide as the limit passes.
  if (maxWidth && !lineBreak) {
    const uint64_t cells = textCells(target);
    if (cells > *maxWidth) {
      appendFault(&faults, "cli.text.fault.too-wide",
                  {std::to_string(cells), std::to_string(*maxWidth)});
    }
  }
  return faults;
}

ImportPlan planImport(const TextGathering& tree, const std::vector<TranslationFile>& files,
                      std::optional<uint64_t> maxWidth) {
  ImportPlan plan;
  std::vector<UnitPlace> places;
  const std::vector<TranslationUnit> units = unitsOf(tree, nullptr, &places);
  std::map<std::pair<std::string, std::string>, size_t> byContext;
  std::map<std::string, size_t> byLocation;
  for (size_t u = 0; u < units.size(); ++u) {
    // emplace keeps the first unit when a key comes twice.
    byContext.emplace(std::make_pair(units[u].context, units[u].source), u);
    byLocation.emplace(units[u].location, u);
  }
  // What each unit was given so far, and where, to tell a second
  // translation in other words.
  std::map<size_t, const TranslationUnit*> given;
  for (const TranslationFile& file : files) {
    for (const TranslationUnit& unit : file.units) {
      // Untranslated and fuzzy units are passed over silently; they count neither as problems nor
      // as unknown.
      if (unit.target.empty() || unit.fuzzy) continue;
      const std::string id = unit.location.empty() ? unit.context : unit.location;
      const auto problem = [&](std::string what) {
        return TranslationProblem{file.shown, unit.fileLine, id, std::move(what)};
      };
      // units.size() is no valid index and stands for "not found".
      size_t found = units.size();
      // A unit with a context is looked up by that alone, with no second try by location.
      if (!unit.context.empty()) {
        const auto at = byContext.find({unit.context, unit.source});
        if (at != byContext.end()) found = at->second;
      } else {
        const auto at = byLocation.find(unit.location);
        // A location is only a line number, so the source text must agree too; otherwise a
        // translation could land on another line that has since moved there.
        if (at != byLocation.end() && units[at->second].source == unit.source) found = at->second;
      }
      if (found == units.size()) {
        plan.unknown.push_back(problem(translate("cli.text.unknown-unit")));
        continue;
      }
      // A translation that repeats its line leaves it as it is (and its
      // bytes: an encoding of it could pick other codes for some characters).
      if (unit.target == units[found].source) continue;
      const std::vector<std::string> faults = translationFaults(unit.target, maxWidth);
      for (const std::string& fault : faults) plan.problems.push_back(problem(fault));
      // A faulty unit stays out of the changes while the rest go on, so the problems list is
      // complete and the plan still holds what passed.
      if (!faults.empty()) continue;
      // The first accepted translation of a line wins. If one file gives A and a later one B, A
      // stays in the plan and B is a problem; a second A is passed over in silence.
      const auto [earlier, first] = given.emplace(found, &unit);
      if (!first) {
        if (earlier->second->target != unit.target) {
          plan.problems.push_back(problem(translate("cli.text.fault.twice")));
        }
        continue;
      }
      ++plan.translated;
      const UnitPlace& place = places[found];
      // Grouped by source, so that writeImport rewrites each file once with all its changes.
      plan.changes[{place.archive, place.source}][place.line] = unit.target;
    }
  }
  return plan;
}

std::vector<std::string> writeImport(const TextGathering& tree, const ImportPlan& plan,
                                     uint64_t* written) {
  std::vector<std::string> failures;
  *written = 0;
  // Each file is rebuilt whole from the gathered lines. One that fails is noted and the others are
  // still written.
  for (const auto& [where, lines] : plan.changes) {
    const TextSource& source = tree.archives[where.first].sources[where.second];
    std::string content;
    for (size_t l = 0; l < source.lines.size(); ++l) {
      const TextLine& line = source.lines[l];
      const auto changed = lines.find(l);
      if (source.fileIsUtf8) {
        content += changed != lines.end() ? changed->second : line.text;
      } else if (changed != lines.end()) {
        std::string encoded;
        // Checked before: every character has its form.
        encodeCp932Text(changed->second, nullptr, &encoded);
        content += encoded;
      } else {
        // The stored bytes and not a new encoding, which could pick other codes for some
        // characters. storedLines has the same indices as lines.
        content += source.storedLines[l];
      }
      // Every line gets its own end back, so a file with mixed ends keeps them.
      content += line.end;
    }
    std::string before;
    int error = 0;
    // A file that already reads the same is neither replaced nor counted in `*written`. If it
    // cannot be read, the write is tried all the same.
    if (readRegularFile(source.file, kLargestText, &before, &error) && before == content) continue;
    if (!replaceFileWith(platform::toInternal(source.file.c_str()).c_str(), content)) {
      const int32_t reason = platform::lastSystemError();
      failures.push_back(formatMessage("cli.output.write-failed",
                                       {source.file, systemReason(reason != 0 ? reason : EIO)}));
      continue;
    }
    ++*written;
  }
  return failures;
}

// Compares entry by entry: lines that read the same are matched first, then leftover new lines are
// paired with leftover old ones between the same matches, and what remains is added or removed.
UnitDiff diffUnits(const std::vector<TranslationUnit>& before,
                   const std::vector<TranslationUnit>& after) {
  UnitDiff diff;
  // Each unit's entry, and which line of that entry reading the same it is.
  using Key = std::tuple<std::string, std::string, uint64_t>;
  const auto keysOf = [](const std::vector<TranslationUnit>& units) {
    std::vector<Key> keys;
    std::map<std::pair<std::string, std::string>, uint64_t> seen;
    for (const TranslationUnit& unit : units) {
      const std::string entry = locationEntry(unit.location);
      // Line numbers are no part of the key, so a line that merely moved down stays unchanged. Two
      // equal lines get the counts 1 and 2; if the new text has a third, its key finds no old
      // line.
      keys.emplace_back(entry, unit.source, ++seen[{entry, unit.source}]);
    }
    return keys;
  };
  const std::vector<Key> oldKeys = keysOf(before);
  const std::vector<Key> newKeys = keysOf(after);
  std::map<Key, size_t> oldByKey;
  for (size_t i = 0; i < oldKeys.size(); ++i) oldByKey.emplace(oldKeys[i], i);
  constexpr size_t kNone = static_cast<size_t>(-1);
  // The entries in the order of the new units, then those only the old
  // units have; the units of each, by their place in the lists.
  std::vector<std::string> entries;
  std::map<std::string, std::pair<std::vector<size_t>, std::vector<size_t>>> units;
  for (size_t i = 0; i < newKeys.size(); ++i) {
    const std::string& entry = std::get<0>(newKeys[i]);
    // Must come before units[entry], which creates the entry and would make it look seen.
    if (!units.contains(entry)) entries.push_back(entry);
    units[entry].second.push_back(i);
  }
  for (size_t i = 0; i < oldKeys.size(); ++i) {
    const std::string& entry = std::get<0>(oldKeys[i]);
    if (!units.contains(entry)) entries.push_back(entry);
    units[entry].first.push_back(i);
  }
  std::vector<bool> oldTaken(before.size(), false);
  for (const std::string& entry : entries) {
    const std::vector<size_t>& olds = units[entry].first;
    const std::vector<size_t>& news = units[entry].second;
    // Indexed by the place in `news`; the value is the matched unit's index in `before`.
    std::vector<size_t> match(news.size(), kNone);
    for (size_t p = 0; p < news.size(); ++p) {
      const auto at = oldByKey.find(newKeys[news[p]]);
      if (at == oldByKey.end()) continue;
      match[p] = at->second;
      oldTaken[at->second] = true;
      ++diff.unchanged;
    }
    // A new line is a changed old one when an old line left over lies
    // between the same unchanged neighbours.
    std::vector<size_t> nextAnchor(news.size() + 1, kNone);
    for (size_t p = news.size(); p-- > 0;) {
      // Filled from the end, so each place holds the old index of the nearest match at or after
      // it; the extra last slot means there is none.
      nextAnchor[p] = match[p] != kNone ? match[p] : nextAnchor[p + 1];
    }
    size_t lastAnchor = kNone;
    for (size_t p = 0; p < news.size(); ++p) {
      if (match[p] != kNone) {
        lastAnchor = match[p];
        continue;
      }
      // With old lines A, B, C and new lines A, X, Y, C, X lies between the old indices 0 and 2
      // and takes B as its old form. Y finds nothing left there and is added.
      const TranslationUnit* paired = nullptr;
      for (const size_t o : olds) {
        if (oldTaken[o]) continue;
        // kNone is the largest size_t, so without its test every old line would count as lying
        // before the anchor. When matched lines have swapped places the two bounds can cross; no
        // old line fits then, and the new one is added.
        if (lastAnchor != kNone && o < lastAnchor) continue;
        if (nextAnchor[p] != kNone && o > nextAnchor[p]) continue;
        oldTaken[o] = true;
        paired = &before[o];
        break;
      }
      if (paired != nullptr) {
        diff.changed.emplace_back(paired, &after[news[p]]);
      } else {
        diff.added.push_back(&after[news[p]]);
      }
    }
    // Runs after all pairing in the entry, so only old lines that nothing claimed are reported as
    // gone.
    for (const size_t o : olds) {
      if (!oldTaken[o]) diff.removed.push_back(&before[o]);
    }
  }
  return diff;
}

}  // namespace miroha::cli
