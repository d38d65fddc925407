#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/output_tree.h"
#include "io/path_manager.h"
#include "platform/encoding.h"
#include "platform/file_system.h"
#include "support/numbered_name.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using testing::numberedName;
using testing::TempDir;

// The path of an output file as a native string ("" for none).
std::string nativePath(const OutputFilePtr& file) {
  return file == nullptr ? "" : platform::toNative(file->path());
}

// Writes `text` into an output file and publishes it; its native path, or ""
// when it could not be created or published.
std::string publishText(OutputFilePtr file, const std::string& text) {
  if (file == nullptr) return "";
  if (!text.empty() &&
      file->write(text.data(), static_cast<uint32_t>(text.size())) != text.size()) {
    return "";
  }
  if (file->publish(nullptr) != OutputFile::Publication::published) return "";
  return nativePath(file);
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

  // The name a file gets when it is published now ("" for none). The file
  // is removed again, so that only what the test placed stays: whether a
  // name is free is found out when the file is linked under it.
  std::string create(const char* name, const char* extension) {
    const std::string path = publishText(pm.createOutputFile(name, extension), "");
    if (!path.empty()) fs::remove(path);
    return path;
  }
  // The path an output file was published under.
  std::string publish(const char* name, const char* extension, const std::string& text = "") {
    return publishText(pm.createOutputFile(name, extension), text);
  }

  // Makes the candidate exist as a file, as another program would.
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
  // Files placed by others: every publication goes through the order and
  // skips what is there. Filling each answer in turn shows the whole order;
  // the call after the thousandth shows that nothing beyond them is tried.
  for (int i = 0; i < 1000; ++i) {
    const std::string path = create("bg\\title.dat", ".png");
    ASSERT_EQ(path, exampleCandidate(dir, i)) << "candidate " << i;
    if (i == 0) {
      // Directories made; nothing is left but what the test placed.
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

TEST_F(OutputNames, PublishedFilesTakeTheCandidatesInTheSameOrder) {
  // The job's own files: the next search starts after the last name this job
  // published, and gives the same names as probing from the start would.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(publish("bg\\title.dat", ".png", std::to_string(i)), exampleCandidate(dir, i))
        << "candidate " << i;
  }
  EXPECT_EQ(create("bg\\title.dat", ".png"), "");
  EXPECT_EQ(testing::listFiles(dir.path()).size(), 1000u);
  EXPECT_EQ(testing::readFile(exampleCandidate(dir, 517)), std::vector<uint8_t>({'5', '1', '7'}));
}

// What the front ends count as "renamed": a file that did not get its
// entry's own name, whether an earlier run, another entry of this run or
// somebody meanwhile took it.
TEST_F(OutputNames, AFileKnowsWhetherItTookAnotherNameThanItsOwn) {
  const auto published = [&](const char* name) {
    OutputFilePtr file = pm.createOutputFile(name, nullptr);
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return std::string("none");
    EXPECT_FALSE(file->tookAnotherName());  // not before it is published
    EXPECT_EQ(file->publish(nullptr), OutputFile::Publication::published);
    return std::string(file->tookAnotherName() ? "renamed:" : "own:") + nativePath(file);
  };
  occupy(dir.native("out/data_pak/inner_pak/old.txt"));
  EXPECT_EQ(published("a.txt"), "own:" + dir.native("out/data_pak/inner_pak/a.txt"));
  EXPECT_EQ(published("a.txt"), "renamed:" + dir.native("out/data_pak/inner_pak/_a.txt"));
  EXPECT_EQ(published("old.txt"), "renamed:" + dir.native("out/data_pak/inner_pak/_old.txt"));

  // Taken between creation and publication.
  OutputFilePtr late = pm.createOutputFile("b.txt", nullptr);
  ASSERT_NE(late, nullptr);
  occupy(nativePath(late));
  ASSERT_EQ(late->publish(nullptr), OutputFile::Publication::published);
  EXPECT_TRUE(late->tookAnotherName());

  // A file skipped because its name is there was not written at all.
  PathManager skipping;
  ASSERT_TRUE(skipping.init());
  skipping.setOutputMode(OutputMode::skipExisting);
  ASSERT_TRUE(skipping.setBaseDirectory(dir.internal("out").c_str()));
  ASSERT_TRUE(skipping.pushDirectory("data.pak"));
  OutputFilePtr skipped = skipping.createOutputFile("c.txt", nullptr);
  ASSERT_NE(skipped, nullptr);
  occupy(nativePath(skipped));
  ASSERT_EQ(skipped->publish(nullptr), OutputFile::Publication::skipped);
  EXPECT_FALSE(skipped->tookAnotherName());
}

TEST_F(OutputNames, ANameTakenBetweenCreationAndPublicationIsNeverReplaced) {
  // Another program, or a link planted to an outside file, takes the name
  // while the file is written: the file goes to the next free name, and what
  // is under the taken name is untouched.
  const std::string outside = dir.native("outside.txt");
  testing::writeFile(outside, "keep me");
  OutputFilePtr file = pm.createOutputFile("title.dat", nullptr);
  ASSERT_NE(file, nullptr);
  const std::string planned = nativePath(file);
  EXPECT_EQ(planned, dir.native("out/data_pak/inner_pak/title.dat"));
  // The file's directories are made when it is published; the other program
  // makes them first.
  fs::create_directories(fs::path(planned).parent_path());
  fs::create_symlink(outside, planned);
  ASSERT_EQ(file->write("new", 3), 3u);
  ASSERT_EQ(file->publish(nullptr), OutputFile::Publication::published);
  EXPECT_EQ(nativePath(file), dir.native("out/data_pak/inner_pak/_title.dat"));
  EXPECT_EQ(testing::readFile(outside), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  EXPECT_TRUE(fs::is_symlink(planned));
  EXPECT_EQ(testing::readFile(nativePath(file)), std::vector<uint8_t>({'n', 'e', 'w'}));
}

TEST_F(OutputNames, AFileIsInvisibleUntilItIsPublished) {
  OutputFilePtr file = pm.createOutputFile("part.bin", nullptr);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->write("abc", 3), 3u);
  EXPECT_FALSE(testing::exists(nativePath(file)));
  EXPECT_TRUE(testing::listFiles(dir.path()).empty());
  file.reset();  // dropped unpublished
  EXPECT_TRUE(testing::listFiles(dir.path()).empty());
}

TEST_F(OutputNames, WithoutUnnamedFilesAHiddenNameStandsInAndGoesAway) {
  // A file system without O_TMPFILE: the file is written under a hidden name
  // beside its final one, renamed without replacing anything, and removed
  // when dropped.
  platform::allowUnnamedTemporaryFiles(false);
  OutputFilePtr kept = pm.createOutputFile("kept.bin", nullptr);
  OutputFilePtr dropped = pm.createOutputFile("dropped.bin", nullptr);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(dropped, nullptr);
  ASSERT_EQ(kept->write("abc", 3), 3u);
  const std::vector<std::string> during = testing::listFiles(dir.path());
  ASSERT_EQ(during.size(), 2u);
  for (const std::string& file : during) {
    EXPECT_TRUE(fs::path(file).filename().string().starts_with(".miroha-")) << file;
  }
  occupy(nativePath(kept));  // taken meanwhile: the next name is used
  ASSERT_EQ(kept->publish(nullptr), OutputFile::Publication::published);
  dropped.reset();
  kept.reset();
  platform::allowUnnamedTemporaryFiles(true);
  const std::vector<std::string> expected{"out/data_pak/inner_pak/_kept.bin",
                                          "out/data_pak/inner_pak/kept.bin"};
  EXPECT_EQ(testing::listFiles(dir.path()), expected);
  EXPECT_EQ(testing::readFile(dir.native(expected[0])), std::vector<uint8_t>({'a', 'b', 'c'}));
}

// Many files in one directory are made ahead of their writing (past a run
// of them); those too have no name before their publication, each gets its
// own bytes under its own name in its own directory, and the ones made ahead
// and never asked for leave nothing, not even an open descriptor.
TEST_F(OutputNames, FilesOfALongRunInOneDirectoryAreNamedOnlyWhenPublished) {
  const auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = descriptors();
  std::vector<std::string> expected;
  {
    PathManager run;
    ASSERT_TRUE(run.init());
    ASSERT_TRUE(run.setBaseDirectory(dir.internal("out").c_str()));
    ASSERT_TRUE(run.pushDirectory("many"));
    const auto write = [&](const std::string& name) {
      const std::string path = publishText(run.createOutputFile(name.c_str(), nullptr), name);
      ASSERT_EQ(path, dir.native("out/many/" + platform::toNative(name.c_str()))) << name;
      expected.push_back(fs::relative(path, dir.native("out")).string());
    };
    for (int i = 0; i < 100; ++i) write("f" + std::to_string(i));
    // Written, not published: invisible, also when made ahead.
    std::vector<OutputFilePtr> held;
    for (int i = 0; i < 40; ++i) {
      held.push_back(run.createOutputFile(("held" + std::to_string(i)).c_str(), nullptr));
      ASSERT_NE(held.back(), nullptr);
      ASSERT_EQ(held.back()->write("partial", 7), 7u);
    }
    EXPECT_EQ(testing::listFiles(dir.path()).size(), 100u);
    held.clear();  // dropped unpublished
    for (int i = 0; i < 40; ++i) write("sub\\g" + std::to_string(i));
    for (int i = 100; i < 140; ++i) write("f" + std::to_string(i));
  }
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(testing::listFiles(dir.native("out")), expected);
  for (const std::string& name : expected) {
    const std::vector<uint8_t> bytes = testing::readFile(dir.native("out/" + name));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(platform::toNative(text.c_str()), name.substr(5)) << name;
  }
  EXPECT_EQ(descriptors(), before);
}

TEST_F(OutputNames, AnAbandonedFileLeavesNothingAndKeepsItsName) {
  // A file whose write failed is dropped, and the name it would have had is
  // kept for it: the next file of the name takes the name after it, as it
  // would have had the first been written. A name taken on disk meanwhile is
  // passed over for it as for a published file.
  occupy(dir.native("out/data_pak/inner_pak/x.bin"));
  OutputFilePtr failed = pm.createOutputFile("x.bin", nullptr);
  ASSERT_NE(failed, nullptr);
  ASSERT_EQ(failed->write("partial", 7), 7u);
  failed->abandon();
  EXPECT_EQ(nativePath(failed), dir.native("out/data_pak/inner_pak/_x.bin"));
  EXPECT_FALSE(failed->published());
  EXPECT_EQ(publish("x.bin", nullptr, "next"), dir.native("out/data_pak/inner_pak/__x.bin"));
  const std::vector<std::string> expected{"out/data_pak/inner_pak/__x.bin",
                                          "out/data_pak/inner_pak/x.bin"};
  EXPECT_EQ(testing::listFiles(dir.path()), expected);
}

TEST_F(OutputNames, AFileAWriteToWhichFailedIsNeverNamed) {
  // Even when its writer goes on to publish it.
  OutputFilePtr file = pm.createOutputFile("x.bin", nullptr);
  ASSERT_NE(file, nullptr);
  struct FailAll {
    static bool hook(platform::FileOperation operation, void*) {
      return operation == platform::FileOperation::write;
    }
  };
  platform::setFileFaultHook(FailAll::hook, nullptr);
  EXPECT_EQ(file->write("abc", 3), 0u);
  platform::setFileFaultHook(nullptr, nullptr);
  EXPECT_EQ(file->publish(nullptr), OutputFile::Publication::failed);
  EXPECT_TRUE(testing::listFiles(dir.path()).empty());
  // Its name is kept for it.
  EXPECT_EQ(publish("x.bin", nullptr), dir.native("out/data_pak/inner_pak/_x.bin"));
}

TEST_F(OutputNames, WhereEachNameStandsIsForgottenUnlessOnlyThatMemoryKnows) {
  // Thousands of names, each published under its second candidate because
  // its first is taken: the memory of where their searches stand stays
  // bounded, and what it forgets the disk tells again. A name kept for a
  // file that was never written is not forgotten.
  OutputFilePtr failed = pm.createOutputFile("kept.bin", nullptr);
  ASSERT_NE(failed, nullptr);
  failed->abandon();
  constexpr int kNames = 5000;
  for (int i = 0; i < kNames; ++i) {
    const std::string name = numberedName("n", i);
    occupy(dir.native("out/data_pak/inner_pak/" + name));
    ASSERT_EQ(publish(name.c_str(), nullptr), dir.native("out/data_pak/inner_pak/_" + name));
  }
  EXPECT_LT(pm.ensureOutputTree()->rememberedNames(), static_cast<size_t>(kNames));
  EXPECT_EQ(publish("n0", nullptr), dir.native("out/data_pak/inner_pak/__n0"));
  EXPECT_EQ(publish("kept.bin", nullptr), dir.native("out/data_pak/inner_pak/_kept.bin"));
  // Names published under their first candidate are not remembered at all.
  PathManager fresh;
  ASSERT_TRUE(fresh.init());
  ASSERT_TRUE(fresh.setBaseDirectory(dir.internal("fresh").c_str()));
  ASSERT_TRUE(fresh.pushDirectory("a"));
  for (int i = 0; i < 100; ++i) {
    ASSERT_NE(publishText(fresh.createOutputFile(("f" + std::to_string(i)).c_str(), nullptr), ""),
              "");
  }
  EXPECT_EQ(fresh.ensureOutputTree()->rememberedNames(), 0u);
}

TEST_F(OutputNames, ALinkWhereADirectoryIsWantedCountsAsTaken) {
  // A link to an outside directory in place of the archive's directory and
  // of a subdirectory: nothing is created through either, and the next pass
  // is used as for any taken name.
  const std::string elsewhere = dir.native("elsewhere");
  fs::create_directories(elsewhere);
  fs::create_directories(dir.native("out"));
  fs::create_symlink(elsewhere, dir.native("out/data_pak"));
  EXPECT_EQ(publish("bg\\a.txt", nullptr), dir.native("out/data_pak01/inner_pak/bg/a.txt"));
  fs::create_symlink(elsewhere, dir.native("out/data_pak01/inner_pak/sub"));
  EXPECT_EQ(publish("sub\\b.txt", nullptr), dir.native("out/data_pak02/inner_pak/sub/b.txt"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(OutputNames, AFailedSearchRemovesTheDirectoriesItMade) {
  // A file name longer than the system allows fails in every pass; the sibling
  // directories made for the passes are removed again.
  const std::string tooLong(300, 'x');
  EXPECT_EQ(create(("d\\" + tooLong).c_str(), nullptr), "");
  EXPECT_FALSE(testing::exists(dir.native("out/data_pak01")));
  EXPECT_FALSE(testing::exists(dir.native("out/data_pak/inner_pak/d")));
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
  const std::string native = publish(c.name, nullptr);
  ASSERT_NE(native, "") << c.what;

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
  const char* base = pm.baseDirectory();
  const std::string baseText = base;
  const char* topText = pm.currentDirectory();
  const char* subTopText = pm.currentSubdirectory();
  const std::string top = pm.currentDirectory();
  const std::string subTop = pm.currentSubdirectory();
  const uint32_t directoryTop = pm.directoryDepth();
  const uint32_t subdirectoryTop = pm.nestingDepth();
  const uint32_t directoryCapacity = pm.directoryCapacity();

  occupy(dir.native("out/data_pak/inner_pak/x.bin"));
  EXPECT_NE(create("..\\x.bin", ".dat"), "");

  EXPECT_EQ(pm.baseDirectory(), base);
  EXPECT_EQ(pm.baseDirectory(), baseText);
  EXPECT_EQ(pm.currentDirectory(), topText);
  EXPECT_EQ(pm.currentSubdirectory(), subTopText);
  EXPECT_EQ(pm.directoryDepth(), directoryTop);
  EXPECT_EQ(pm.nestingDepth(), subdirectoryTop);
  EXPECT_EQ(pm.currentDirectory(), top);
  EXPECT_EQ(pm.currentSubdirectory(), subTop);
  EXPECT_EQ(pm.directoryCapacity(), directoryCapacity);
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
  EXPECT_EQ(nativePath(pm.createOutputFile("x", nullptr)), dir.native("out/a/x"));
}

TEST_F(OutputNames, RunningOutOfMemoryGivesNone) {
  // The name's copy.
  for (int64_t failing = 0; failing < 1; ++failing) {
    allocation_faults::reset();
    allocation_faults::failAt(failing);
    EXPECT_EQ(pm.createOutputFile("x.bin", nullptr), nullptr) << "allocation " << failing;
    allocation_faults::reset();
  }
  EXPECT_EQ(create("x.bin", nullptr), dir.native("out/data_pak/inner_pak/x.bin"));
}

}  // namespace
}  // namespace miroha

namespace miroha {
namespace {

// A discarded run names its files as a written run names them in an empty
// output directory, also where the names of different entries meet: a file
// that takes the name another entry becomes, a file where a later entry needs
// a directory, a directory where a later entry would be a file.
TEST(DiscardedOutputNames, AreTheNamesOfARunIntoAnEmptyDirectory) {
  struct Output {
    const char* name;
    const char* extension;
  };
  const std::vector<Output> outputs = {
      {"a.grp", ".bmp"}, {"a.bmp", nullptr}, {"a.bmp", nullptr}, {"bg", nullptr},
      {"bg\\x.txt", nullptr}, {"bg\\y.txt", nullptr}, {"cg\\z.txt", nullptr}, {"cg", nullptr},
      {"c.png", nullptr}, {"c.grp", ".png"},
  };
  std::vector<std::string> names[2];
  for (const OutputMode mode : {OutputMode::write, OutputMode::discard}) {
    TempDir dir;
    PathManager pm;
    ASSERT_TRUE(pm.init());
    ASSERT_TRUE(pm.setBaseDirectory(dir.internal("out").c_str()));
    ASSERT_TRUE(pm.pushDirectory("data.pak"));
    pm.setOutputMode(mode);
    for (const Output& output : outputs) {
      const std::string published = publishText(pm.createOutputFile(output.name, output.extension),
                                                mode == OutputMode::write ? "x" : "");
      ASSERT_FALSE(published.empty()) << output.name;
      names[mode == OutputMode::discard].push_back(published.substr(dir.path().size()));
    }
    if (mode == OutputMode::discard) {
      EXPECT_FALSE(testing::exists(dir.native("out")));
    }
  }
  EXPECT_EQ(names[1], names[0]);
  // What the written run made of them, for the record.
  EXPECT_EQ(names[0][1], "/out/data_pak/_a.bmp");
  EXPECT_EQ(names[0][4], "/out/data_pak01/bg/x.txt");
  EXPECT_EQ(names[0][7], "/out/data_pak/_cg");
}

}  // namespace
}  // namespace miroha
