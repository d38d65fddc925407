/*
 * Turns pak archives into plain values that tests can compare, and does the same for directory
 * trees. decodeArchive reads bytes through a memory stream and a PakDecoder, then tries each
 * entry's data as an archive of its own, which gives a tree of DecodedArchive. differenceBetween
 * walks two such trees and returns the first difference as text, or an empty string when there is
 * none. readTree and treeDifferences work on files on disk and list all paths that differ. The
 * program itself is run through miroha.
 */
#include "pack/pack_fixtures.h"

#include <sys/stat.h>

#include <filesystem>

#include "core/memory.h"
#include "core/reporting.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "platform/encoding.h"
#include "support/temp_dir.h"

namespace miroha::testing {
namespace {

// Declared ahead because decodeStream and decodeBytes call each other, once for each level of
// nesting.
std::optional<DecodedArchive> decodeBytes(const Bytes& bytes, int depth);

std::optional<DecodedArchive> decodeStream(Stream* stream, int depth) {
  StatusContext* status = createStatusContext(0);
  PakDecoder* decoder = createPakDecoder("archive", stream, kToEnd, nullptr, status);
  // No decoder means the bytes are not taken as an archive. For entry data that is the usual case
  // and not an error.
  if (decoder == nullptr) {
    destroyStatusContext(status);
    return std::nullopt;
  }
  DecodedArchive archive;
  archive.version = decoder->version();
  archive.storage = decoder->storage();
  for (uint32_t i = 0; i < decoder->entryCount(); ++i) {
    DecodedEntry entry;
    entry.storedName = decoder->storedName(i);
    char* name = decoder->entryName(i);
    // The name is copied before memFree releases the decoder's string; a null name becomes "?".
    entry.name = name != nullptr ? name : "?";
    memFree(name);
    FileTime time{};
    // Only version 5 is asked for times; in other versions the entry's time keeps its initial
    // value.
    if (decoder->version() == 5 && decoder->entryTime(&time, i)) entry.time = time.ticks();
    EntryData data;
    if (decoder->openEntryData(i, &data, status)) {
      entry.data.resize(data.size);
      if (!entry.data.empty() &&
          data.stream->read(entry.data.data(), entry.data.size()) != entry.data.size()) {
        // A marker in place of the partly filled buffer, so that a short read shows up as a
        // difference. An entry that cannot be opened keeps empty data.
        entry.data = bytesOf("<short read>");
      }
    }
    data.clear();
    // The outermost archive has depth 0, so archives are unpacked down to depth 4; deeper ones
    // remain plain data.
    if (depth < 4) {
      if (auto nested = decodeBytes(entry.data, depth + 1); nested.has_value()) {
        entry.nested = std::make_shared<DecodedArchive>(std::move(*nested));
      }
    }
    archive.entries.push_back(std::move(entry));
  }
  // The decoder goes before the status context, which it is still given here.
  destroySource(decoder, status);
  destroyStatusContext(status);
  return archive;
}

std::optional<DecodedArchive> decodeBytes(const Bytes& bytes, int depth) {
  Bytes copy = bytes;
  // The copy above is a writable buffer that outlives the stream; empty input never gets as far as
  // a stream.
  if (copy.empty()) return std::nullopt;
  StreamPtr stream = createMemoryStream(copy.data(), copy.size(), accessRead);
  return decodeStream(stream.get(), depth);
}

std::string quoted(const std::string& text) {
  std::string result = "'";
  result += platform::toNative(text.c_str());
  result += '\'';
  return result;
}

}  // namespace

ProcessResult miroha(const std::vector<std::string>& arguments, const std::string& directory) {
  // The Japanese locale is what makes the messages match the Japanese texts the tests expect.
  return runProcess(programPath("miroha"), arguments, directory, {}, kJapaneseLocale);
}

std::optional<DecodedArchive> decodeArchive(const Bytes& bytes) { return decodeBytes(bytes, 0); }

std::optional<DecodedArchive> decodeArchiveFile(const std::string& path) {
  return decodeArchive(readFile(path));
}

std::string differenceBetween(const DecodedArchive& a, const DecodedArchive& b,
                              bool nestedByContent) {
  if (a.version != b.version)
    return "version " + std::to_string(a.version) + " vs " + std::to_string(b.version);
  // Compares only whether each index is packed, so packed indexes of different sizes count as
  // equal.
  if ((a.storage.packedIndexSize != 0) != (b.storage.packedIndexSize != 0)) return "index storage";
  if (a.storage.scrambleKey != b.storage.scrambleKey) return "scramble key";
  if (a.storage.dataAfterIndex() != b.storage.dataAfterIndex()) return "data placement";
  if (a.entries.size() != b.entries.size()) {
    return "entry count " + std::to_string(a.entries.size()) + " vs " +
           std::to_string(b.entries.size());
  }
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const DecodedEntry& x = a.entries[i];
    const DecodedEntry& y = b.entries[i];
    const std::string at = "entry " + std::to_string(i) + " " + quoted(x.name) + ": ";
    if (x.storedName != y.storedName) return at + "stored name " + quoted(y.storedName);
    if (x.name != y.name) return at + "name " + quoted(y.name);
    if (x.time != y.time) return at + "time";
    // With nestedByContent, nested archives may differ in their raw bytes as long as they decode
    // to the same content. If only one side was decoded, the bytes are compared after all.
    if (nestedByContent && x.nested != nullptr && y.nested != nullptr) {
      const std::string inner = differenceBetween(*x.nested, *y.nested, true);
      if (!inner.empty()) return at + "nested: " + inner;
    } else if (x.data != y.data) {
      return at + "data";
    }
  }
  return "";
}

std::map<std::string, TreeFile> readTree(const std::string& root) {
  std::map<std::string, TreeFile> tree;
  for (const std::string& relative : listFiles(root)) {
    TreeFile file;
    file.bytes = readFile(root + "/" + relative);
    struct stat info {};
    // When stat fails, the time keeps its initial value.
    if (::stat((root + "/" + relative).c_str(), &info) == 0) file.modifiedSeconds = info.st_mtime;
    tree[relative] = std::move(file);
  }
  return tree;
}

std::vector<std::string> treeDifferences(const std::map<std::string, TreeFile>& a,
                                         const std::map<std::string, TreeFile>& b,
                                         bool compareTimes) {
  std::vector<std::string> differ;
  // Each path is reported at most once: when the bytes differ, the time is not looked at.
  for (const auto& [path, file] : a) {
    const auto other = b.find(path);
    if (other == b.end()) {
      differ.push_back("only in the first: " + path);
    } else if (other->second.bytes != file.bytes) {
      differ.push_back("bytes of " + path);
    } else if (compareTimes && other->second.modifiedSeconds != file.modifiedSeconds) {
      differ.push_back("time of " + path);
    }
  }
  // The first loop cannot see paths that exist only in b, so they are collected here, after the
  // other differences.
  for (const auto& [path, file] : b) {
    if (!a.contains(path)) differ.push_back("only in the second: " + path);
  }
  return differ;
}

}  // namespace miroha::testing
