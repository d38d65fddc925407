#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/file_stream.h"
#include "io/path_manager.h"
#include "platform/encoding.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A heap path from createOutputFile as a native string ("" for none).
std::string take(char* path) {
  if (path == nullptr) return "";
  std::string native = platform::toNative(path);
  memFree(path);
  return native;
}

// A path manager whose output goes to <temp>/out/data_pak/inner_pak/.
class OutputNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pm.init());
    ASSERT_TRUE(pm.setBaseDirectory(dir.internal("out").c_str()));
    ASSERT_TRUE(pm.pushDirectory("data.pak"));
    ASSERT_TRUE(pm.appendSubdirectory("inner.pak"));
  }

  std::string create(const char* name, const char* extension) {
    return take(pm.createOutputFile(name, extension));
  }

  // Makes the candidate exist as a file, as a caller would.
  static void occupy(const std::string& native) { testing::writeFile(native, "taken"); }

  TempDir dir;
  PathManager pm;
};

// Candidate i of the example: pass i / 10, i % 10 underscores.
std::string exampleCandidate(const TempDir& dir, int i) {
  std::string pass;
  if (i >= 10) pass = {static_cast<char>('0' + i / 100), static_cast<char>('0' + i / 10 % 10)};
  return dir.native("out/data_pak") + pass + "/inner_pak/bg/" + std::string(i % 10, '_') +
         "title.png";
}

TEST_F(OutputNames, WalksAllThousandCandidatesInOrderAndThenGivesUp) {
  // Every call probes from the first candidate on; filling each answer in
  // turn shows the whole order, and the call after the thousandth shows that
  // nothing beyond them is tried.
  for (int i = 0; i < 1000; ++i) {
    const std::string path = create("bg\\title.dat", ".png");
    ASSERT_EQ(path, exampleCandidate(dir, i)) << "candidate " << i;
    if (i == 0) {
      // Directories made, the probe file removed again.
      EXPECT_TRUE(fs::is_directory(dir.native("out/data_pak/inner_pak/bg")));
      EXPECT_FALSE(testing::exists(path));
      EXPECT_TRUE(testing::listFiles(dir.path()).empty());
    }
    occupy(path);
  }
  EXPECT_EQ(create("bg\\title.dat", ".png"), "");
  EXPECT_FALSE(testing::exists(dir.native("out/data_pak100")));
  EXPECT_EQ(testing::listFiles(dir.path()).size(), 1000u);
  for (const std::string& file : testing::listFiles(dir.path())) {
    ASSERT_EQ(testing::readFile(dir.native(file)), std::vector<uint8_t>({'t', 'a', 'k', 'e', 'n'}))
        << file;
  }
}

TEST_F(OutputNames, TheThousandthCandidateIsStillTried) {
  // All but the very last candidate taken: it is the one returned.
  for (int i = 0; i < 999; ++i) occupy(exampleCandidate(dir, i));
  EXPECT_EQ(create("bg\\title.dat", ".png"), exampleCandidate(dir, 999));
}

TEST_F(OutputNames, UnderscoresGoBeforeTheLastComponentOnly) {
  occupy(dir.native("out/data_pak/inner_pak/a/b.txt"));
  EXPECT_EQ(create("a\\b.txt", nullptr), dir.native("out/data_pak/inner_pak/a/_b.txt"));
}

TEST_F(OutputNames, AnythingUnderTheNameCountsAsTaken) {
  const std::string plain = dir.native("out/data_pak/inner_pak/title.png");
  fs::create_directories(plain);
  const std::string one = dir.native("out/data_pak/inner_pak/_title.png");
  fs::create_symlink(dir.native("nowhere"), one);  // a dangling link
  EXPECT_EQ(create("title.dat", ".png"), dir.native("out/data_pak/inner_pak/__title.png"));
  EXPECT_TRUE(fs::is_directory(plain));
  EXPECT_TRUE(fs::is_symlink(one));
}

TEST_F(OutputNames, APassWhoseDirectoryIsAPlainFileIsSkipped) {
  // Nothing can be created below a file: all ten names of pass 0 fail to be
  // created and the first sibling directory is used.
  testing::writeFile(dir.native("out/data_pak"), "not a directory");
  EXPECT_EQ(create("title.dat", nullptr), dir.native("out/data_pak01/inner_pak/title.dat"));
  EXPECT_EQ(testing::readFile(dir.native("out/data_pak")).size(), 15u);
}

TEST_F(OutputNames, AnEmptyDirectoryTopUsesTheBaseAndThenItsSiblings) {
  ASSERT_TRUE(pm.pushDirectory(""));
  ASSERT_TRUE(pm.popSubdirectory());
  for (int k = 0; k < 10; ++k) {
    const std::string path = create("x.bin", nullptr);
    ASSERT_EQ(path, dir.native("out/" + std::string(k, '_') + "x.bin"));
    occupy(path);
  }
  EXPECT_EQ(create("x.bin", nullptr), dir.native("out01/x.bin"));
}

struct ExtensionCase {
  const char* name;
  const char* extension;
  const char* expected;  // below out/data_pak/inner_pak/
};

class OutputNameExtension : public OutputNames,
                            public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(OutputNameExtension, ReplacesAppendsOrKeepsTheExtension) {
  const ExtensionCase& c = GetParam();
  EXPECT_EQ(create(c.name, c.extension),
            dir.native(std::string("out/data_pak/inner_pak/") + c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputNameExtension,
                         ::testing::Values(ExtensionCase{"title.dat", ".png", "title.png"},
                                           ExtensionCase{"title", ".png", "title.png"},
                                           ExtensionCase{"title.dat", nullptr, "title.dat"},
                                           ExtensionCase{"dir.x\\name", ".bmp", "dir.x/name.bmp"},
                                           ExtensionCase{"a\\b.tar.gz", ".ogg", "a/b.tar.ogg"},
                                           ExtensionCase{".\\a\\.\\b.wav", nullptr, "a/b.wav"}));

// Hostile entry names: whatever they hold, the file lands inside the output
// directory.
struct HostileCase {
  const char* what;
  const char* name;
  const char* expected;  // below out/data_pak/inner_pak/, lexically normal
};

class HostileOutputName : public OutputNames, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileOutputName, StaysInsideTheOutputDirectory) {
  const HostileCase& c = GetParam();
  char* path = pm.createOutputFile(c.name, nullptr);
  ASSERT_NE(path, nullptr) << c.what;
  // The caller creates the file under the returned path.
  StreamPtr out = createFileStream();
  ASSERT_TRUE(out->open(path, accessWrite, createAlways)) << c.what;
  out.reset();
  const std::string native = take(path);

  const std::string inside = dir.native("out/data_pak/inner_pak/");
  EXPECT_EQ(fs::path(native).lexically_normal().string(),
            fs::path(inside + c.expected).lexically_normal().string())
      << c.what;
  const std::vector<std::string> files = testing::listFiles(dir.path());
  ASSERT_EQ(files.size(), 1u) << c.what;
  EXPECT_EQ(
      fs::path(files[0]).lexically_normal().string(),
      fs::path(std::string("out/data_pak/inner_pak/") + c.expected).lexically_normal().string())
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileOutputName,
    ::testing::Values(
        HostileCase{"parent segments", "..\\..\\x", "x"},
        HostileCase{"many parent segments", "..\\..\\..\\..\\..\\..\\..\\etc\\x", "etc/x"},
        HostileCase{"parent after a name", "a\\..\\..\\..\\b", "b"},
        HostileCase{"forward-slash parents", "../../x", "x"},
        HostileCase{"mixed separators", "..\\../a/..\\../y", "y"},
        HostileCase{"a leading backslash", "\\x", "x"},
        HostileCase{"a UNC form", "\\\\server\\share\\x", "server/share/x"},
        HostileCase{"a drive letter", "C:\\x", "C:/x"},
        HostileCase{"a lone lead byte at the end", "..\\x\x81", "x%81"},
        HostileCase{"a lead byte before a backslash", "\x81\\..\\..\\x", "x"},
        HostileCase{"an unmapped pair with trail 0x5C", "\x85\\..\\x", "%85%5C../x"},
        HostileCase{"percent escapes of dots and slashes", "%2E%2E%2F%2E%2E%5Cx",
                    "%2E%2E%2F%2E%2E%5Cx"},
        HostileCase{"percent escapes as segments", "%2E%2E\\%2E%2E\\x", "%2E%2E/%2E%2E/x"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::to_string(info.index); });

TEST_F(OutputNames, LeavesThePathManagerUnchanged) {
  const char* base = pm.baseDirectory;
  const std::string baseText = base;
  char** directories = pm.directories;
  char** subdirectories = pm.subdirectories;
  const std::string top = pm.directories[pm.directoryTop];
  const std::string subTop = pm.subdirectories[pm.subdirectoryTop];
  const uint32_t directoryTop = pm.directoryTop;
  const uint32_t subdirectoryTop = pm.subdirectoryTop;
  const uint32_t directoryCapacity = pm.directoryCapacity;

  occupy(dir.native("out/data_pak/inner_pak/x.bin"));
  EXPECT_NE(create("..\\x.bin", ".dat"), "");

  EXPECT_EQ(pm.baseDirectory, base);
  EXPECT_EQ(pm.baseDirectory, baseText);
  EXPECT_EQ(pm.directories, directories);
  EXPECT_EQ(pm.subdirectories, subdirectories);
  EXPECT_EQ(pm.directoryTop, directoryTop);
  EXPECT_EQ(pm.subdirectoryTop, subdirectoryTop);
  EXPECT_EQ(pm.directories[pm.directoryTop], top);
  EXPECT_EQ(pm.subdirectories[pm.subdirectoryTop], subTop);
  EXPECT_EQ(pm.directoryCapacity, directoryCapacity);
}

TEST(OutputNamesPreconditions, MissingBaseDirectoryTopOrNameGivesNone) {
  TempDir dir;
  PathManager pm;
  EXPECT_EQ(pm.createOutputFile("x", nullptr), nullptr);  // not even initialised
  ASSERT_TRUE(pm.init());
  EXPECT_EQ(pm.createOutputFile("x", nullptr), nullptr);  // no base directory
  ASSERT_TRUE(pm.setBaseDirectory(dir.internal("out").c_str()));
  EXPECT_EQ(pm.createOutputFile("x", nullptr), nullptr);  // no directory pushed
  ASSERT_TRUE(pm.pushDirectory("a"));
  EXPECT_EQ(pm.createOutputFile(nullptr, nullptr), nullptr);
  EXPECT_FALSE(testing::exists(dir.native("out")));
  char* path = pm.createOutputFile("x", nullptr);
  EXPECT_EQ(take(path), dir.native("out/a/x"));
}

TEST_F(OutputNames, RunningOutOfMemoryGivesNone) {
  // The probe stream, the name's copy, the prefix and the candidate buffer.
  for (int64_t failing = 0; failing < 4; ++failing) {
    allocation_faults::reset();
    allocation_faults::failAt(failing);
    EXPECT_EQ(pm.createOutputFile("x.bin", nullptr), nullptr) << "allocation " << failing;
    allocation_faults::reset();
  }
  EXPECT_EQ(create("x.bin", nullptr), dir.native("out/data_pak/inner_pak/x.bin"));
}

}  // namespace
}  // namespace miroha
