#include "ui/browser/archive_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "core/reporting.h"
#include "formats/input_format.h"
#include "i18n/catalogue.h"
#include "i18n/log_line.h"
#include "i18n/localization.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/stream_window.h"
#include "io/text.h"
#include "platform/encoding.h"
#include "platform/file_system.h"
#include "walk/entry_plan.h"
#include "walk/entry_walk.h"

namespace miroha::ui::browser {
namespace {

QString native(const std::string& internal) {
  return QString::fromStdString(platform::toNative(internal.c_str()));
}

// The parts of a stored name between its backslashes, read character by
// character so that a trail byte 0x5C is never taken for one; empty parts
// (doubled or leading separators) are dropped.
std::vector<std::string> nameParts(const char* name) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = name; *p != '\0';) {
    const uint32_t length = characterLength(p);
    if (length == 1 && *p == '\\') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.append(p, length);
    }
    p += length;
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// The longest that telling an entry waits for a preview to be made.
constexpr std::chrono::seconds kUrgentWait{5};

// Entries up to this size read through the file's stream are told from a
// copy in memory.
constexpr uint64_t kIdentifyInMemory = uint64_t{64} << 20;

// What telling one entry holds of a budget, given back when it ends.
class TellingMemory {
 public:
  explicit TellingMemory(MemoryBudget* budget) : budget_(budget) {}
  ~TellingMemory() {
    if (held_ != 0) budget_->release(held_);
  }
  TellingMemory(const TellingMemory&) = delete;
  TellingMemory& operator=(const TellingMemory&) = delete;

  // Takes what telling the entry of `data` holds by the entry plan's
  // reckoning (nothing without a budget, or for an entry no format
  // estimates); 0 when it was taken, else what the budget has no room for
  // now. Nothing waits here: the worker goes on with other entries.
  uint64_t take(const EntryData& data, const OutputOptions& options, InputFormatTable formats) {
    if (budget_ == nullptr) return 0;
    const uint64_t bytes = memoryToDecode(data, options, formats);
    if (bytes == 0) return 0;
    if (!budget_->tryTake(bytes)) return bytes;
    held_ = bytes;
    return 0;
  }

 private:
  MemoryBudget* budget_;
  uint64_t held_ = 0;
};

}  // namespace

uint32_t ArchiveSource::entryCount() const {
  return container != nullptr ? container->entryCount() : 1;
}

bool Node::mayHaveChildren() const {
  switch (type) {
    case NodeType::file:
    case NodeType::folder:
      return true;
    case NodeType::entry:
      return isArchive() && load != Load::failed && (load != Load::loaded || !children.empty());
  }
  return false;
}

bool Node::isArchive() const {
  return type == NodeType::entry && format != nullptr && !kept &&
         format->role == FormatRole::container;
}

bool Node::isPicture() const {
  return type == NodeType::entry && format != nullptr && !kept && showsAsPicture(*format);
}

std::string Node::pathInArchive() const {
  if (type == NodeType::file) return std::string();
  std::string path = platform::toNative(storedName.c_str());
  if (type == NodeType::folder && !path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string Node::pathInFile() const {
  const std::string inArchive = pathInArchive();
  if (source == nullptr || source->pathInFile.empty() || type == NodeType::file) return inArchive;
  return source->pathInFile + "/" + inArchive;
}

std::shared_ptr<ArchiveSession> ArchiveSession::open(const QString& nativePath, LogLine* error,
                                                     InputFormatTable formats) {
  std::shared_ptr<ArchiveSession> session(new ArchiveSession());
  session->nativePath_ = nativePath;
  session->formats_ = formats.empty() ? standardInputFormats() : formats;
  session->internalPath_ = platform::toInternal(nativePath.toUtf8().constData());
  const std::string& path = session->internalPath_;
  session->fileName_ = path.c_str() + findLastChar(path.c_str(), '\\') + 1;
  const char* name = session->fileName_.c_str();

  const StatusPtr status(createStatusContext(0));
  if (status.get() == nullptr) {
    *error = LogLine{QString::fromStdString(i18n::wordMessage(MessageId::jobFileStream, nullptr)),
                     nativePath};
    return nullptr;
  }
  session->stream_ = createFileStream();
  platform::clearLastSystemError();
  if (session->stream_ == nullptr ||
      !session->stream_->open(path.c_str(), accessRead, openExisting)) {
    reportError(status.get(), MessageId::jobOpenFailed);
    *error = lineOf(status.get(), path.c_str());
    return nullptr;
  }
  // What the job would take the file for: a container, or a picture shown
  // as a file of one entry, itself.
  EntryData data;
  data.stream = session->stream_.get();
  session->stream_->size(&data.size);
  PlanRequest request;
  request.formats = session->formats_;
  request.keepSource = true;
  request.place = kGivenFile;
  EntryPlan plan;
  if (!planEntry(data, name, nullptr, request, &plan, status.get())) {
    *error = lineOf(status.get(), path.c_str());
    return nullptr;
  }
  if (plan.format == nullptr) {
    // With the reason the most likely format gave, as the job says it.
    *error = lineOf(recordWithRefusal(status.get(), MessageId::jobUnsupported, path.c_str()));
    return nullptr;
  }
  auto source = std::make_unique<ArchiveSource>();
  source->format = plan.format;
  if (plan.isContainer()) {
    source->container = std::move(plan.source);
  } else {
    plan.reset();
    source->fileSize = data.size;
    source->fileName = name;
  }
  session->source_ = std::move(source);
  auto root = std::make_unique<Node>();
  root->type = NodeType::file;
  root->label = QString::fromStdString(platform::toNative(name));
  root->storedName = name;
  root->source = session->source_.get();
  root->format = session->source_->format;
  root->kind = root->format->kind;
  session->root_ = std::move(root);
  buildChildren(session->root_.get());
  return session;
}

ArchiveSession::~ArchiveSession() {
  // The nodes own the nested sources, whose decoders read through the
  // stream: they go before it.
  root_.reset();
  source_.reset();
  stream_.reset();
}

void ArchiveSession::buildChildren(Node* node) {
  ArchiveSource* source = node->type == NodeType::file ? node->source : node->nested.get();
  if (source == nullptr) return;
  const EntrySource* container = source->container.get();
  node->children.clear();
  node->entries = 0;
  if (node->type != NodeType::entry) node->size = 0;
  auto addChild = [](Node* parent, std::unique_ptr<Node> child) {
    child->parent = parent;
    child->row = static_cast<uint32_t>(parent->children.size());
    Node* added = child.get();
    parent->children.push_back(std::move(child));
    return added;
  };
  if (container == nullptr) {
    auto entry = std::make_unique<Node>();
    entry->type = NodeType::entry;
    entry->storedName = source->fileName;
    entry->label = native(source->fileName);
    entry->source = source;
    entry->size = source->fileSize;
    entry->format = source->format;
    entry->kind = source->format->kind;
    addChild(node, std::move(entry));
    node->entries = 1;
    if (node->type != NodeType::entry) node->size = source->fileSize;
    return;
  }
  // Folders by their stored path (with a closing backslash).
  std::unordered_map<std::string, Node*> folders;
  const uint32_t count = container->entryCount();
  for (uint32_t i = 0; i < count; ++i) {
    MemPtr<char> name(container->entryName(i));
    if (name == nullptr) continue;
    const std::vector<std::string> parts = nameParts(name.get());
    Node* parent = node;
    std::string prefix;
    for (size_t p = 0; p + 1 < parts.size(); ++p) {
      prefix += parts[p];
      prefix += '\\';
      Node*& folder = folders[prefix];
      if (folder == nullptr) {
        auto made = std::make_unique<Node>();
        made->type = NodeType::folder;
        made->storedName = prefix;
        made->label = native(parts[p]);
        made->source = source;
        folder = addChild(parent, std::move(made));
      }
      parent = folder;
    }
    auto entry = std::make_unique<Node>();
    entry->type = NodeType::entry;
    entry->storedName = name.get();
    entry->label = native(parts.empty() ? std::string(name.get()) : parts.back());
    entry->source = source;
    entry->index = i;
    entry->size = container->entrySize(i);
    entry->hasTime = container->entryTime(&entry->time, i);
    // The totals of every folder on the way up, and of the archive.
    for (Node* above = parent; above != nullptr; above = above->parent) {
      above->entries += 1;
      if (above->type != NodeType::entry) above->size += entry->size;
      if (above == node) break;
    }
    addChild(parent, std::move(entry));
  }
}

LogLine ArchiveSession::lineOf(const StatusContext* status, const char* name) {
  return lineOf(recordOfStatus(status, name));
}

LogLine ArchiveSession::lineOf(const LogRecord& record) {
  // The whole line, its name in it: the window shows it as it stands.
  return LogLine{QString::fromStdString(i18n::logLine(record)), QString()};
}

std::string ArchiveSession::walkName(const Node& entry) const {
  // The names of the archive entries on the way down, innermost last.
  std::vector<const std::string*> names;
  for (const Node* node = &entry; node != nullptr; node = node->parent) {
    if (node->type == NodeType::entry) names.push_back(&node->storedName);
  }
  std::string name = internalPath_;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    name += '/';
    name += **it;
  }
  return name;
}

OpenedArchive ArchiveSession::openNestedLocked(const Node& entry, EntryData* data, EntryPlan* plan,
                                               StatusContext* status) {
  OpenedArchive opened;
  PlanRequest request;
  request.formats = formats_;
  request.keepSource = true;
  request.last = FormatRole::container;
  const bool planned = planEntry(*data, entry.storedName.c_str(),
                                 entry.hasTime ? &entry.time : nullptr, request, plan, status);
  if (!planned) {
    opened.error = lineOf(status, currentName(status));
    return opened;
  }
  if (!plan->isContainer()) return opened;
  if (entry.source->nesting + 1 > kMaxArchiveNesting) {
    // Nested deeper than the conversion goes, an archive is refused as the
    // walk refuses it, and nothing tells its kind.
    plan->reset();
    reportError(status, MessageId::pakExtractNestingTooDeep);
    opened.error = lineOf(status, currentName(status));
    return opened;
  }
  auto source = std::make_unique<ArchiveSource>();
  source->container = std::move(plan->source);
  source->format = plan->format;
  source->pathInFile = entry.pathInFile();
  source->nesting = entry.source->nesting + 1;
  // An archive held in memory keeps its bytes with it; one read through
  // the file's stream needs nothing more.
  if (data->ownedStream != nullptr) source->held.takeFrom(*data);
  opened.source = std::move(source);
  return opened;
}

EntryFinding ArchiveSession::identify(const Node& entry, const OutputOptions& options,
                                      bool checkAlpha, MemoryBudget* budget) {
  EntryFinding found;
  TellingMemory memory(budget);
  const StatusPtr status(createStatusContext(0));
  if (status.get() == nullptr) return found;
  PlanRequest request{options, formats_};
  request.depth = checkAlpha ? PlanDepth::output : PlanDepth::kind;
  request.from = FormatRole::picture;
  EntryPlan plan;
  const auto take = [&] {
    found.format = plan.format;
    found.kind = plan.kind();
    found.kept = static_cast<bool>(plan.kept);
    if (plan.likely) {
      found.damagedKind = plan.likely.format->kind;
      found.damage = QString::fromStdString(i18n::wordRefusal(refusalRecord(plan.likely)));
    }
    found.alphaKnown = checkAlpha;
    found.hasAlpha = plan.written.hasAlpha;
  };
  if (entry.source->container == nullptr) {
    // A file that is one picture: what it is was found when it was opened.
    pushName(status.get(), internalPath_.c_str());
    std::unique_lock<std::mutex> lock(mutex_);
    seekTo(stream_.get(), 0);
    EntryData data;
    data.stream = stream_.get();
    data.size = entry.source->fileSize;
    found.waitsFor = memory.take(data, options, formats_);
    if (found.waitsFor != 0) return found;
    request.place = kGivenFile;
    if (!planEntry(data, fileName_.c_str(), nullptr, request, &plan, status.get())) {
      found.error = lineOf(status.get(), internalPath_.c_str());
    }
    take();
    if (found.format == nullptr) found.format = entry.source->format;
    return found;
  }
  const std::string name = walkName(entry);
  pushName(status.get(), name.c_str());
  {
    // A preview being made goes first (see Urgent), for a while at most.
    std::unique_lock<std::mutex> urgent(urgentMutex_);
    urgentEnded_.wait_for(urgent, kUrgentWait, [this] { return urgent_ == 0; });
  }
  std::unique_lock<std::mutex> lock(mutex_);
  EntryData data;
  if (!entry.source->container->openEntryData(entry.index, &data, status.get())) {
    found.error = lineOf(status.get(), name.c_str());
    return found;
  }
  // An entry held in memory is looked at without the lock.
  if (data.ownedStream != nullptr) lock.unlock();
  // What telling it holds (a nested archive's index, a picture's bitmap) is
  // taken before anything of it is read or copied.
  found.waitsFor = memory.take(data, options, formats_);
  if (found.waitsFor != 0) return found;
  // An archive read through the file's stream stays there: its container
  // reads the index alone.
  found.opened = openNestedLocked(entry, &data, &plan, status.get());
  if (found.opened.source != nullptr || found.opened.error.has_value() || plan.format != nullptr) {
    found.error = found.opened.error;
    if (plan.format != nullptr) take();
    return found;
  }
  // Anything else read through the file's stream is copied into memory first
  // when it is of a size a picture may have, so that telling it (which
  // decodes a picture whole) does not hold the previews up; larger ones are
  // told through the stream.
  if (lock.owns_lock() && data.size <= kIdentifyInMemory) {
    EntryData copy;
    copy.buffer = memAllocPtr(static_cast<size_t>(data.size));
    if (copy.buffer != nullptr &&
        readExactly(data.stream, copy.buffer.get(), static_cast<uint32_t>(data.size))) {
      copy.ownedStream = createMemoryStream(copy.buffer.get(), data.size, accessRead);
      if (copy.ownedStream != nullptr) {
        copy.stream = copy.ownedStream.get();
        copy.size = data.size;
        data.takeFrom(copy);
        lock.unlock();
      }
    }
  }
  if (!planEntry(data, entry.storedName.c_str(), entry.hasTime ? &entry.time : nullptr, request,
                 &plan, status.get())) {
    found.error = lineOf(status.get(), name.c_str());
  }
  take();
  return found;
}

ArchiveSession::Urgent::Urgent(ArchiveSession& session) : session_(session) {
  std::lock_guard<std::mutex> lock(session_.urgentMutex_);
  ++session_.urgent_;
}

ArchiveSession::Urgent::~Urgent() {
  {
    std::lock_guard<std::mutex> lock(session_.urgentMutex_);
    --session_.urgent_;
  }
  session_.urgentEnded_.notify_all();
}

OpenedArchive ArchiveSession::openNested(const Node& entry) {
  OpenedArchive opened;
  const StatusPtr status(createStatusContext(0));
  if (status.get() == nullptr || entry.source->container == nullptr) return opened;
  const std::string name = walkName(entry);
  pushName(status.get(), name.c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  EntryData data;
  if (!entry.source->container->openEntryData(entry.index, &data, status.get())) {
    opened.error = lineOf(status.get(), name.c_str());
    return opened;
  }
  if (data.ownedStream != nullptr) lock.unlock();
  EntryPlan plan;
  return openNestedLocked(entry, &data, &plan, status.get());
}

bool ArchiveSession::readEntry(const Node& entry, uint64_t limit, EntryBytes* out,
                               LogLine* error) {
  *out = EntryBytes{};
  const StatusPtr status(createStatusContext(0));
  if (status.get() == nullptr) return false;
  const std::string name = entry.source->container != nullptr ? walkName(entry) : internalPath_;
  pushName(status.get(), name.c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  EntryData data;
  Stream* from = nullptr;
  uint64_t size = 0;
  if (entry.source->container == nullptr) {
    from = stream_.get();
    size = entry.source->fileSize;
    seekTo(from, 0);
  } else {
    if (!entry.source->container->openEntryData(entry.index, &data, status.get())) {
      *error = lineOf(status.get(), name.c_str());
      return false;
    }
    if (data.ownedStream != nullptr) {
      // Read into memory already: the bytes are taken as they are.
      out->buffer = std::move(data.buffer);
      out->size = data.size;
      out->fullSize = data.size;
      data.clear();
      return true;
    }
    from = data.stream;
    size = data.size;
  }
  const uint64_t wanted = std::min(size, limit);
  out->buffer = memAllocPtr(static_cast<size_t>(wanted));
  if (out->buffer == nullptr) {
    reportAllocFailure(status.get(), MessageId::corePurposeData,
                       static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX)));
    *error = lineOf(status.get(), name.c_str());
    return false;
  }
  for (uint64_t done = 0; done < wanted;) {
    const uint32_t block = static_cast<uint32_t>(std::min<uint64_t>(wanted - done, 1u << 24));
    if (!readExactly(from, out->buffer.get() + done, block)) {
      reportError(status.get(), MessageId::outputRawReadFailed);
      *error = lineOf(status.get(), name.c_str());
      out->buffer.reset();
      return false;
    }
    done += block;
  }
  out->size = wanted;
  out->fullSize = size;
  return true;
}

}  // namespace miroha::ui::browser
