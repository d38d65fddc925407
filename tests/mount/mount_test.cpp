// `miroha mount` through the real program and the kernel's FUSE: the mounted
// tree against what convert and unpack write of the same archive, many
// readers at once, damaged entries, an archive replaced under the mount, and
// the mistakes a user can make. Skipped, with the reason, where this machine
// cannot mount FUSE file systems.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/bmp_builder.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::buildGrp;
using testing::buildPak;
using testing::programPath;
using testing::runProcess;
using testing::samplePicture;
using testing::TempDir;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

FileTime timeAt(int64_t seconds) { return fileTimeFromUnix(seconds, 123456700); }

std::vector<uint8_t> pictureGrp(uint32_t bits, int32_t width, int32_t height, uint32_t seed,
                                int alpha, testing::GrpStorage storage) {
  auto picture = samplePicture(width, height, bits, seed);
  if (bits == 32) {
    for (size_t i = 3; i < picture.pixels.size(); i += 4) {
      picture.pixels[i] = alpha < 0 ? static_cast<uint8_t>(i * 13) : static_cast<uint8_t>(alpha);
    }
  }
  return buildGrp(picture, {.storage = storage});
}

// An archive with every kind of entry: pictures of each depth (32-bit ones
// with and without alpha), a bitmap, a PNG, text, names that meet once
// converted (a.grp and a.bmp both become a.bmp), an entry where a directory
// is wanted, a nested archive of the other version, and entries from 4 MiB
// on, read through the archive itself (a nested archive among them).
std::vector<uint8_t> sampleArchive() {
  using testing::GrpStorage;
  const auto bmp = testing::buildBitmap(samplePicture(9, 7, 24, 5));
  std::vector<uint8_t> large(4200000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
  const auto inner = buildPak({{"inner/pic.grp", pictureGrp(24, 17, 9, 3, 0, GrpStorage::compressed),
                                timeAt(1600000000)},
                               {"note.txt", bytesOf("inner note")}},
                              {.version = 4});
  const auto bigInner = buildPak(
      {{"huge.dat", large, timeAt(1610000000)},
       {"face.grp", pictureGrp(8, 40, 30, 4, 0, GrpStorage::literals), timeAt(1610000001)}});
  return buildPak(
      {{"bg/title.grp", pictureGrp(24, 64, 48, 1, 0, GrpStorage::compressed), timeAt(1500000000)},
       {"bg/dark.grp", pictureGrp(8, 33, 21, 2, 0, GrpStorage::unpacked), timeAt(1500000001)},
       {"cg/sprite.grp", pictureGrp(32, 31, 29, 6, -1, GrpStorage::compressed), timeAt(1500000002)},
       {"cg/opaque.grp", pictureGrp(32, 19, 11, 7, 255, GrpStorage::unpacked), timeAt(1500000003)},
       {"a.grp", pictureGrp(24, 5, 5, 8, 0, GrpStorage::compressed), timeAt(1500000004)},
       {"a.bmp", bmp, timeAt(1500000005)},
       {"icon.png", testing::pngFromBmp(bmp, 6), timeAt(1500000006)},
       {"readme.txt", bytesOf("hello"), timeAt(1500000007)},
       // CP932 text: "こんにちは" and a line end.
       {"script/line.txt",
        {0x82, 0xB1, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD, 0x0D, 0x0A},
        timeAt(1500000013)},
       {"doc", bytesOf("a file where a directory is wanted"), timeAt(1500000008)},
       {"doc/manual.txt", bytesOf("manual"), timeAt(1500000009)},
       {"sub.pak", inner, timeAt(1500000010)},
       {"big/large.dat", large, timeAt(1500000011)},
       {"big/inner.pak", bigInner, timeAt(1500000012)}},
      {.scrambleKey = 0x5A});
}

// What a tree holds: per path, the kind, size, modification time and bytes.
struct TreeFile {
  bool directory = false;
  uint64_t size = 0;
  int64_t modified = 0;  // nanoseconds
  std::vector<uint8_t> bytes;
};

// A PNG with the data of its time chunks (tIME, the "Created Time" text,
// and their checksums) blanked: they hold the moment of writing.
std::vector<uint8_t> withoutPngTimes(std::vector<uint8_t> bytes) {
  static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return bytes;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                            (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    const std::string type(bytes.begin() + static_cast<long>(at) + 4,
                           bytes.begin() + static_cast<long>(at) + 8);
    if (at + 12 + length > bytes.size()) break;
    if (type == "tIME" || type == "tEXt") {
      std::fill(bytes.begin() + static_cast<long>(at) + 8,
                bytes.begin() + static_cast<long>(at + 12 + length), 0);
    }
    at += 12 + length;
  }
  return bytes;
}

std::map<std::string, TreeFile> readTree(const std::string& root, bool maskPngTimes) {
  std::map<std::string, TreeFile> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat status{};
    EXPECT_EQ(::lstat(entry.path().c_str(), &status), 0) << entry.path();
    TreeFile file;
    file.directory = S_ISDIR(status.st_mode);
    if (!file.directory) {
      file.size = static_cast<uint64_t>(status.st_size);
      file.modified = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
      file.bytes = testing::readFile(entry.path());
      if (maskPngTimes) file.bytes = withoutPngTimes(file.bytes);
    }
    tree[fs::relative(entry.path(), root).string()] = std::move(file);
  }
  return tree;
}

// The trees hold the same names; the files the same bytes, sizes and times.
void expectSameTree(const std::string& mounted, const std::string& written, bool maskPngTimes) {
  const auto a = readTree(mounted, maskPngTimes);
  const auto b = readTree(written, maskPngTimes);
  std::vector<std::string> namesA, namesB;
  for (const auto& [name, file] : a) namesA.push_back(name);
  for (const auto& [name, file] : b) namesB.push_back(name);
  ASSERT_EQ(namesA, namesB);
  for (const auto& [name, file] : a) {
    const TreeFile& other = b.at(name);
    EXPECT_EQ(file.directory, other.directory) << name;
    if (file.directory) continue;
    EXPECT_EQ(file.size, other.size) << name;
    EXPECT_EQ(file.size, file.bytes.size()) << name;
    EXPECT_EQ(file.modified, other.modified) << name;
    EXPECT_TRUE(file.bytes == other.bytes) << name;
  }
}

// Why this machine cannot mount FUSE file systems, or "".
std::string whyNoFuse() {
  if (!testing::exists("/dev/fuse")) return "/dev/fuse is missing";
  if (::geteuid() != 0 && ::access("/usr/bin/fusermount3", X_OK) != 0) {
    return "not root and fusermount3 is not installed";
  }
  return "";
}

// Whether a miroha mount is on `directory`, by the mount table.
bool isMounted(const std::string& directory) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    if (line.find(" " + directory + " ") != std::string::npos &&
        line.find(" - fuse.miroha ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Whether process `pid` has a file open below `directory`.
bool holdsFileBelow(const fs::path& process, const std::string& directory) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator(process / "fd", error)) {
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (!error && target.rfind(directory + "/", 0) == 0) return true;
  }
  return false;
}

// The processes whose command line is exactly `arguments` after the program
// and that hold a file open below `directory` (a test's own, since other
// tests run the same command line at the same time in directories of their
// own).
std::vector<pid_t> processesRunning(const std::vector<std::string>& arguments,
                                    const std::string& directory) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "cmdline");
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (size_t start = 0; start < all.size();) {
      const size_t end = all.find('\0', start);
      words.push_back(all.substr(start, end - start));
      start = end == std::string::npos ? all.size() : end + 1;
    }
    if (words.size() == arguments.size() + 1 &&
        std::equal(arguments.begin(), arguments.end(), words.begin() + 1) &&
        holdsFileBelow(entry.path(), directory)) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

// `miroha mount --foreground ...` running as a child, its standard error in
// a file; unmounted (and waited for) when it goes.
class Mounted {
 public:
  Mounted(const std::vector<std::string>& options, const std::string& archive,
          const std::string& directory, const std::string& log)
      : directory_(directory), log_(log) {
    std::vector<std::string> arguments{programPath("miroha"), "mount", "--foreground"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(archive);
    arguments.push_back(directory);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> environment{"LANGUAGE=en", "LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8",
                                         "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 400 && pid_ > 0 && !isMounted(directory); ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(25000);
    }
  }
  ~Mounted() { stop(); }

  bool up() const { return pid_ > 0 && isMounted(directory_); }
  pid_t pid() const { return pid_; }
  std::string log() const {
    const auto bytes = testing::readFile(log_);
    return {bytes.begin(), bytes.end()};
  }
  // Unmounts with `miroha unmount`; the exit status of the mount's process.
  int stop() {
    if (pid_ <= 0) return -1;
    runProcess(programPath("miroha"), {"unmount", directory_});
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::string directory_;
  std::string log_;
  pid_t pid_ = -1;
};

class MountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = whyNoFuse();
    if (!reason.empty()) GTEST_SKIP() << "FUSE cannot be mounted here: " << reason;
    testing::writeFile(dir.native("data.pak"), sampleArchive());
    fs::create_directory(dir.native("m"));
  }
  // A test that stopped early leaves no mount behind.
  void TearDown() override {
    if (isMounted(dir.native("m"))) umount2(dir.native("m").c_str(), MNT_DETACH);
  }

  // Mounts `archive` with `options` or skips the test with miroha's words.
  std::unique_ptr<Mounted> mount(const std::vector<std::string>& options,
                                 const std::string& archive = "data.pak") {
    auto mounted = std::make_unique<Mounted>(options, dir.native(archive), dir.native("m"),
                                             dir.native("mount.log"));
    if (!mounted->up()) {
      ADD_FAILURE() << "the mount did not come up: " << mounted->log();
      return nullptr;
    }
    return mounted;
  }

  testing::ProcessResult run(const std::vector<std::string>& arguments) {
    return runProcess(programPath("miroha"), arguments, dir.path());
  }

  TempDir dir;
};

TEST_F(MountTest, ShowsWhatConvertWritesInEachPictureFormat) {
  for (const std::string format : {"bmp", "png", "png-alpha"}) {
    SCOPED_TRACE(format);
    fs::remove_all(dir.native("out"));
    // The serial conversion is the reference: -j 1.
    const auto converted =
        run({"convert", "-q", "-j", "1", "-f", format, "-o", "out", "data.pak"});
    ASSERT_EQ(converted.exitStatus, 0) << converted.err;
    auto mounted = mount({"-f", format});
    ASSERT_NE(mounted, nullptr);
    expectSameTree(dir.native("m"), dir.native("out"), format != "bmp");
    EXPECT_EQ(mounted->stop(), 0);
    EXPECT_EQ(mounted->log(), "");
  }
}

TEST_F(MountTest, StoredShowsWhatUnpackWrites) {
  const auto unpacked = run({"unpack", "-q", "-o", "out", "data.pak"});
  ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.err;
  auto mounted = mount({"--stored"});
  ASSERT_NE(mounted, nullptr);
  // The manifest carries no time of its own; everything else is compared.
  const std::string manifest = "data_pak.manifest.json";
  EXPECT_EQ(testing::readFile(dir.native("m/" + manifest)),
            testing::readFile(dir.native("out/" + manifest)));
  fs::remove(dir.native("out/" + manifest));
  fs::copy_file(dir.native("m/" + manifest), dir.native("stored-manifest"));
  auto tree = readTree(dir.native("m"), false);
  auto written = readTree(dir.native("out"), false);
  tree.erase(manifest);
  ASSERT_EQ(tree.size(), written.size());
  for (const auto& [name, file] : written) {
    ASSERT_TRUE(tree.count(name)) << name;
    EXPECT_EQ(tree[name].bytes, file.bytes) << name;
    EXPECT_EQ(tree[name].modified, file.modified) << name;
  }
}

TEST_F(MountTest, TextAsUtf8IsWhatConvertAndUnpackWrite) {
  ASSERT_EQ(run({"convert", "-q", "-j", "1", "--text", "utf-8", "-o", "out", "data.pak"}).exitStatus,
            0);
  auto mounted = mount({"--text", "utf-8"});
  ASSERT_NE(mounted, nullptr);
  EXPECT_EQ(testing::readFile(dir.native("m/data_pak/script/line.txt")),
            bytesOf("\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\r\n"));
  expectSameTree(dir.native("m"), dir.native("out"), false);
  EXPECT_EQ(mounted->stop(), 0);

  fs::remove_all(dir.native("out"));
  ASSERT_EQ(run({"unpack", "-q", "--text", "utf-8", "-o", "out", "data.pak"}).exitStatus, 0);
  auto stored = mount({"--stored", "--text", "utf-8"});
  ASSERT_NE(stored, nullptr);
  // The manifest records the conversion, so that pack can undo it.
  const std::string manifest = "data_pak.manifest.json";
  EXPECT_EQ(testing::readFile(dir.native("m/" + manifest)),
            testing::readFile(dir.native("out/" + manifest)));
  EXPECT_EQ(testing::readFile(dir.native("m/data_pak/script/line.txt")),
            testing::readFile(dir.native("out/data_pak/script/line.txt")));
  EXPECT_EQ(stored->stop(), 0);
}

TEST_F(MountTest, ManyReadersAtOnceGetTheRightBytes) {
  ASSERT_EQ(run({"convert", "-q", "-o", "out", "data.pak"}).exitStatus, 0);
  const auto expected = readTree(dir.native("out"), false);
  std::vector<std::string> pictures;
  for (const auto& [name, file] : expected) {
    if (name.ends_with(".bmp")) pictures.push_back(name);
  }
  ASSERT_GE(pictures.size(), 8u);
  // A small cache, so that pictures leave it and are made again meanwhile.
  auto mounted = mount({"--cache-size", "64K"});
  ASSERT_NE(mounted, nullptr);
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 32; ++r) {
    readers.emplace_back([&, r] {
      std::vector<std::string> order = pictures;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(r)));
      for (const std::string& name : order) {
        if (testing::readFile(dir.native("m/" + name)) != expected.at(name).bytes) ++wrong;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(mounted->stop(), 0);
}

// The most the process `pid` has held in memory so far (VmHWM), in bytes.
uint64_t peakResident(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) << 10;
  }
  return 0;
}

// The mount's decodes took no share of any budget and open files' bytes
// were held beside a cache of any size: readers at once made the server
// hold a picture (its bitmap and file) each. The files being made keep
// within --memory, a picture larger than it is made alone, and open files
// count against --cache-size: the peak stays near one picture's worth.
TEST_F(MountTest, ReadersAtOnceKeepTheServerWithinItsBudget) {
  // Sixteen pictures of 16 MiB each as bitmaps.
  auto flat = samplePicture(2048, 2048, 32, 4);
  std::vector<testing::PakEntrySpec> entries;
  for (int i = 0; i < 16; ++i) {
    std::fill(flat.pixels.begin(), flat.pixels.end(), static_cast<uint8_t>(0x20 + i));
    entries.push_back({"p" + std::to_string(i) + ".grp", buildGrp(flat)});
  }
  testing::writeFile(dir.native("large.pak"), buildPak(entries));
  constexpr uint64_t kPicture = uint64_t{16} << 20;
  auto mounted = mount({"-j", "8", "--memory", "16M", "--cache-size", "64K"}, "large.pak");
  ASSERT_NE(mounted, nullptr);
  const uint64_t before = peakResident(mounted->pid());
  ASSERT_GT(before, 0u);
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 8; ++r) {
    readers.emplace_back([&, r] {
      for (int k = 0; k < 4; ++k) {
        const int i = (r * 2 + k) % 16;
        const auto bytes =
            testing::readFile(dir.native("m/large_pak/p" + std::to_string(i) + ".bmp"));
        // A 32-bit bitmap of the picture's one value behind its headers.
        if (bytes.size() < kPicture || bytes.back() != static_cast<uint8_t>(0x20 + i)) ++wrong;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  const uint64_t peak = peakResident(mounted->pid());
  // The kernel sums its resident counters per processor and may read them a
  // little short: a peak below the first reading is no growth.
  const uint64_t grown = peak > before ? peak - before : 0;
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(mounted->stop(), 0) << mounted->log();
  // The budget and one picture made alone (what decoding it holds, its
  // bitmap and its file: some three and a half times the picture), with
  // room for the allocator; eight at once would be eight times that.
  EXPECT_LT(grown, (uint64_t{16} << 20) + 4 * kPicture)
      << "peak " << (peak >> 20) << " MiB, before " << (before >> 20) << " MiB";
}

// Reading `path`: its bytes, or the errno of the read that failed.
int readError(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  if (descriptor < 0) return errno;
  char buffer[65536];
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0) error = errno;
    if (got <= 0) break;
  }
  ::close(descriptor);
  return error;
}

TEST_F(MountTest, ADamagedEntryFailsWithEioAndTheMountGoesOn) {
  // Its header is a bitmap's, its run-length code stops before the end of
  // the picture: that shows only when it is converted.
  testing::BitmapShape shape;
  shape.bitCount = 8;
  shape.width = 4;
  shape.height = 2;
  testing::setColourTable(shape, testing::Bytes(1024, 0x40));
  shape.compression = 1;  // BI_RLE8
  shape.pixels = {4, 1, 0, 0};
  shape.sizeImage = static_cast<uint32_t>(shape.pixels.size());
  testing::writeFile(dir.native("damaged.pak"),
                     buildPak({{"broken.bmp", testing::buildBitmap(shape)},
                               {"fine.txt", bytesOf("fine")}}));
  auto mounted = mount({}, "damaged.pak");
  ASSERT_NE(mounted, nullptr);
  EXPECT_EQ(readError(dir.native("m/damaged_pak/broken.bmp")), EIO);
  EXPECT_EQ(readError(dir.native("m/damaged_pak/broken.bmp")), EIO);
  EXPECT_EQ(testing::readFile(dir.native("m/damaged_pak/fine.txt")), bytesOf("fine"));
  EXPECT_EQ(mounted->stop(), 0);
  const std::string log = mounted->log();
  EXPECT_NE(log.find("broken.bmp"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  // Each read's line is the one convert writes for the entry, worded by the
  // same function (the mount once put its parts together on its own), the
  // mount's folder standing where convert's output folder does.
  const auto converted = run({"convert", "-q", "-j", "1", "-o", "m", "damaged.pak"});
  ASSERT_EQ(converted.exitStatus, 1);
  EXPECT_NE(converted.err.find("(" + dir.native("damaged.pak/broken.bmp") + ")"),
            std::string::npos)
      << converted.err;
  EXPECT_EQ(log, converted.err + converted.err);
}

TEST_F(MountTest, ABombIsShownAsConvertKeepsItAsStoredWithConvertsLine) {
  // A bitmap of 1 kB that claims 32000 x 32000 pixels: convert keeps it as
  // it is stored, under its own name, with one line saying why.
  const testing::Bytes bomb = testing::runLengthBomb(32000, 32000);
  testing::writeFile(dir.native("bomb.pak"),
                     buildPak({{"b.bmp", bomb, timeAt(1600000000)},
                               {"ok.txt", bytesOf("fine"), timeAt(1600000100)}}));
  for (const std::string format : {"bmp", "png"}) {
    SCOPED_TRACE(format);
    fs::remove_all(dir.native("out"));
    const auto converted = run({"convert", "-q", "-j", "1", "-f", format, "-o", "out", "bomb.pak"});
    ASSERT_EQ(converted.exitStatus, 1);
    auto mounted = mount({"-f", format}, "bomb.pak");
    ASSERT_NE(mounted, nullptr);
    struct stat status {};
    ASSERT_EQ(::stat(dir.native("m/bomb_pak/b.bmp").c_str(), &status), 0);
    EXPECT_EQ(static_cast<uint64_t>(status.st_size), bomb.size());
    expectSameTree(dir.native("m"), dir.native("out"), false);
    EXPECT_EQ(mounted->stop(), 0);
    // The mount's log holds convert's line.
    EXPECT_NE(converted.err.find("kept as stored"), std::string::npos) << converted.err;
    EXPECT_EQ(mounted->log(), converted.err);
  }
}

TEST_F(MountTest, AnArchiveReplacedWhileMountedGivesEioNotOtherBytes) {
  auto mounted = mount({});
  ASSERT_NE(mounted, nullptr);
  // One file read before, through the kernel's cache too; others not yet.
  EXPECT_EQ(testing::readFile(dir.native("m/data_pak/readme.txt")), bytesOf("hello"));
  EXPECT_EQ(readError(dir.native("m/data_pak/readme.txt")), 0);
  const auto changed = buildPak({{"readme.txt", bytesOf("HELLO")}, {"a.bmp", bytesOf("x")}});
  testing::writeFile(dir.native("new.pak"), changed);
  fs::rename(dir.native("new.pak"), dir.native("data.pak"));
  EXPECT_EQ(readError(dir.native("m/data_pak/readme.txt")), EIO);
  EXPECT_EQ(readError(dir.native("m/data_pak/bg/title.bmp")), EIO);
  EXPECT_EQ(readError(dir.native("m/data_pak/big/large.dat")), EIO);
  EXPECT_EQ(mounted->stop(), 0);
  EXPECT_NE(mounted->log().find("the archive changed after it was mounted"), std::string::npos)
      << mounted->log();
}

TEST_F(MountTest, InTheBackgroundUnmountLeavesNoProcessBehind) {
  const auto mounted = run({"mount", "data.pak", "m"});
  ASSERT_EQ(mounted.exitStatus, 0) << mounted.err;
  EXPECT_EQ(mounted.err, "");
  EXPECT_TRUE(isMounted(dir.native("m")));
  // The process that went on in the background serves the mount.
  const std::vector<pid_t> servers = processesRunning({"mount", "data.pak", "m"}, dir.path());
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(testing::readFile(dir.native("m/data_pak/readme.txt")), bytesOf("hello"));
  const auto unmounted = run({"unmount", "m"});
  EXPECT_EQ(unmounted.exitStatus, 0) << unmounted.err;
  EXPECT_FALSE(isMounted(dir.native("m")));
  // Ended by the time unmount returns: gone, or a zombie its new parent has
  // not collected yet.
  std::ifstream stat("/proc/" + std::to_string(servers[0]) + "/stat");
  std::string pid, name, state;
  if (stat >> pid >> name >> state) {
    EXPECT_EQ(state, "Z");
  }
}

TEST_F(MountTest, MistakesAreOneLineEach) {
  const testing::Environment english{{"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}};
  auto mountTo = [&](const std::string& target) {
    return runProcess(programPath("miroha"), {"mount", "data.pak", target}, dir.path(), {},
                      english);
  };
  testing::writeFile(dir.native("full/file"), "x");
  struct Case {
    std::string target;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"missing", "missing: the mount point does not exist"},
      {"data.pak", "data.pak: the mount point is not a directory"},
      {"full", "full: the mount point is not empty"},
  };
  for (const Case& c : cases) {
    const auto result = mountTo(c.target);
    EXPECT_EQ(result.exitStatus, 1) << c.target;
    EXPECT_EQ(result.err, "miroha: " + c.words + "\n");
  }
  auto mounted = mount({});
  ASSERT_NE(mounted, nullptr);
  const auto again = mountTo("m");
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_EQ(again.err, "miroha: m: something is mounted there already\n");
  EXPECT_EQ(mounted->stop(), 0);

  const auto notArchive = runProcess(programPath("miroha"), {"unmount", "full"}, dir.path(), {},
                                     english);
  EXPECT_EQ(notArchive.exitStatus, 1);
  EXPECT_EQ(notArchive.err, "miroha: full: not a miroha mount\n");
  const auto badSize = runProcess(programPath("miroha"),
                                  {"mount", "--cache-size", "lots", "data.pak", "m"}, dir.path(),
                                  {}, english);
  EXPECT_EQ(badSize.exitStatus, 2);
}

// Without /dev/fuse, and without the right to mount: one line each. Both
// are made for a child in a mount namespace of its own (as root).
TEST_F(MountTest, NoFuseDeviceAndNoPermissionAreOneLineEach) {
  if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "needs root and unshare to hide /dev/fuse";
  }
  const testing::Environment english{{"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}};
  const std::string miroha = programPath("miroha");
  const auto hidden = runProcess(
      "unshare", {"--mount", "sh", "-c", "mount -t tmpfs none /dev && exec \"$0\" mount data.pak m",
                  miroha},
      dir.path(), {}, english);
  EXPECT_EQ(hidden.exitStatus, 1);
  EXPECT_EQ(hidden.err,
            "miroha: /dev/fuse is missing (FUSE is not available on this system; try modprobe "
            "fuse)\n");
  // An ordinary user without fusermount3 on the way.
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(dir.native("data.pak"), fs::perms::all, fs::perm_options::add);
  const auto user = runProcess(
      "unshare", {"--mount", "sh", "-c",
                  "mount --bind /dev/null /usr/bin/fusermount3 && exec setpriv --reuid=65534 "
                  "--regid=65534 --clear-groups \"$0\" mount data.pak m",
                  miroha},
      dir.path(), {}, english);
  EXPECT_EQ(user.exitStatus, 1);
  EXPECT_EQ(user.err,
            "miroha: mounting is not permitted (install fusermount3 from the fuse3 package, or "
            "join the group that may use /dev/fuse)\n");
}

}  // namespace
}  // namespace miroha
