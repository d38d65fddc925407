// The tree of the browser: the files opened, their folders and entries,
// nested archives as folders of their own. Built from the archives' indexes;
// what an entry is (its kind, and so the name the conversion gives it) is
// found on a worker when a view first asks for it, newest requests first, so
// the rows in sight are served before the others. An entry found to be an
// archive gets its entries as children at once (its index was read to tell).
#pragma once

#include <QAbstractItemModel>
#include <QSet>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/memory.h"
#include "core/output_options.h"
#include "core/task_pool.h"
#include "ui/browser/archive_session.h"
#include "ui/browser/newest_first_queue.h"

namespace miroha::ui::browser {

enum Column : int { nameColumn, kindColumn, sizeColumn, timeColumn, columnCount };

// Roles beside Qt's own.
enum Role : int {
  NodeRole = Qt::UserRole + 1,  // Node* (as a pointer in a QVariant)
  KindRole,           // QString: as `list --json`; empty while not known (or a folder)
  PathInArchiveRole,  // QString: the stored path inside its archive, '/'
  PathInFileRole,     // QString: as --include matches it
  SizeRole,           // qulonglong
  TimeRole,           // QString: ISO 8601 UTC as `list --json`, empty for none
  SortRole,           // what sorting compares
};

// The name the conversion gives the entry of `node` under `options`, as
// the entry plan names it (UTF-8, for display): pictures get the extension
// of their encoder, contents theirs, an archive becomes its directory ('.'
// turned into '_'), anything else (and what is kept as stored) keeps its
// name. Only the last part of the name; the label while the entry is not
// told yet.
QString convertedName(const Node& node, const OutputOptions& options);

// What an entry of `kind` (as `list --json` says it) is, in the user's
// language: "GRP 画像" for "grp".
QString shownKind(const char* kind);

// What the entries being told hold at once by default (see ArchiveModel).
inline constexpr uint64_t kTellingBudget = uint64_t{128} << 20;

class ArchiveModel final : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit ArchiveModel(QObject* parent = nullptr);
  // Entries told by `workers` threads (0: one per processor), which hold at
  // most `tellingBudget` bytes at once by the entry plan's reckoning of what
  // telling each needs (one that needs more is told alone).
  ArchiveModel(uint32_t workers, uint64_t tellingBudget, QObject* parent = nullptr);
  ~ArchiveModel() override;

  // Adds an opened file as a new top-level row.
  void addSession(std::shared_ptr<ArchiveSession> session);
  void clear();
  const std::vector<std::shared_ptr<ArchiveSession>>& sessions() const { return sessions_; }
  std::shared_ptr<ArchiveSession> sessionOf(const Node* node) const;

  // How pictures are written, for the names shown.
  void setOutputOptions(const OutputOptions& options);
  const OutputOptions& outputOptions() const { return options_; }

  static Node* nodeOf(const QModelIndex& index);
  QModelIndex indexOf(const Node* node, int column = 0) const;

  // Asks for the kind of `node` (an entry) to be found, unless it is known or
  // asked for already.
  void requestKind(Node* node) const;
  // Entries whose kind is being found.
  int pendingKinds() const { return static_cast<int>(asked_.size()); }
  // What the entries being told hold (its peak, for the tests).
  const MemoryBudget& tellingBudget() const { return budget_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

  // Drags of entries to a file manager: what makes their files (set by the
  // window; null: no dragging).
  using DragFactory = std::function<QMimeData*(const std::vector<Node*>& nodes)>;
  void setDragFactory(DragFactory factory) { dragFactory_ = std::move(factory); }

 signals:
  // A log line for the window.
  void logLine(const LogLine& line) const;
  // An entry's kind became known (or its nested archive was opened).
  void kindKnown(Node* node);

 private:
  struct Finding;
  struct Request {
    Node* node;
    std::weak_ptr<ArchiveSession> session;
    OutputOptions options;
    bool checkAlpha;
  };
  void identifyNext() const;
  // Puts a request whose telling found no room aside until some is given
  // back; false when room came back meanwhile (it is told now).
  bool park(const Request& request, uint64_t bytes) const;
  // Puts the requests set aside back in the queue; how many.
  uint32_t unpark() const;
  void applyFinding(const std::shared_ptr<Finding>& finding);

  std::vector<std::shared_ptr<ArchiveSession>> sessions_;
  OutputOptions options_;
  DragFactory dragFactory_;
  // Requests; a worker takes the newest.
  mutable NewestFirstQueue<Request> queue_;
  mutable QSet<const Node*> asked_;  // GUI thread only
  mutable MemoryBudget budget_;
  // Requests that wait for room in the budget, as they were taken.
  mutable std::mutex parkedMutex_;
  mutable std::vector<Request> parked_;
  std::unique_ptr<TaskPool> pool_;
};

}  // namespace miroha::ui::browser

Q_DECLARE_METATYPE(miroha::ui::browser::LogLine)
