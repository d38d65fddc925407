// What pack reads is outside input: a manifest that is a device, a FIFO, a
// pipe or far too large is refused with one clear line (standard input is
// read, bounded, for "-"), and a file that grows or shrinks while pack copies
// it fails the pack with its name, writing nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <ctime>
#include <vector>

#include "pack/pack_fixtures.h"
#include "support/pak_builder.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

using testing::bytesOf;
using testing::TempDir;

constexpr char kNotRegular[] = u8"マニフェストは通常のファイルか - (標準入力) から読みます";
constexpr char kTooLarge[] = u8"マニフェストが 67108864 バイトを超えています";

class PackInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(dir.native("data.pak"),
                       testing::buildPak({{"a.txt", bytesOf("alpha")}, {"b\\c.dat", bytesOf("c")}},
                                         {.index = testing::PakIndexStorage::unpacked}));
    const auto unpacked = testing::miroha({"unpack", "-q", "-o", "u", "data.pak"}, dir.path());
    ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.err;
  }

  // `command` through bash in the test directory, ended if it runs 20 s.
  testing::ProcessResult shell(const std::string& command) {
    const time_t start = std::time(nullptr);
    return testing::runProcess(
        "bash", {"-c", command}, dir.path(), [start] { return std::time(nullptr) - start > 20; },
        {{"MIROHA", testing::programPath("miroha")}, {"LC_ALL", "ja_JP.UTF-8"}}, 9);
  }

  TempDir dir;
};

TEST_F(PackInputs, AManifestThatIsNoRegularFileIsRefusedUnread) {
  ASSERT_EQ(::mkfifo(dir.native("fifo").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string command;
    const char* line;
  };
  const Case cases[] = {
      {"a device that never ends", "\"$MIROHA\" pack --manifest /dev/zero -o x.pak u/data_pak",
       kNotRegular},
      // Opening a FIFO without a writer would wait forever.
      {"a FIFO", "\"$MIROHA\" pack --manifest fifo -o x.pak u/data_pak", kNotRegular},
      {"a pipe named by the shell",
       "\"$MIROHA\" pack --manifest <(cat u/data_pak.manifest.json) -o x.pak u/data_pak",
       kNotRegular},
      {"a directory", "\"$MIROHA\" pack --manifest u -o x.pak u/data_pak", kNotRegular},
      {"a file of 100 MB", "truncate -s 100M big.json && \"$MIROHA\" pack --manifest big.json "
                           "-o x.pak u/data_pak",
       kTooLarge},
      {"standard input that never ends",
       "\"$MIROHA\" pack --manifest - -o x.pak u/data_pak < /dev/zero", kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = shell(c.command);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find(c.line), std::string::npos) << result.err;
    EXPECT_FALSE(testing::exists(dir.native("x.pak")));
  }
}

TEST_F(PackInputs, AManifestOnStandardInputIsReadFromAPipe) {
  const auto fromFile = testing::miroha(
      {"pack", "--manifest", "u/data_pak.manifest.json", "-o", "file.pak", "u/data_pak"},
      dir.path());
  ASSERT_EQ(fromFile.exitStatus, 0) << fromFile.err;
  // Its paths start beside the directory, wherever pack runs.
  std::filesystem::create_directories(dir.native("elsewhere"));
  const auto piped = shell(
      "cd elsewhere && cat ../u/data_pak.manifest.json | \"$MIROHA\" pack --manifest - "
      "-o ../pipe.pak ../u/data_pak");
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_TRUE(testing::readFile(dir.native("pipe.pak")) == testing::readFile(dir.native("file.pak")));
  EXPECT_TRUE(testing::readFile(dir.native("pipe.pak")) == testing::readFile(dir.native("data.pak")));
}

// Changes the file at `path` as soon as another process opens it, on a
// thread of its own; `change` is what it does then.
class OnOpen {
 public:
  template <typename Change>
  OnOpen(const std::string& path, Change change) {
    watch_ = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch_, 0);
    EXPECT_GE(::inotify_add_watch(watch_, path.c_str(), IN_OPEN), 0);
    thread_ = std::thread([this, change] {
      pollfd wait{watch_, POLLIN, 0};
      if (::poll(&wait, 1, 20000) != 1) return;
      char events[4096];
      if (::read(watch_, events, sizeof(events)) > 0) {
        change();
        changed = true;
      }
    });
  }
  ~OnOpen() {
    if (thread_.joinable()) thread_.join();
    ::close(watch_);
  }
  void wait() { thread_.join(); }
  bool changed = false;

 private:
  int watch_ = -1;
  std::thread thread_;
};

TEST_F(PackInputs, AFileThatGrowsOrShrinksWhilePackCopiesItFailsThePack) {
  // Large enough that the copy is still going when the change lands.
  const std::string big(64u << 20, 'x');
  for (const bool grow : {true, false}) {
    SCOPED_TRACE(grow ? "grows" : "shrinks");
    std::filesystem::remove(dir.native("out.pak"));
    testing::writeFile(dir.native("tree/big.bin"), big);
    testing::writeFile(dir.native("tree/small.txt"), std::string("small"));
    const std::string path = dir.native("tree/big.bin");
    OnOpen change(path, [path, grow] {
      if (grow) {
        const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const std::string more(4096, 'y');
        if (file >= 0 && ::write(file, more.data(), more.size()) < 0) ::perror("append");
        ::close(file);
      } else {
        if (::truncate(path.c_str(), 1u << 20) != 0) ::perror("truncate");
      }
    });
    const auto result = testing::miroha({"pack", "tree", "-o", "out.pak"}, dir.path());
    change.wait();
    ASSERT_TRUE(change.changed);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("tree/big.bin " + std::string(u8"がアーカイブの書き込み中に変わりました")),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(testing::exists(dir.native("out.pak")));
  }
}

}  // namespace
}  // namespace miroha
