#include "ui/browser/thumbnail_model.h"

#include <QApplication>
#include <QMetaObject>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cstring>

#include "core/reporting.h"
#include "formats/input_format.h"
#include "io/memory_stream.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/entry_preview.h"
#include "ui/browser/preview_pane.h"
#include "walk/entry_plan.h"

namespace miroha::ui::browser {
namespace {

// Pictures being made hold their bytes, their bitmap and its 32-bit copy;
// this bounds them all together, whatever the number of workers.
constexpr uint64_t kMakingBudget = uint64_t{160} << 20;
// Made thumbnails kept, in bytes of their pixels.
constexpr int kCacheBytes = 64 << 20;

// Entries from this size on are read through the archive's stream, and
// their header is looked at first to tell what they need.
constexpr uint64_t kLargeEntry = uint64_t{4} << 20;
// How much larger than its bytes a small entry's picture can be: a packed
// picture expands at most about nine times, plus padding and a colour
// table.
constexpr uint64_t kSmallExpansion = 10;
constexpr uint64_t kOverhead = uint64_t{1} << 20;

// What making the thumbnail of `node` holds at its peak: its bytes and its
// bitmap (the picture's image shares the bitmap), by what the format table
// says the bytes decode to from the entry's header for a large entry, and
// by the most a small one can expand to otherwise.
uint64_t memoryBeforeReading(ArchiveSession& session, const Node& node) {
  if (node.size < kLargeEntry) return node.size * kSmallExpansion + kOverhead;
  EntryBytes head;
  LogLine ignored;
  uint64_t estimate = 0;
  if (session.readEntry(node, kEstimateHead, &head, &ignored)) {
    const WorkMemory work = estimateWork(head.buffer.get(), static_cast<size_t>(head.size),
                                         node.size, session.formats(), nullptr);
    estimate = node.size + work.decoded;
  }
  return std::max(estimate, node.size * 3) + kOverhead;
}

}  // namespace

ThumbnailModel::ThumbnailModel(ArchiveModel* tree, QObject* parent)
    : QAbstractListModel(parent),
      tree_(tree),
      cache_(kCacheBytes),
      budget_(kMakingBudget),
      pool_(std::make_unique<TaskPool>(onlineProcessors())) {
  connect(tree_, &ArchiveModel::kindKnown, this, [this](Node* node) { kindKnown(node); });
  connect(tree_, &QAbstractItemModel::modelReset, this, [this] {
    beginResetModel();
    folder_ = nullptr;
    rows_.clear();
    cache_.clear();
    asked_.clear();
    queue_.clear();
    ++generation_;
    endResetModel();
  });
}

ThumbnailModel::~ThumbnailModel() {
  queue_.clear();
  pool_.reset();
}

void ThumbnailModel::setFolder(Node* folder) {
  if (folder == folder_) return;
  beginResetModel();
  ++generation_;
  folder_ = folder;
  rows_.clear();
  asked_.clear();
  queue_.clear();
  if (folder != nullptr) {
    for (const auto& child : folder->children) {
      // Folders and archives, to go into, and the pictures; entries not told
      // yet are shown until their kind says otherwise.
      if (child->type == NodeType::folder || child->kind == nullptr || child->isPicture() ||
          child->isArchive()) {
        rows_.push_back(child.get());
      }
    }
  }
  endResetModel();
}

bool ThumbnailModel::opens(const Node* node) {
  return node != nullptr && (node->type != NodeType::entry || node->isArchive());
}

Node* ThumbnailModel::nodeAt(int row) const {
  return row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[row] : nullptr;
}

int ThumbnailModel::rowOf(const Node* node) const {
  const auto found = std::find(rows_.begin(), rows_.end(), node);
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

QImage ThumbnailModel::thumbnail(const Node* node) const {
  const QImage* image = cache_.object(node);
  return image != nullptr ? *image : QImage();
}

int ThumbnailModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

Qt::ItemFlags ThumbnailModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const {
  Node* node = nodeAt(index.row());
  if (node == nullptr) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
      // The name the list shows, which needs the entry's kind.
      if (node->type == NodeType::folder) return node->label;
      tree_->requestKind(node);
      return convertedName(*node, tree_->outputOptions());
    case Qt::ToolTipRole:
      return QString::fromStdString(node->pathInArchive());
    case Qt::DecorationRole: {
      if (opens(node)) {
        return QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(kThumbnailSize);
      }
      if (const QImage* image = cache_.object(node)) return *image;
      request(node);
      QImage blank(kThumbnailSize, kThumbnailSize, QImage::Format_ARGB32_Premultiplied);
      blank.fill(Qt::transparent);
      return blank;
    }
    case NodeRole:
      return QVariant::fromValue(static_cast<void*>(node));
  }
  return QVariant();
}

void ThumbnailModel::request(Node* node) const {
  if (asked_.contains(node)) return;
  std::shared_ptr<ArchiveSession> session = tree_->sessionOf(node);
  if (session == nullptr) return;
  asked_.insert(node);
  queue_.push(Request{node, session, node->kind != nullptr, node->format, node->kept});
  auto* self = const_cast<ThumbnailModel*>(this);
  pool_->submit([self] { self->makeNext(); });
}

void ThumbnailModel::makeNext() {
  const std::optional<Request> next = queue_.pop();
  if (!next.has_value()) return;
  const Request& request = *next;
  std::shared_ptr<ArchiveSession> session = request.session.lock();
  if (session == nullptr) return;
  const uint64_t generation = generation_;
  EntryBytes bytes;
  LogLine error;
  QImage made;
  ToldEntry told{request.known, request.format, nullptr, request.kept, QString()};
  // What making the thumbnail holds is reserved before the entry is read.
  const uint64_t reserved = memoryBeforeReading(*session, *request.node);
  budget_.take(reserved);
  if ((!told.known || told.picture()) &&
      session->readEntry(*request.node, kPreviewLimit, &bytes, &error) &&
      bytes.size == bytes.fullSize) {
    QImage image;
    PictureInfo info;
    QString failure;
    if (decodeEntryPicture(bytes.buffer.get(), bytes.size, request.node->storedName,
                           session->formats(), &told, &image, &info, &failure)) {
      bytes.buffer.reset();
      const QSize size = image.size().scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio);
      made = topRowFirst(scaledPicture(image, size.expandedTo(QSize(1, 1))), info)
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
  }
  bytes.buffer.reset();
  budget_.release(reserved);
  QMetaObject::invokeMethod(
      this,
      [this, node = request.node, picture = !told.known || told.picture(), made = std::move(made),
       generation]() mutable { arrived(node, picture, std::move(made), generation); },
      Qt::QueuedConnection);
}

void ThumbnailModel::arrived(Node* node, bool picture, QImage image, uint64_t generation) {
  if (generation != generation_) return;
  asked_.remove(node);
  if (!image.isNull()) {
    const int cost = static_cast<int>(image.sizeInBytes());
    cache_.insert(node, new QImage(std::move(image)), cost);
  } else {
    // Nothing to show: a blank square stands for a picture that failed.
    QImage blank(kThumbnailSize, kThumbnailSize, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::lightGray);
    cache_.insert(node, new QImage(std::move(blank)), 1);
  }
  if (!picture && !node->isArchive()) {
    const int row = rowOf(node);
    if (row >= 0) {
      beginRemoveRows(QModelIndex(), row, row);
      rows_.erase(rows_.begin() + row);
      endRemoveRows();
    }
    return;
  }
  const int row = rowOf(node);
  if (row >= 0) emit dataChanged(index(row), index(row));
}

void ThumbnailModel::kindKnown(Node* node) {
  const int row = rowOf(node);
  if (row < 0) return;
  if (!node->isPicture() && !node->isArchive()) {
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
  } else {
    emit dataChanged(index(row), index(row));
  }
}

}  // namespace miroha::ui::browser
