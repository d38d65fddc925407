// The browser window (offscreen) against the command line, in one run:
//   - opening an archive of 200 000 entries until its first level is shown,
//     against `miroha list --json` of the same archive;
//   - the first preview of a 4096 x 4096 picture, against `miroha grp decode`
//     of the same picture;
//   - the peak memory of a window scrolled through the whole tree of that
//     archive, and through the thumbnail grid of a folder of 2 000 pictures
//     (each in a process of its own, from its VmHWM).
// Prints medians and ratios; asserts nothing.
//
// Usage: browser_bench [DIRECTORY]   (inputs are made there; default: below
//                                     /dev/shm or /tmp, removed afterwards)
//        browser_bench --scroll-tree FILE | --scroll-grid FILE   (one
//                                     measurement, for the driver)
//        browser_bench --preview FILE (the first preview of FILE's first
//                                     entry, alone: for a profiler)
//        browser_bench --tell FILE    (seconds until every row of FILE's
//                                     tree, scrolled through, is told: for
//                                     recognition_bench.sh)
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/program_arguments.h"
#include "support/temp_dir.h"
#include "ui/browser/archive_model.h"
#include "ui/browser/browser_window.h"
#include "ui/browser/preview_pane.h"
#include "ui/browser/thumbnail_model.h"

namespace {

using namespace miroha::ui::browser;
using miroha::testing::PakEntrySpec;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 200000;
constexpr int kFolders = 40;  // the first level: folders, and loose entries
constexpr int kLooseEntries = 2000;
constexpr int kPictures = 2000;
constexpr int kRuns = 5;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool waitUntil(const std::function<bool()>& condition, double timeout = 300) {
  const auto start = Clock::now();
  while (!condition()) {
    if (seconds(start) > timeout) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

long peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::string stored(const std::string& utf8) { return miroha::platform::toInternal(utf8.c_str()); }

// 200 000 small entries of every kind the tree tells apart, in folders.
void writeManyEntries(const std::string& path) {
  const std::vector<uint8_t> picture =
      miroha::testing::buildGrp(miroha::testing::samplePicture(32, 24, 24, 1));
  std::vector<PakEntrySpec> entries;
  entries.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    const bool loose = i < kLooseEntries;
    const std::string folder = loose ? "" : "dir" + std::to_string(i % kFolders) + "/";
    if (i % 4 == 0) {
      entries.push_back({stored(folder + "pic" + std::to_string(i) + ".grp"), picture});
    } else {
      const std::string text = "entry " + std::to_string(i) + " of the benchmark archive\n";
      entries.push_back({stored(folder + "text" + std::to_string(i) + ".txt"),
                         std::vector<uint8_t>(text.begin(), text.end())});
    }
  }
  miroha::testing::writeFile(path, miroha::testing::buildPak(entries));
}

// One 4096 x 4096 picture, alone and in an archive.
void writeLargePicture(const std::string& grp, const std::string& pak) {
  const std::vector<uint8_t> picture =
      miroha::testing::buildGrp(miroha::testing::samplePicture(4096, 4096, 24, 3),
                                {miroha::testing::GrpStorage::literals});
  miroha::testing::writeFile(grp, picture);
  miroha::testing::writeFile(pak, miroha::testing::buildPak({{"large.grp", picture}}));
}

// 2 000 pictures of 320 x 240 in one folder (twenty different ones).
void writePictures(const std::string& path) {
  std::vector<std::vector<uint8_t>> distinct;
  for (uint32_t seed = 0; seed < 20; ++seed) {
    distinct.push_back(
        miroha::testing::buildGrp(miroha::testing::samplePicture(320, 240, 24, seed + 1),
                                  {miroha::testing::GrpStorage::literals}));
  }
  std::vector<PakEntrySpec> entries;
  for (int i = 0; i < kPictures; ++i) {
    entries.push_back({stored("cg/" + std::to_string(i) + ".grp"), distinct[i % distinct.size()]});
  }
  miroha::testing::writeFile(path, miroha::testing::buildPak(entries));
}

double timeProcess(const std::string& program, const std::vector<std::string>& arguments) {
  const auto start = Clock::now();
  const auto result = miroha::testing::runProcess(program, arguments);
  const double elapsed = seconds(start);
  if (result.exitStatus != 0) {
    std::fprintf(stderr, "browser_bench: %s failed (%d): %s\n", program.c_str(),
                 result.exitStatus, result.err.c_str());
  }
  return elapsed;
}

// Opens `file` in a new window until its first level is on screen: the
// file's row expanded, its children painted.
double openUntilFirstLevel(const std::string& file) {
  BrowserWindow window;
  window.resize(1100, 720);
  window.show();
  QApplication::processEvents();
  const auto start = Clock::now();
  window.openFiles({QString::fromStdString(file)});
  waitUntil([&] {
    if (window.openingFiles() > 0 || window.model()->sessions().empty()) return false;
    const QModelIndex root = window.tree()->model()->index(0, 0);
    return window.tree()->isExpanded(root) && window.tree()->model()->rowCount(root) > 0;
  });
  window.tree()->viewport()->repaint();
  return seconds(start);
}

// The first preview of the archive's first entry, picked once the window
// has settled (`settled`: what the rows in sight are has been told), or at
// once while it is being told.
double firstPreview(const std::string& archive, bool settled) {
  BrowserWindow window;
  window.resize(1100, 720);
  window.show();
  window.openFiles({QString::fromStdString(archive)});
  waitUntil([&] { return window.openingFiles() == 0; });
  QApplication::processEvents();
  if (settled) waitUntil([&] { return window.model()->pendingKinds() == 0; });
  Node* node = window.model()->sessions()[0]->root()->children[0].get();
  bool shown = false;
  QObject::connect(window.preview(), &PreviewPane::shown, [&] { shown = true; });
  const auto start = Clock::now();
  window.selectNode(node);
  waitUntil([&] { return shown && window.preview()->page() == PreviewPane::Page::picture; });
  window.preview()->repaint();
  QApplication::processEvents();
  return seconds(start);
}

// Opens `file` in `window`, unfolds its whole tree and scrolls through it a
// page at a time, then waits until every row it passed is told.
void openAndScrollThrough(BrowserWindow& window, const std::string& file) {
  window.openFiles({QString::fromStdString(file)});
  waitUntil([&] { return window.openingFiles() == 0; });
  window.tree()->expandAll();
  QScrollBar* bar = window.tree()->verticalScrollBar();
  for (int at = 0; at <= bar->maximum(); at += std::max(1, bar->pageStep())) {
    bar->setValue(at);
    window.tree()->viewport()->repaint();
    QApplication::processEvents();
  }
  waitUntil([&] { return window.model()->pendingKinds() == 0; });
}

int scrollTree(const std::string& file) {
  BrowserWindow window;
  window.resize(1100, 720);
  window.show();
  openAndScrollThrough(window, file);
  std::printf("%ld\n", peakKiB());
  return 0;
}

// Opens `file` and tells every entry of its tree, as scrolling through it
// asks: seconds from the opening until the last row in sight is told.
int tellTree(const std::string& file) {
  BrowserWindow window;
  window.resize(1100, 720);
  window.show();
  QApplication::processEvents();
  const auto start = Clock::now();
  openAndScrollThrough(window, file);
  std::printf("%.4f\n", seconds(start));
  return 0;
}

int scrollGrid(const std::string& file) {
  BrowserWindow window;
  window.resize(1100, 720);
  window.show();
  window.openFiles({QString::fromStdString(file)});
  waitUntil([&] { return window.openingFiles() == 0; });
  Node* folder = window.model()->sessions()[0]->root()->children[0].get();
  window.selectNode(folder);
  window.showThumbnails(true);
  ThumbnailModel* grid = window.thumbnailModel();
  QScrollBar* bar = window.thumbnails()->verticalScrollBar();
  QApplication::processEvents();
  for (int at = 0; at <= bar->maximum(); at += std::max(1, bar->pageStep())) {
    bar->setValue(at);
    window.thumbnails()->viewport()->repaint();
    QApplication::processEvents();
  }
  waitUntil([&] { return grid->pendingThumbnails() == 0; });
  std::printf("%ld %d\n", peakKiB(), grid->madeThumbnails());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = miroha::testing::checkProgramArguments(
          argc, argv,
          "browser_bench [DIRECTORY] | --scroll-tree FILE | --scroll-grid FILE | --preview FILE | "
          "--tell FILE",
          {"--scroll-tree", "--scroll-grid", "--preview", "--tell"});
      answered >= 0) {
    return answered;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--scroll-tree") == 0) return scrollTree(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--scroll-grid") == 0) return scrollGrid(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--tell") == 0) return tellTree(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--preview") == 0) {
    std::printf("%.3f s settled, %.3f s at once\n", firstPreview(argv[2], true),
                firstPreview(argv[2], false));
    return 0;
  }

  std::unique_ptr<miroha::testing::TempDir> scratch;
  std::string directory = argc > 1 ? argv[1] : "";
  if (directory.empty()) {
    scratch = std::make_unique<miroha::testing::TempDir>(miroha::testing::memoryBackedDirectory(),
                                                         "miroha-browser-bench");
    directory = scratch->path();
  }
  const std::string many = directory + "/many.pak";
  const std::string grp = directory + "/large.grp";
  const std::string large = directory + "/large.pak";
  const std::string pictures = directory + "/pictures.pak";
  std::printf("making the inputs in %s ...\n", directory.c_str());
  std::fflush(stdout);
  writeManyEntries(many);
  writeLargePicture(grp, large);
  writePictures(pictures);
  const std::string miroha = miroha::testing::programPath("miroha");

  std::vector<double> opened, listed, previewed, previewedAtOnce, decoded;
  for (int run = 0; run < kRuns; ++run) {
    listed.push_back(timeProcess(miroha, {"list", "--json", many}));
    opened.push_back(openUntilFirstLevel(many));
    const std::string out = directory + "/decoded" + std::to_string(run) + ".bmp";
    decoded.push_back(timeProcess(miroha, {"grp", "decode", grp, out}));
    std::remove(out.c_str());
    previewed.push_back(firstPreview(large, true));
    previewedAtOnce.push_back(firstPreview(large, false));
  }
  std::printf("first level of %d entries: %.3f s; miroha list --json: %.3f s; ratio %.2f "
              "(goal <= 1.5)\n",
              kEntries, median(opened), median(listed), median(opened) / median(listed));
  std::printf("first preview of 4096 x 4096: %.3f s; miroha grp decode: %.3f s; ratio %.2f "
              "(goal <= 1.2)\n",
              median(previewed), median(decoded), median(previewed) / median(decoded));
  std::printf("  picked while its row is still being told: %.3f s; ratio %.2f\n",
              median(previewedAtOnce), median(previewedAtOnce) / median(decoded));
  std::fflush(stdout);

  const std::string self = "/proc/self/exe";
  char path[4096] = {};
  const ssize_t length = readlink(self.c_str(), path, sizeof path - 1);
  const std::string program(path, length > 0 ? static_cast<size_t>(length) : 0);
  const auto tree = miroha::testing::runProcess(program, {"--scroll-tree", many});
  const auto grid = miroha::testing::runProcess(program, {"--scroll-grid", pictures});
  long treeKiB = -1, gridKiB = -1;
  int made = 0;
  std::sscanf(tree.out.c_str(), "%ld", &treeKiB);
  std::sscanf(grid.out.c_str(), "%ld %d", &gridKiB, &made);
  std::printf("peak memory scrolling the tree of %d entries: %.1f MiB (goal <= 256)\n", kEntries,
              treeKiB / 1024.0);
  std::printf("peak memory scrolling the grid of %d pictures: %.1f MiB, %d thumbnails "
              "(goal <= 256)\n",
              kPictures, gridKiB / 1024.0, made);
  return 0;
}
