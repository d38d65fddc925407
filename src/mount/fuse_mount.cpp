#define FUSE_USE_VERSION 314
#include "mount/fuse_mount.h"

#include <fuse_lowlevel.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/memory.h"
#include "core/task_pool.h"
#include "mount/content_cache.h"
#include "mount/file_content.h"
#include "mount/mount_tree.h"

namespace miroha::mount {

namespace {

// The tree never changes while mounted: the kernel may keep names and
// attributes as long as it likes. A size still unknown is asked for again.
constexpr double kForever = 86400.0;

// Bytes a read of a stored file gathers before it answers.
constexpr size_t kReadBlock = 1 << 20;

// What libfuse said while mounting, for the one line the command shows.
thread_local std::string* fuseWords = nullptr;
void keepFuseWords(enum fuse_log_level, const char* format, va_list arguments) {
  if (fuseWords == nullptr) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, arguments);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!fuseWords->empty()) *fuseWords += "; ";
  *fuseWords += text;
}

// An open converted file: its bytes, held while it is open, and whose they
// are (the id FUSE gives the reader that opened it).
struct OpenFile {
  Bytes bytes;
  pid_t holder = 0;
};

// The longest a file's making waits for open files to let go of their bytes:
// a reader may hold a file open while it waits for another (which the
// cache tells by that id) in ways the mount cannot see.
constexpr uint32_t kLongestWaitForRoomMs = 60000;

// Who asks: the id FUSE gives the thread of a request (the kernel names the
// calling thread, so a reader whose threads hold and wait apart is let go
// by the longest wait only).
pid_t requester(fuse_req_t request) {
  const fuse_ctx* context = fuse_req_ctx(request);
  return context != nullptr ? context->pid : 0;
}

}  // namespace

struct FuseMount::State {
  State(MountTree& tree, const ArchiveFile& archive, FilesystemSettings settings, MountLog& log)
      : tree(tree),
        archive(archive),
        settings(settings),
        log(log),
        cache(settings.cacheSize),
        decodes(settings.memoryBudget != 0 ? settings.memoryBudget : defaultMemoryBudget()) {}

  MountTree& tree;
  const ArchiveFile& archive;
  const FilesystemSettings settings;
  MountLog& log;
  // The made bytes, kept and open, within --cache-size.
  ContentCache cache;
  // The files being made, within --memory: each takes its share (the
  // entry's bytes, what decoding and encoding it hold, the file it makes)
  // before it starts.
  MemoryBudget decodes;
  std::unique_ptr<TaskPool> pool;
  fuse_session* session = nullptr;
  bool mounted = false;

  std::mutex mutex;  // guards the three below
  // Files being made, with who waits for them.
  std::unordered_map<uint32_t, std::vector<std::function<void(const Bytes&)>>> making;
  // Files opened once, whose pages the kernel may keep; told to drop them
  // when the archive changes.
  std::unordered_set<uint32_t> opened;
  std::unordered_set<uint32_t> changeLogged;
  std::atomic<bool> dropped{false};

  static State& of(fuse_req_t request) { return *static_cast<State*>(fuse_req_userdata(request)); }

  // The node of an inode number; -1 for one the tree does not hold.
  int64_t nodeOf(fuse_ino_t inode) const {
    return inode >= 1 && inode <= tree.nodeCount() ? static_cast<int64_t>(inode - 1) : -1;
  }

  void fillAttributes(uint32_t index, struct stat* attributes) const {
    const Node& node = tree.node(index);
    *attributes = {};
    attributes->st_ino = index + 1;
    if (node.directory) {
      attributes->st_mode = S_IFDIR | 0555;
      // Its own name, its ".", and the ".." of each subdirectory, as on
      // disk: programs that count links to find leaves see it right.
      attributes->st_nlink = 2 + node.subdirectories;
    } else {
      const uint64_t size = tree.size(index);
      attributes->st_mode = S_IFREG | 0444;
      attributes->st_nlink = 1;
      attributes->st_size = size == kUnknownSize ? 0 : static_cast<off_t>(size);
      attributes->st_blocks = (attributes->st_size + 511) / 512;
    }
    attributes->st_uid = settings.owner;
    attributes->st_gid = settings.group;
    attributes->st_blksize = 128 * 1024;
    attributes->st_atim = attributes->st_mtim = attributes->st_ctim = node.time;
  }

  double attributeTimeout(uint32_t index) const {
    return !tree.node(index).directory && tree.size(index) == kUnknownSize ? 0.0 : kForever;
  }

  bool converted(uint32_t index) const {
    const Node& node = tree.node(index);
    return !node.directory && tree.recipe(node).kind != ContentKind::stored;
  }

  // Whether the archive is still the file mounted; when not, the file's line
  // is logged once and the kernel told to forget the pages it kept.
  bool archiveUnchanged(uint32_t index) {
    if (archive.unchanged()) return true;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!changeLogged.insert(index).second) return false;
    }
    log.archiveChanged(tree.pathOf(index));
    if (!dropped.exchange(true)) {
      std::vector<uint32_t> nodes;
      {
        std::lock_guard<std::mutex> lock(mutex);
        nodes.assign(opened.begin(), opened.end());
      }
      // Not from a request's own thread: the kernel may wait on it.
      pool->submit([this, nodes] {
        for (const uint32_t node : nodes) fuse_lowlevel_notify_inval_inode(session, node + 1, 0, 0);
      });
    }
    return false;
  }

  // Calls `done` with the bytes of converted file `index` (null when they
  // could not be made), made on a worker unless the cache has them; callers
  // of one file at the same time share one making.
  void withContent(uint32_t index, pid_t holder, std::function<void(const Bytes&)> done) {
    if (Bytes bytes = cache.find(index)) {
      done(bytes);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto& waiting = making[index];
      waiting.push_back(std::move(done));
      if (waiting.size() > 1) return;
    }
    pool->submit([this, index, holder] {
      Bytes bytes = make(index, holder);
      std::vector<std::function<void(const Bytes&)>> waiting;
      {
        std::lock_guard<std::mutex> lock(mutex);
        waiting = std::move(making[index]);
        making.erase(index);
      }
      for (auto& call : waiting) call(bytes);
    });
  }

  // The file's size where it is known, else a guess that is not larger.
  uint64_t expectedSize(uint32_t index) const {
    const uint64_t size = tree.size(index);
    return size != kUnknownSize ? size : tree.recipe(tree.node(index)).length;
  }

  Bytes make(uint32_t index, pid_t holder) {
    const Node& node = tree.node(index);
    const FileRecipe& recipe = tree.recipe(node);
    const uint64_t expected = expectedSize(index);
    const uint64_t share = recipe.length + recipe.memory + expected;
    // The share first, then room among the made files for this one: the
    // files being made hold their own files within the share meanwhile.
    decodes.take(share);
    cache.waitForRoom(expected, holder, kLongestWaitForRoomMs);
    MadeContent made = makeContent(archive, recipe, settings.options,
                                   tree.size(index) != kUnknownSize ? expected : 0);
    decodes.release(share);
    if (!made.ok) {
      if (made.hasRecord) log.entryFailed(made.record);
      return nullptr;
    }
    const uint64_t shown = tree.size(index);
    if (shown == kUnknownSize) {
      tree.setSize(index, made.bytes.size());
    } else if (shown != made.bytes.size()) {
      // Never bytes that disagree with the size the file was shown with.
      log.sizeChanged(tree.pathOf(index), shown, made.bytes.size());
      return nullptr;
    }
    // The bytes were read from the archive as it is now.
    if (recipe.kind != ContentKind::text && !archive.unchanged()) return nullptr;
    Bytes bytes = cache.adopt(std::move(made.bytes));
    cache.insert(index, bytes);
    return bytes;
  }

  // Whoever reads one converted file of a directory usually reads the
  // others after it (a file manager making thumbnails, cp -r, rsync): the
  // next ones are made ahead on the idle workers, as long as the cache has
  // room for what they are expected to take.
  void makeAhead(uint32_t index) {
    const Node& node = tree.node(index);
    const std::vector<uint32_t>& siblings = tree.node(node.parent).children;
    uint64_t expected = cache.held();
    uint32_t queued = 0;
    for (size_t i = node.place + 1; i < siblings.size() && queued < settings.workers; ++i) {
      const uint32_t next = siblings[i];
      if (!converted(next)) continue;
      const uint64_t size = tree.size(next);
      expected += size == kUnknownSize ? tree.recipe(tree.node(next)).length : size;
      if (expected > cache.capacity() / 2) break;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (making.count(next) != 0) continue;
      }
      if (cache.contains(next)) continue;
      // Only into room there is now: a reader's own files come first.
      if (!cache.roomNow(expectedSize(next))) break;
      withContent(next, 0, [](const Bytes&) {});
      ++queued;
    }
  }

  // `then` once every file of `indices` whose size is still unknown has been
  // made (or failed).
  void whenSized(const std::vector<uint32_t>& indices, pid_t holder, std::function<void()> then) {
    std::vector<uint32_t> unknown;
    for (const uint32_t index : indices) {
      if (!tree.node(index).directory && tree.size(index) == kUnknownSize) unknown.push_back(index);
    }
    if (unknown.empty()) {
      then();
      return;
    }
    auto left = std::make_shared<std::atomic<size_t>>(unknown.size());
    auto shared = std::make_shared<std::function<void()>>(std::move(then));
    for (const uint32_t index : unknown) {
      withContent(index, holder, [left, shared](const Bytes&) {
        if (left->fetch_sub(1) == 1) (*shared)();
      });
    }
  }
};

namespace {

using State = FuseMount::State;

fuse_entry_param entryOf(const State& state, uint32_t index) {
  fuse_entry_param entry{};
  entry.ino = index + 1;
  entry.generation = 1;
  state.fillAttributes(index, &entry.attr);
  entry.attr_timeout = state.attributeTimeout(index);
  entry.entry_timeout = kForever;
  return entry;
}

void replyEntry(fuse_req_t request, State& state, uint32_t index) {
  const fuse_entry_param entry = entryOf(state, index);
  fuse_reply_entry(request, &entry);
}

// The node of `inode`; false, with ENOENT answered, for one the tree does
// not hold.
bool nodeOrAnswer(fuse_req_t request, const State& state, fuse_ino_t inode, uint32_t* index) {
  const int64_t found = state.nodeOf(inode);
  if (found < 0) {
    fuse_reply_err(request, ENOENT);
    return false;
  }
  *index = static_cast<uint32_t>(found);
  return true;
}

void onInit(void* data, fuse_conn_info* connection) {
  (void)data;
  // Every listing with the attributes: one request per batch of names
  // instead of one per name.
  if (connection->capable & FUSE_CAP_READDIRPLUS) connection->want |= FUSE_CAP_READDIRPLUS;
  connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
  // What the kernel keeps of a file stays valid while the archive is
  // unchanged (and is dropped by name when it changes): no need to check
  // the attributes again at every read.
  connection->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
}

void onLookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  State& state = State::of(request);
  const int64_t directory = state.nodeOf(parent);
  if (directory < 0 || !state.tree.node(static_cast<uint32_t>(directory)).directory) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  const int64_t found = state.tree.child(static_cast<uint32_t>(directory), name);
  if (found < 0) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  const auto index = static_cast<uint32_t>(found);
  state.whenSized({index}, requester(request),
                  [request, &state, index] { replyEntry(request, state, index); });
}

void onForget(fuse_req_t request, fuse_ino_t, uint64_t) { fuse_reply_none(request); }

void onForgetMulti(fuse_req_t request, size_t, fuse_forget_data*) { fuse_reply_none(request); }

void onGetattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
  State& state = State::of(request);
  uint32_t index = 0;
  if (!nodeOrAnswer(request, state, inode, &index)) return;
  state.whenSized({index}, requester(request), [request, &state, index] {
    struct stat attributes;
    state.fillAttributes(index, &attributes);
    fuse_reply_attr(request, &attributes, state.attributeTimeout(index));
  });
}

void onOpen(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
  State& state = State::of(request);
  uint32_t index = 0;
  if (!nodeOrAnswer(request, state, inode, &index)) return;
  if (state.tree.node(index).directory) {
    fuse_reply_err(request, EISDIR);
    return;
  }
  if ((info->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(request, EROFS);
    return;
  }
  if (!state.archiveUnchanged(index)) {
    fuse_reply_err(request, EIO);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.opened.insert(index);
  }
  fuse_file_info reply = *info;
  // The bytes never change while the archive does not: the kernel keeps
  // what it read across opens.
  reply.keep_cache = 1;
  reply.fh = 0;
  if (!state.converted(index)) {
    fuse_reply_open(request, &reply);
    return;
  }
  const pid_t holder = requester(request);
  state.withContent(index, holder, [&state, request, reply, holder](const Bytes& bytes) mutable {
    if (bytes == nullptr) {
      fuse_reply_err(request, EIO);
      return;
    }
    auto* file = new OpenFile{bytes, holder};
    state.cache.opened(holder);
    reply.fh = reinterpret_cast<uint64_t>(file);
    if (fuse_reply_open(request, &reply) != 0) {
      state.cache.closed(holder);
      delete file;
    }
  });
  state.makeAhead(index);
}

void onRead(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset,
            fuse_file_info* info) {
  State& state = State::of(request);
  const int64_t found = state.nodeOf(inode);
  if (found < 0 || offset < 0) {
    fuse_reply_err(request, found < 0 ? ENOENT : EINVAL);
    return;
  }
  const auto index = static_cast<uint32_t>(found);
  const auto position = static_cast<uint64_t>(offset);
  if (info->fh != 0) {
    const Bytes& bytes = reinterpret_cast<OpenFile*>(info->fh)->bytes;
    if (!state.archiveUnchanged(index)) {
      fuse_reply_err(request, EIO);
      return;
    }
    if (position >= bytes->size()) {
      fuse_reply_buf(request, nullptr, 0);
      return;
    }
    const size_t count = std::min<uint64_t>(size, bytes->size() - position);
    fuse_reply_buf(request, reinterpret_cast<const char*>(bytes->data() + position), count);
    return;
  }
  const FileRecipe& recipe = state.tree.recipe(state.tree.node(index));
  if (position >= recipe.length) {
    fuse_reply_buf(request, nullptr, 0);
    return;
  }
  const size_t count = std::min<uint64_t>({size, recipe.length - position, kReadBlock});
  std::vector<char> buffer(count);
  errno = 0;
  const bool read = state.archive.readAt(buffer.data(), count, recipe.offset + position);
  const int error = errno;
  // Checked after reading: bytes of a file that changed meanwhile are not
  // handed out.
  if (!state.archiveUnchanged(index)) {
    fuse_reply_err(request, EIO);
    return;
  }
  if (!read) {
    state.log.readFailed(state.tree.pathOf(index), error != 0 ? error : EIO);
    fuse_reply_err(request, EIO);
    return;
  }
  fuse_reply_buf(request, buffer.data(), count);
}

void onRelease(fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
  auto* file = reinterpret_cast<OpenFile*>(info->fh);
  if (file != nullptr) State::of(request).cache.closed(file->holder);
  delete file;
  fuse_reply_err(request, 0);
}

void onOpendir(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
  State& state = State::of(request);
  const int64_t found = state.nodeOf(inode);
  if (found < 0 || !state.tree.node(static_cast<uint32_t>(found)).directory) {
    fuse_reply_err(request, found < 0 ? ENOENT : ENOTDIR);
    return;
  }
  info->keep_cache = 1;
  info->cache_readdir = 1;
  fuse_reply_open(request, info);
}

void readDirectory(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, bool plus) {
  State& state = State::of(request);
  const int64_t found = state.nodeOf(inode);
  if (found < 0 || !state.tree.node(static_cast<uint32_t>(found)).directory) {
    fuse_reply_err(request, found < 0 ? ENOENT : ENOTDIR);
    return;
  }
  const std::vector<uint32_t>& children = state.tree.node(static_cast<uint32_t>(found)).children;
  // The names that fit, from `offset` on (an entry's offset is its place + 1).
  std::vector<uint32_t> batch;
  size_t used = 0;
  for (size_t i = static_cast<size_t>(std::max<off_t>(offset, 0)); i < children.size(); ++i) {
    const char* name = state.tree.node(children[i]).name.c_str();
    const size_t need = plus ? fuse_add_direntry_plus(request, nullptr, 0, name, nullptr, 0)
                             : fuse_add_direntry(request, nullptr, 0, name, nullptr, 0);
    if (used + need > size) break;
    used += need;
    batch.push_back(children[i]);
  }
  const size_t first = static_cast<size_t>(std::max<off_t>(offset, 0));
  auto reply = [request, &state, batch, first, size, plus] {
    std::vector<char> buffer(size);
    size_t used = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
      const Node& node = state.tree.node(batch[i]);
      const off_t next = static_cast<off_t>(first + i + 1);
      if (plus) {
        const fuse_entry_param entry = entryOf(state, batch[i]);
        used += fuse_add_direntry_plus(request, buffer.data() + used, size - used,
                                       node.name.c_str(), &entry, next);
      } else {
        struct stat attributes{};
        attributes.st_ino = batch[i] + 1;
        attributes.st_mode = node.directory ? S_IFDIR : S_IFREG;
        used += fuse_add_direntry(request, buffer.data() + used, size - used, node.name.c_str(),
                                  &attributes, next);
      }
    }
    fuse_reply_buf(request, buffer.data(), used);
  };
  if (plus) {
    state.whenSized(batch, requester(request), reply);
  } else {
    reply();
  }
}

void onReaddir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
  readDirectory(request, inode, size, offset, false);
}

void onReaddirplus(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset,
                   fuse_file_info*) {
  readDirectory(request, inode, size, offset, true);
}

void onReleasedir(fuse_req_t request, fuse_ino_t, fuse_file_info*) { fuse_reply_err(request, 0); }

void onStatfs(fuse_req_t request, fuse_ino_t) {
  State& state = State::of(request);
  struct statvfs status{};
  status.f_bsize = 4096;
  status.f_frsize = 4096;
  status.f_blocks = (state.archive.size() + 4095) / 4096;
  status.f_files = state.tree.nodeCount();
  status.f_namemax = 255;
  status.f_flag = ST_RDONLY;
  fuse_reply_statfs(request, &status);
}

// No extended attributes: left unanswered, the kernel stops asking for them
// after the first time instead of sending a request for every file listed.
const fuse_lowlevel_ops kOperations = [] {
  fuse_lowlevel_ops operations{};
  operations.init = onInit;
  operations.lookup = onLookup;
  operations.forget = onForget;
  operations.forget_multi = onForgetMulti;
  operations.getattr = onGetattr;
  operations.open = onOpen;
  operations.read = onRead;
  operations.release = onRelease;
  operations.opendir = onOpendir;
  operations.readdir = onReaddir;
  operations.readdirplus = onReaddirplus;
  operations.releasedir = onReleasedir;
  operations.statfs = onStatfs;
  return operations;
}();

}  // namespace

FuseMount::FuseMount(MountTree& tree, const ArchiveFile& archive, FilesystemSettings settings,
                     MountLog& log)
    : state_(std::make_unique<State>(tree, archive, settings, log)) {}

FuseMount::~FuseMount() {
  state_->pool.reset();
  if (state_->session != nullptr) {
    if (state_->mounted) fuse_session_unmount(state_->session);
    fuse_session_destroy(state_->session);
  }
}

FuseMount::Failure FuseMount::mount(const std::string& directory, std::string* detail) {
  std::string words;
  fuseWords = &words;
  fuse_set_log_func(keepFuseWords);
  // Read-only, named after the program in the mount table.
  char program[] = "miroha";
  char optionFlag[] = "-o";
  char options[] = "ro,fsname=miroha,subtype=miroha,default_permissions";
  char* arguments[] = {program, optionFlag, options, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, arguments);
  state_->session = fuse_session_new(&args, &kOperations, sizeof kOperations, state_.get());
  fuse_opt_free_args(&args);
  Failure failure = Failure::none;
  if (state_->session == nullptr) {
    failure = Failure::other;
  } else {
    errno = 0;
    if (fuse_session_mount(state_->session, directory.c_str()) != 0) {
      const int error = errno;
      failure = error == ENODEV || error == ENOENT ? Failure::noDevice
                : error == EPERM || error == EACCES ? Failure::notPermitted
                                                     : Failure::other;
      // libfuse words a refusal of fusermount3 its own way.
      if (failure == Failure::other &&
          (words.find("ermission") != std::string::npos ||
           words.find("not permitted") != std::string::npos)) {
        failure = Failure::notPermitted;
      }
    } else {
      state_->mounted = true;
    }
  }
  fuseWords = nullptr;
  if (detail != nullptr) *detail = words;
  return failure;
}

bool FuseMount::detach() { return fuse_daemonize(0) == 0; }

int FuseMount::serve() {
  State& state = *state_;
  if (state.session == nullptr || !state.mounted) return 1;
  // The heap keeps for reuse what a worker's share of the budget allows, as
  // a job's does; larger blocks go back to the system when freed (left to
  // glibc's own rule, each worker's heap kept every picture it freed).
  keepFreedBlocksForReuse(state.decodes.budget(), state.settings.workers);
  state.pool = std::make_unique<TaskPool>(state.settings.workers);
  if (fuse_set_signal_handlers(state.session) != 0) return 1;
  fuse_loop_config* config = fuse_loop_cfg_create();
  // Enough threads for many readers at once; the heavy work is the pool's.
  fuse_loop_cfg_set_max_threads(config, 64);
  fuse_loop_cfg_set_idle_threads(config, 16);
  const int result = fuse_session_loop_mt(state.session, config);
  fuse_loop_cfg_destroy(config);
  fuse_remove_signal_handlers(state.session);
  // What the workers still do is answered before the session goes.
  state.pool.reset();
  fuse_session_unmount(state.session);
  state.mounted = false;
  return result < 0 ? 1 : 0;
}

}  // namespace miroha::mount
