#include "ui/browser/archive_model.h"

#include <QDateTime>
#include <QLocale>
#include <QMimeData>
#include <QMetaObject>
#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "formats/input_format.h"
#include "io/text.h"
#include "platform/encoding.h"
#include "ui/browser/browser_texts.h"
#include "walk/entry_plan.h"

namespace miroha::ui::browser {
namespace {

// In UTC, so the text does not depend on the machine's time zone. Zero ticks count as no time.
QString isoTime(const Node& node) {
  if (!node.hasTime || node.time.ticks() == 0) return QString();
  const timespec time = fileTimeToTimespec(node.time);
  return QDateTime::fromSecsSinceEpoch(time.tv_sec, Qt::UTC)
      .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QString shownTime(const Node& node) {
  if (!node.hasTime || node.time.ticks() == 0) return QString();
  const timespec time = fileTimeToTimespec(node.time);
  return QDateTime::fromSecsSinceEpoch(time.tv_sec)
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

QString shownKind(const char* kind) {
  if (kind == nullptr) return QString();
  // The kinds `list --json` names, in the window's language; another
  // format's kind as it is.
  static const struct {
    const char* kind;
    const char* key;
  } kKinds[] = {{"archive", "browser.kind.archive"}, {"grp", "browser.kind.grp"},
                {"png", "browser.kind.png"},         {"bmp", "browser.kind.bmp"},
                {"ogg", "browser.kind.ogg"},         {"wave", "browser.kind.wave"},
                {"data", "browser.kind.data"}};
  for (const auto& known : kKinds) {
    if (std::strcmp(kind, known.kind) == 0) return browserText(known.key);
  }
  return QString::fromLatin1(kind);
}

QString convertedName(const Node& node, const OutputOptions& options) {
  if (node.kind == nullptr) return node.label;
  const char* name = node.storedName.c_str();
  const char* last = name + findLastChar(name, '\\') + 1;
  MemPtr<char> planned(
      plannedName(last, node.format, node.kept,
                  outputExtension(node.format, node.kept, node.hasAlpha, options)));
  return QString::fromStdString(platform::toNative(planned != nullptr ? planned.get() : last));
}

// What a worker found out about one entry.
struct ArchiveModel::Finding {
  std::weak_ptr<ArchiveSession> session;
  Node* node = nullptr;
  EntryFinding found;
};

// Identification reads entries (through one lock for large ones) and
// decodes pictures to tell them, on every processor as `list` does; a
// preview being made goes first (ArchiveSession::Urgent): no entry is begun
// while one is.
ArchiveModel::ArchiveModel(QObject* parent) : ArchiveModel(0, kTellingBudget, parent) {}

ArchiveModel::ArchiveModel(uint32_t workers, uint64_t tellingBudget, QObject* parent)
    : QAbstractItemModel(parent),
      budget_(tellingBudget),
      pool_(std::make_unique<TaskPool>(workers != 0 ? workers : onlineProcessors())) {
  qRegisterMetaType<miroha::ui::browser::LogLine>();
}

ArchiveModel::~ArchiveModel() {
  // What is still asked for is not worked on: the workers find nothing.
  {
    const std::lock_guard<std::mutex> lock(parkedMutex_);
    parked_.clear();
  }
  queue_.clear();
  pool_.reset();
}

void ArchiveModel::addSession(std::shared_ptr<ArchiveSession> session) {
  if (session == nullptr) return;
  const int row = static_cast<int>(sessions_.size());
  beginInsertRows(QModelIndex(), row, row);
  // The root's row is its place in sessions_, which indexOf relies on. It stays true because
  // sessions are only appended or all dropped together.
  session->root()->row = static_cast<uint32_t>(row);
  sessions_.push_back(std::move(session));
  endInsertRows();
}

void ArchiveModel::clear() {
  beginResetModel();
  {
    const std::lock_guard<std::mutex> lock(parkedMutex_);
    parked_.clear();
  }
  queue_.clear();
  asked_.clear();
  sessions_.clear();
  endResetModel();
}

// Climbs to the root and compares it with each session's; null when none owns it.
std::shared_ptr<ArchiveSession> ArchiveModel::sessionOf(const Node* node) const {
  while (node != nullptr && node->parent != nullptr) node = node->parent;
  for (const auto& session : sessions_) {
    if (session->root() == node) return session;
  }
  return nullptr;
}

void ArchiveModel::setOutputOptions(const OutputOptions& options) {
  // Under the alpha rule pictures are asked about their alpha as their rows
  // show (see requestKind).
  options_ = options;
  // No node moves, so no persistent index needs changing; the signals make views fetch names
  // again, which also starts the alpha requests.
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

Node* ArchiveModel::nodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex ArchiveModel::indexOf(const Node* node, int column) const {
  if (node == nullptr) return QModelIndex();
  return createIndex(static_cast<int>(node->row), column, const_cast<Node*>(node));
}

QModelIndex ArchiveModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= Column::columnCount) return QModelIndex();
  if (!parent.isValid()) {
    if (static_cast<size_t>(row) >= sessions_.size()) return QModelIndex();
    return createIndex(row, column, sessions_[row]->root());
  }
  const Node* node = nodeOf(parent);
  if (node == nullptr || static_cast<size_t>(row) >= node->children.size()) return QModelIndex();
  return createIndex(row, column, node->children[row].get());
}

// Top-level nodes have no parent node and give an invalid index. Others give their parent in
// column 0, the only column rowCount lets have children.
QModelIndex ArchiveModel::parent(const QModelIndex& child) const {
  const Node* node = nodeOf(child);
  if (node == nullptr || node->parent == nullptr) return QModelIndex();
  return indexOf(node->parent);
}

int ArchiveModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(sessions_.size());
  if (parent.column() != 0) return 0;
  const Node* node = nodeOf(parent);
  return node != nullptr ? static_cast<int>(node->children.size()) : 0;
}

int ArchiveModel::columnCount(const QModelIndex&) const { return Column::columnCount; }

// Counts only children already built, so a nested archive looks like a leaf until applyFinding
// inserts its entries.
bool ArchiveModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return !sessions_.empty();
  const Node* node = nodeOf(parent);
  return node != nullptr && parent.column() == 0 && !node->children.empty();
}

void ArchiveModel::requestKind(Node* node) const {
  if (node == nullptr || node->type != NodeType::entry) return;
  // Under the alpha rule the name of what the image output writes depends
  // on the picture's alpha.
  const bool needAlpha = options_.encoderOnlyForAlpha && !node->alphaKnown &&
                         (node->kind == nullptr || (node->format != nullptr && !node->kept &&
                                                    writtenAsImage(*node->format)));
  if ((node->kind != nullptr && !needAlpha) || asked_.contains(node)) return;
  std::shared_ptr<ArchiveSession> session = sessionOf(node);
  if (session == nullptr) return;
  asked_.insert(node);
  queue_.push(Request{node, session, options_, options_.encoderOnlyForAlpha});
  pool_->submit([this] { identifyNext(); });
}

void ArchiveModel::identifyNext() const {
  // Each request in the queue has a run of this waiting for it. A request
  // whose telling finds no room in the budget is set aside, not waited for
  // (the worker goes on with the others); the worker whose telling gives
  // room back tells the requests set aside itself, so that large pictures
  // told one after another are decoded by the few workers that hold the
  // budget (each keeps its heap for the next) while the others go on with
  // small entries.
  for (uint32_t runs = 1; runs > 0; --runs) {
    const std::optional<Request> next = queue_.pop();
    if (!next.has_value()) return;
    const Request& request = *next;
    std::shared_ptr<ArchiveSession> session = request.session.lock();
    if (session == nullptr) continue;
    auto finding = std::make_shared<Finding>();
    finding->session = session;
    finding->node = request.node;
    finding->found =
        session->identify(*request.node, request.options, request.checkAlpha, &budget_);
    if (finding->found.waitsFor != 0) {
      if (!park(request, finding->found.waitsFor)) {
        queue_.push(request);
        ++runs;
      }
      continue;
    }
    runs += unpark();
    auto* self = const_cast<ArchiveModel*>(this);
    QMetaObject::invokeMethod(
        self, [self, finding] { self->applyFinding(finding); }, Qt::QueuedConnection);
  }
}

bool ArchiveModel::park(const Request& request, uint64_t bytes) const {
  // Room given back before the request is set aside is seen here, and room
  // given back after it by the unpark of the one who gave it.
  const std::lock_guard<std::mutex> lock(parkedMutex_);
  if (budget_.tryTake(bytes)) {
    budget_.release(bytes);
    return false;
  }
  parked_.push_back(request);
  return true;
}

uint32_t ArchiveModel::unpark() const {
  std::vector<Request> parked;
  {
    const std::lock_guard<std::mutex> lock(parkedMutex_);
    parked.swap(parked_);
  }
  // Set aside newest first: the first goes back last, in front.
  for (auto request = parked.rbegin(); request != parked.rend(); ++request) {
    queue_.push(std::move(*request));
  }
  return static_cast<uint32_t>(parked.size());
}

void ArchiveModel::applyFinding(const std::shared_ptr<Finding>& finding) {
  std::shared_ptr<ArchiveSession> session = finding->session.lock();
  if (session == nullptr ||
      std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) {
    return;
  }
  Node* node = finding->node;
  EntryFinding& found = finding->found;
  asked_.remove(node);
  // Without a kind the entry could not be read: `list --json` gives it an
  // empty one.
  node->kind = found.kind != nullptr ? found.kind : kUntoldKind;
  node->format = found.format;
  node->kept = found.kept;
  node->damagedKind = found.damagedKind;
  node->damage = found.damage;
  if (found.alphaKnown) {
    node->hasAlpha = found.hasAlpha;
    node->alphaKnown = true;
  }
  if (found.error.has_value()) {
    node->error = found.error->message;
    emit logLine(*found.error);
  }
  if (found.opened.source != nullptr && node->nested == nullptr) {
    node->nested = std::move(found.opened.source);
    node->load = Node::Load::loaded;
    // The children are built, then taken aside and inserted as rows.
    const QModelIndex parent = indexOf(node);
    ArchiveSession::buildChildren(node);
    std::vector<std::unique_ptr<Node>> built;
    built.swap(node->children);
    if (!built.empty()) {
      beginInsertRows(parent, 0, static_cast<int>(built.size()) - 1);
      node->children.swap(built);
      endInsertRows();
    }
  } else if (node->format != nullptr && node->format->role == FormatRole::container) {
    node->load = Node::Load::failed;
  }
  emit dataChanged(indexOf(node, 0), indexOf(node, Column::columnCount - 1));
  emit kindKnown(node);
}

QVariant ArchiveModel::data(const QModelIndex& index, int role) const {
  Node* node = nodeOf(index);
  if (node == nullptr) return QVariant();
  const bool entry = node->type == NodeType::entry;
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case nameColumn:
          if (!entry) return node->label;
          requestKind(node);
          return convertedName(*node, options_);
        case kindColumn:
          if (!entry) return node->type == NodeType::file ? shownKind(node->kind) : QString();
          requestKind(node);
          if (node->damagedKind != nullptr) {
            return browserText("browser.kind.damaged", {shownKind(node->damagedKind)});
          }
          return node->kind != nullptr ? shownKind(node->kind) : QStringLiteral("…");
        case sizeColumn:
          return QLocale().toString(static_cast<qulonglong>(node->size));
        case timeColumn:
          return shownTime(*node);
      }
      return QVariant();
    case Qt::ToolTipRole:
      if (index.column() != nameColumn) return QVariant();
      return browserText("browser.tooltip.stored",
                         {QString::fromStdString(node->pathInArchive())});
    case Qt::TextAlignmentRole:
      if (index.column() == sizeColumn) return int(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant();
    case NodeRole:
      return QVariant::fromValue(static_cast<void*>(node));
    case KindRole:
      if (entry) requestKind(node);
      return node->kind != nullptr && node->type != NodeType::folder
                 ? QString::fromLatin1(node->kind)
                 : QString();
    case PathInArchiveRole:
      return QString::fromStdString(node->pathInArchive());
    case PathInFileRole:
      return QString::fromStdString(node->pathInFile());
    case SizeRole:
      return static_cast<qulonglong>(node->size);
    case TimeRole:
      return isoTime(*node);
    case SortRole:
      switch (index.column()) {
        case nameColumn:
          return node->label;
        case kindColumn:
          return node->kind != nullptr ? QString::fromLatin1(node->kind) : QString();
        case sizeColumn:
          return static_cast<qulonglong>(node->size);
        case timeColumn:
          return static_cast<qulonglong>(node->hasTime ? node->time.ticks() : 0);
      }
      return QVariant();
  }
  return QVariant();
}

QVariant ArchiveModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  switch (section) {
    case nameColumn:
      return browserText("browser.column.name");
    case kindColumn:
      return browserText("browser.column.kind");
    case sizeColumn:
      return browserText("browser.column.size");
    case timeColumn:
      return browserText("browser.column.time");
  }
  return QVariant();
}

Qt::ItemFlags ArchiveModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ArchiveModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// A selection of three full rows brings twelve indexes, one per column; taking column 0 alone and
// skipping repeats leaves three nodes. Without a factory or nodes the result is null and no drag
// starts.
QMimeData* ArchiveModel::mimeData(const QModelIndexList& indexes) const {
  if (!dragFactory_) return nullptr;
  std::vector<Node*> nodes;
  for (const QModelIndex& index : indexes) {
    Node* node = nodeOf(index);
    if (index.column() == 0 && node != nullptr &&
        std::find(nodes.begin(), nodes.end(), node) == nodes.end()) {
      nodes.push_back(node);
    }
  }
  return nodes.empty() ? nullptr : dragFactory_(nodes);
}

}  // namespace miroha::ui::browser
