// The thumbnail grid's model: the pictures of one folder of the tree, each
// with a small picture made in the background on a worker pool as large as
// the conversion's (one worker per processor), the rows in sight first, and
// at most a fixed amount of memory in pictures being made at once. Made
// thumbnails are kept while the window is open, up to a bound.
#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QSet>
#include <atomic>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "core/task_pool.h"
#include "ui/browser/archive_session.h"
#include "ui/browser/newest_first_queue.h"

namespace miroha::ui::browser {

class ArchiveModel;

class ThumbnailModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit ThumbnailModel(ArchiveModel* tree, QObject* parent = nullptr);
  ~ThumbnailModel() override;

  // Shows the folders, archives and pictures directly in `folder` (a file,
  // a folder, an opened nested archive); null shows nothing.
  void setFolder(Node* folder);
  // Whether `node` is a row that opens as a folder (a folder or an archive).
  static bool opens(const Node* node);
  Node* folder() const { return folder_; }
  Node* nodeAt(int row) const;
  int rowOf(const Node* node) const;

  // Thumbnails made and waiting to be made.
  int madeThumbnails() const { return cache_.count(); }
  int pendingThumbnails() const { return static_cast<int>(asked_.size()); }
  // The thumbnail of `node`, null when not made (yet).
  QImage thumbnail(const Node* node) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Request {
    Node* node;
    std::weak_ptr<ArchiveSession> session;
    // What the tree knew of it when it was asked for.
    bool known;
    const InputFormat* format;
    bool kept;
  };
  void makeNext();
  void arrived(Node* node, bool picture, QImage image, uint64_t generation);
  void request(Node* node) const;
  void kindKnown(Node* node);

  ArchiveModel* tree_;
  Node* folder_ = nullptr;
  std::vector<Node*> rows_;
  std::atomic<uint64_t> generation_{0};  // the folder's; changed on the GUI thread
  mutable QSet<const Node*> asked_;
  mutable NewestFirstQueue<Request> queue_;
  mutable QCache<const Node*, QImage> cache_;
  MemoryBudget budget_;
  std::unique_ptr<TaskPool> pool_;
};

// The longest side of a thumbnail, in pixels.
inline constexpr int kThumbnailSize = 96;

}  // namespace miroha::ui::browser
