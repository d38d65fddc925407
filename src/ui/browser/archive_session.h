// What the browser knows of the files it shows: for each file a tree of
// nodes built from the archive's index alone (folders from the entries'
// names, sizes and times from their records), nested archives opened only
// when something asks for them, and the reading of single entries into
// memory for the previews and thumbnails.
//
// Threads: the tree (its nodes and their fields) belongs to the GUI thread,
// which alone builds and changes it. Workers read the fields a node never
// changes after it is made (its source, index, names) and call the session's
// reading operations, which serialise every access to the file's stream and
// the decoders over it with one lock. Everything a worker finds goes back to
// the GUI thread as a value (a kind, an opened nested archive), which then
// puts it into the tree.
#pragma once

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/output_options.h"
#include "formats/entry_source.h"
#include "platform/file_time.h"
#include "walk/entry_plan.h"

namespace miroha {
struct StatusContext;
struct LogRecord;
}

namespace miroha::ui::browser {

// One source of entries: the file's archive, a nested archive, or a file that
// is one picture (its only entry is the whole file). Made on a worker, then
// owned by the node that stands for it.
struct ArchiveSource {
  // The bytes of a nested archive held in memory (entries below the
  // archive's memory limit): the container reads them, so they are declared
  // first and go last.
  EntryData held;
  // The container's entries, through its format's own entry interface; null
  // for a file that is one picture.
  SourcePtr<> container;
  // The row that took the file or the nested archive: a container's, or for
  // a file that is one picture, the picture's.
  const InputFormat* format = nullptr;
  // The path of the archive inside the file (UTF-8, '/': "sub.pak",
  // "sub.pak/inner.pak"); empty for the file itself.
  std::string pathInFile;
  uint32_t nesting = 0;  // 0 for the file's own archive
  // For a file that is one picture: its size and name (CP932).
  uint64_t fileSize = 0;
  std::string fileName;

  uint32_t entryCount() const;
};

enum class NodeType : uint8_t { file, folder, entry };

// A node of the tree. Folders stand for the directories in the entries'
// names; an entry that turns out to be an archive gets its own source and
// children once it is opened.
struct Node {
  Node* parent = nullptr;
  NodeType type = NodeType::entry;
  uint32_t row = 0;  // its place among its parent's children
  // A nested archive's own source, once it was opened. Its entries' nested
  // archives may read through it: the children go first.
  std::unique_ptr<ArchiveSource> nested;
  std::vector<std::unique_ptr<Node>> children;
  // The last part of the stored name, as the user reads it (UTF-8).
  QString label;
  // The entry's whole name as its archive stores it (CP932, backslashes);
  // for a folder, its path with a closing backslash; for a file, its name.
  std::string storedName;
  // The archive the entry belongs to (entries), the one the folder lies in
  // (folders), the file's own (files). Owned by the node of that archive.
  ArchiveSource* source = nullptr;
  uint32_t index = 0;  // the entry's index in its source
  uint64_t size = 0;   // entries: as the index says; others: the sum below
  uint32_t entries = 0;  // entries below a folder, file or opened archive
  bool hasTime = false;
  FileTime time{};
  // What the entry is, as `list --json` says it (a format's kind, or
  // "data"); null while not known.
  const char* kind = nullptr;
  // The row that takes it, as the entry plan found (null: other data, or
  // not known yet), and whether the bomb guard keeps it as stored.
  const InputFormat* format = nullptr;
  bool kept = false;
  // Other data whose header claims a picture format that refused it (a
  // damaged picture, which the conversion writes as stored): that format's
  // kind, and its reason in the user's language.
  const char* damagedKind = nullptr;
  QString damage;
  bool hasAlpha = false;  // a picture known to have an alpha channel
  bool alphaKnown = false;
  enum class Load : uint8_t { none, loading, loaded, failed } load = Load::none;
  // What went wrong reading or telling the entry (its log line's message);
  // empty when nothing did.
  QString error;

  // Whether the node may have children to show (a folder, a file, an archive
  // not opened yet).
  bool mayHaveChildren() const;
  // Whether the entry is known to be an archive the conversion unpacks.
  bool isArchive() const;
  // Whether the entry is known to be something a preview shows as a
  // picture (and not kept as stored).
  bool isPicture() const;
  // The entry's path inside the file (UTF-8, '/'), as --include matches it:
  // "bg/a.grp", "sub.pak/bg/b.grp"; a folder's without a closing slash.
  std::string pathInFile() const;
  // The path of the node inside its own archive (UTF-8, '/'), as `list`
  // shows an entry: "bg/a.grp".
  std::string pathInArchive() const;
};

// A line for the window's log: what happened (in the user's language) and
// the name it concerns (native, may be empty).
struct LogLine {
  QString message;
  QString name;
};

// An entry's bytes read into memory for a preview.
struct EntryBytes {
  MemPtr<uint8_t> buffer;
  uint64_t size = 0;      // bytes in buffer
  uint64_t fullSize = 0;  // the entry's size; above `size` when it was cut
};

// The result of opening a nested archive on a worker.
struct OpenedArchive {
  std::unique_ptr<ArchiveSource> source;
  std::optional<LogLine> error;
};

// What telling an entry found, on a worker, for the GUI thread to put into
// the tree.
struct EntryFinding {
  const InputFormat* format = nullptr;  // see Node::format
  const char* kind = nullptr;           // null: the entry could not be read
  bool kept = false;
  const char* damagedKind = nullptr;  // see Node::damagedKind
  QString damage;
  bool alphaKnown = false;
  bool hasAlpha = false;
  OpenedArchive opened;  // an archive, opened
  std::optional<LogLine> error;
  // Not told: the budget had no room for the bytes telling it holds.
  uint64_t waitsFor = 0;
};

class ArchiveSession {
 public:
  // Opens `nativePath` and reads its index: an archive, or a picture as a
  // file of one entry, by the formats of `formats` (empty: the standard
  // ones; the rows outlive the session). Null with `error` set when the file
  // cannot be opened or is neither (or its index is damaged). Runs on any
  // thread.
  static std::shared_ptr<ArchiveSession> open(const QString& nativePath, LogLine* error,
                                              InputFormatTable formats = {});
  ~ArchiveSession();
  ArchiveSession(const ArchiveSession&) = delete;
  ArchiveSession& operator=(const ArchiveSession&) = delete;

  // The file's node, whose children are the first level (GUI thread).
  Node* root() const { return root_.get(); }
  const QString& nativePath() const { return nativePath_; }
  std::string internalPath() const { return internalPath_; }
  // The file's name (CP932), as the walks name it.
  const std::string& fileName() const { return fileName_; }
  // The formats its entries are told by.
  InputFormatTable formats() const { return formats_; }

  // Workers. What an entry is, as the entry plan tells it under `options`;
  // an archive comes opened, so that expanding it needs no second reading.
  // With `checkAlpha` a picture's alpha is found too (which decodes it). A
  // failure gives the error and the kind of the format that failed. With a
  // `budget`, what telling the entry holds is taken from it first, by the
  // entry plan's reckoning (memoryToDecode), and given back at the end; when
  // there is no room, nothing is told and the finding says what it waits for.
  EntryFinding identify(const Node& entry, const OutputOptions& options, bool checkAlpha,
                        MemoryBudget* budget = nullptr);
  // Opens the entry as a nested archive.
  OpenedArchive openNested(const Node& entry);
  // Reads the entry's bytes, at most `limit` of them.
  bool readEntry(const Node& entry, uint64_t limit, EntryBytes* out, LogLine* error);

  // While a preview is being made (from before its entry is read until it is
  // decoded), telling entries waits to begin: the user is looking at the
  // preview, and both would decode the same picture at once.
  class Urgent {
   public:
    explicit Urgent(ArchiveSession& session);
    ~Urgent();
    Urgent(const Urgent&) = delete;
    Urgent& operator=(const Urgent&) = delete;

   private:
    ArchiveSession& session_;
  };

  // GUI thread: fills the children of `node` from its source's index (a file
  // or an opened nested archive), folders first made from the names.
  static void buildChildren(Node* node);

  // A log line for the error recorded in `status`, concerning `name` (CP932,
  // may be null).
  static LogLine lineOf(const StatusContext* status, const char* name);
  static LogLine lineOf(const LogRecord& record);

 private:
  ArchiveSession() = default;
  // The entry's full name as the walk names it: the file, each archive
  // around it and the entry, joined with '/' (CP932).
  std::string walkName(const Node& entry) const;
  // The entry opened as a container, if one takes it (its depth checked as
  // the walk checks it); `data` goes with the archive when it holds the
  // bytes. `plan` gets what the containers made of it.
  OpenedArchive openNestedLocked(const Node& entry, EntryData* data, EntryPlan* plan,
                                 StatusContext* status);

  QString nativePath_;
  InputFormatTable formats_;
  std::string internalPath_;
  std::string fileName_;
  StreamPtr stream_;
  std::unique_ptr<ArchiveSource> source_;
  std::unique_ptr<Node> root_;
  // Guards the stream and every decoder reading from it.
  std::mutex mutex_;
  // Previews being made, and the wait of telling entries for them to end.
  std::mutex urgentMutex_;
  std::condition_variable urgentEnded_;
  int urgent_ = 0;
};

// The kind of an entry that could not be read to tell what it is, as `list
// --json` shows it.
inline constexpr char kUntoldKind[] = "";

}  // namespace miroha::ui::browser
