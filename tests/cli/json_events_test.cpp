// --json of convert, test, unpack and pack through the real program: every
// line of standard output is one JSON object with the documented fields,
// the first carries the schema's version, the last is the summary, and the
// summary's counts are the files on disk; the human lines stay on standard
// error, and -q leaves it silent.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "support/grp_builder.h"
#include "support/pak_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace miroha {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::programPath;
using testing::runProcess;
using testing::TempDir;

// The fields each type of record has, as cli/json_events.h documents them.
const std::map<std::string, std::vector<std::string>> kFields = {
    {"start", {"version", "command", "files"}},
    {"file-started", {"path"}},
    {"file-finished", {"path", "done", "total", "complete"}},
    {"written", {"path", "source", "kind", "bytes"}},
    {"would-write", {"path", "source", "kind", "bytes"}},
    {"skipped", {"path"}},
    {"renamed", {"path"}},
    {"log", {"id", "key", "message", "argument", "name", "reason", "refusal", "purpose"}},
    {"note", {"id", "key", "message", "argument", "name", "reason", "refusal", "purpose"}},
    {"manifest", {"path"}},
    {"packed", {"path", "name", "bytes"}},
    {"interrupt", {"signal", "files", "given"}},
    {"summary", {"given", "refused", "written", "bytes", "logged", "status"}},
};
const std::vector<std::string> kJobCounts = {"files",   "totalFiles", "renamed",
                                             "skipped", "entries",    "totalEntries"};

// Every line of `out` read back as JSON, each checked against the schema:
// a known type with its fields, the version on the first, the summary last
// with the exit status.
std::vector<Json> recordsOf(const testing::ProcessResult& result) {
  std::vector<Json> records;
  EXPECT_TRUE(result.out.empty() || result.out.back() == '\n');
  std::istringstream stream(result.out);
  for (std::string line; std::getline(stream, line);) {
    Json record = Json::parse(line, nullptr, false);
    EXPECT_FALSE(record.is_discarded()) << line;
    EXPECT_TRUE(record.is_object()) << line;
    if (!record.is_object()) continue;
    const auto fields = kFields.find(record.value("type", ""));
    EXPECT_NE(fields, kFields.end()) << line;
    if (fields == kFields.end()) continue;
    for (const std::string& field : fields->second) {
      EXPECT_TRUE(record.contains(field)) << field << " in " << line;
    }
    records.push_back(std::move(record));
  }
  EXPECT_GE(records.size(), 2u) << result.out << result.err;
  if (records.size() < 2) return records;
  EXPECT_EQ(records.front()["type"], "start");
  EXPECT_EQ(records.front()["version"], 1);
  EXPECT_EQ(records.back()["type"], "summary");
  EXPECT_EQ(records.back()["status"], result.exitStatus);
  return records;
}

std::vector<Json> ofType(const std::vector<Json>& records, const std::string& type) {
  std::vector<Json> found;
  for (const Json& record : records) {
    if (record["type"] == type) found.push_back(record);
  }
  return found;
}

// The regular files below `root`, by absolute path.
std::set<std::string> filesBelow(const std::string& root) {
  std::set<std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(entry.path().string());
  }
  return files;
}

class JsonEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing::Bytes archive = testing::everyKindOfEntry();
    testing::writeFile(dir.native("data.pak"), archive);
    // Cut in half: an archive whose index would lie past its end, which
    // nothing takes and the PAK format says why.
    testing::writeFile(dir.native("cut.pak"),
                       testing::Bytes(archive.begin(), archive.begin() + archive.size() / 2));
  }

  testing::ProcessResult miroha(const std::vector<std::string>& arguments,
                                const testing::ProcessOptions& given = {}) {
    testing::ProcessOptions options = given;
    options.workingDirectory = dir.path();
    return runProcess(programPath("miroha"), arguments, options);
  }

  // What the written records say against the files below `root`: one
  // record a file, each with its size, their count and bytes the summary's.
  void expectWrittenOnDisk(const std::vector<Json>& records, const std::string& root) {
    const std::vector<Json> written = ofType(records, "written");
    std::set<std::string> named;
    uint64_t bytes = 0;
    for (const Json& record : written) {
      const std::string path = record["path"];
      named.insert(path);
      EXPECT_EQ(fs::file_size(path), record["bytes"].get<uint64_t>()) << path;
      bytes += record["bytes"].get<uint64_t>();
      EXPECT_TRUE(record["kind"] == "stored" || record["kind"] == "picture" ||
                  record["kind"] == "text")
          << record;
      EXPECT_TRUE(record["source"].is_string()) << record;
    }
    for (const Json& manifest : ofType(records, "manifest")) named.insert(manifest["path"]);
    EXPECT_EQ(named, filesBelow(root));
    EXPECT_EQ(records.back()["written"], written.size());
    EXPECT_EQ(records.back()["bytes"], bytes);
  }

  TempDir dir;
};

// Each command of a job over the sample and the damaged archive: what it
// wrote is what the records say, the damaged archive is one log record
// with its identifier, key, name and the format's refusal, and the human
// lines go to standard error only.
TEST_F(JsonEvents, EveryJobCommandRecordsWhatItDid) {
  struct Case {
    const char* command;
    std::vector<std::string> arguments;
    const char* root;  // where its files go; null: nowhere
  };
  const Case cases[] = {
      {"convert", {"convert", "--json", "-j", "1", "-o", "out", "data.pak", "cut.pak"}, "out"},
      {"convert", {"convert", "--json", "-j", "4", "-o", "out4", "data.pak", "cut.pak"}, "out4"},
      {"test", {"test", "--json", "data.pak", "cut.pak"}, nullptr},
      {"unpack", {"unpack", "--json", "-o", "unpacked", "data.pak", "cut.pak"}, "unpacked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[3]);
    SCOPED_TRACE(c.command);
    const std::set<std::string> before = filesBelow(dir.path());
    const auto result = miroha(c.arguments, {.environment = testing::kEnglish});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    const std::vector<Json> records = recordsOf(result);
    if (records.size() < 2) continue;
    EXPECT_EQ(records.front()["command"], c.command);
    EXPECT_EQ(records.front()["files"], 2);
    const Json& summary = records.back();
    for (const std::string& count : kJobCounts) EXPECT_TRUE(summary.contains(count)) << count;
    EXPECT_EQ(summary["given"], 2);
    EXPECT_EQ(summary["files"], 2);
    EXPECT_EQ(summary["logged"], ofType(records, "log").size());
    // Each file started and finished, in order.
    const std::vector<Json> started = ofType(records, "file-started");
    const std::vector<Json> finished = ofType(records, "file-finished");
    ASSERT_EQ(started.size(), 2u);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(started[1]["path"], dir.native("cut.pak"));
    EXPECT_EQ(finished[1]["done"], 2);
    EXPECT_EQ(finished[1]["total"], 2);
    EXPECT_EQ(finished[1]["complete"], true);
    if (c.root != nullptr) {
      expectWrittenOnDisk(records, dir.native(c.root));
    } else {
      // Nothing written, and no record says so: what would be is told as such.
      EXPECT_EQ(filesBelow(dir.path()), before);
      EXPECT_TRUE(ofType(records, "written").empty());
      EXPECT_GT(summary["written"].get<uint64_t>(), 0u);
      EXPECT_EQ(summary["written"], ofType(records, "would-write").size());
    }
    // The damaged archive's line, as a record and as the human line.
    bool damaged = false;
    for (const Json& log : ofType(records, "log")) {
      if (log["name"] != dir.native("cut.pak")) continue;
      damaged = true;
      EXPECT_EQ(log["id"], "jobUnsupported");
      EXPECT_EQ(log["key"], "job.unsupported");
      EXPECT_TRUE(log["refusal"].is_object()) << log;
      EXPECT_NE(result.err.find(log["message"].get<std::string>()), std::string::npos);
    }
    EXPECT_TRUE(damaged) << result.out;
    // The human line is on standard error too.
    EXPECT_NE(result.err.find("cut.pak"), std::string::npos);
  }
}

// What each file was written as: the pictures encoded, the text turned into
// UTF-8, a bitmap its format refused kept as stored, each from its entry.
TEST_F(JsonEvents, WrittenFilesSayWhatTheyWereWrittenAs) {
  const auto result =
      miroha({"convert", "--json", "-q", "--text", "utf-8", "-o", "out", "data.pak"});
  std::map<std::string, std::set<std::string>> kinds;  // by the folder and extension of the entry
  for (const Json& written : ofType(recordsOf(result), "written")) {
    const std::string source = written["source"];
    ASSERT_TRUE(source.starts_with(dir.native("data.pak/"))) << source;
    const fs::path entry(source.substr(dir.native("data.pak/").size()));
    const std::string folder = entry.has_parent_path() ? entry.begin()->string() : std::string();
    kinds[folder + "/*" + entry.extension().string()].insert(written["kind"]);
  }
  EXPECT_EQ(kinds["bg/*.grp"], std::set<std::string>({"picture"}));
  EXPECT_EQ(kinds["/*.txt"], std::set<std::string>({"text"}));
  EXPECT_EQ(kinds["bad/*.bmp"], std::set<std::string>({"stored"}));
}

// -q: the same records, and nothing on standard error.
TEST_F(JsonEvents, QuietLeavesStandardErrorSilent) {
  for (const std::string command : {"convert", "test", "unpack"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments{command, "--json", "-q"};
    if (command != "test") arguments.insert(arguments.end(), {"-o", command + "-out"});
    arguments.insert(arguments.end(), {"data.pak", "cut.pak"});
    const auto result = miroha(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    const std::vector<Json> records = recordsOf(result);
    EXPECT_FALSE(ofType(records, "log").empty());
  }
}

// pack: every entry read, the archive written with its size, and the
// summary's counts.
TEST_F(JsonEvents, PackRecordsItsEntriesAndTheArchive) {
  ASSERT_EQ(miroha({"unpack", "-q", "-o", "unpacked", "data.pak"}).exitStatus, 0);
  const auto result = miroha({"pack", "--json", "-o", "again.pak", "unpacked/data_pak"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::vector<Json> records = recordsOf(result);
  if (records.size() < 2) return;
  EXPECT_EQ(records.front()["command"], "pack");
  const std::vector<Json> packed = ofType(records, "packed");
  EXPECT_FALSE(packed.empty());
  EXPECT_EQ(records.back()["entries"], packed.size());
  for (const Json& entry : packed) EXPECT_TRUE(fs::exists(entry["path"].get<std::string>()));
  const std::vector<Json> written = ofType(records, "written");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0]["kind"], "archive");
  EXPECT_EQ(written[0]["path"], dir.native("again.pak"));
  EXPECT_EQ(written[0]["bytes"], fs::file_size(dir.native("again.pak")));
  EXPECT_EQ(records.back()["written"], 1);
  EXPECT_EQ(records.back()["bytes"], written[0]["bytes"]);
  // The human summary moved to standard error.
  EXPECT_NE(result.err, "");

  // A name no archive entry can hold: the line as a record, nothing written.
  testing::writeFile(dir.native("long/") + std::string(80, 'a') + ".txt", testing::bytesOf("x"));
  const auto refused = miroha({"pack", "--json", "-o", "long.pak", "long"});
  EXPECT_EQ(refused.exitStatus, 1);
  const std::vector<Json> failed = recordsOf(refused);
  if (failed.size() < 2) return;
  const std::vector<Json> lines = ofType(failed, "log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["id"], "none");
  EXPECT_NE(refused.err.find(lines[0]["message"].get<std::string>()), std::string::npos);
  EXPECT_EQ(failed.back()["written"], 0);
  EXPECT_EQ(failed.back()["logged"], 1);
  EXPECT_FALSE(fs::exists(dir.native("long.pak")));
}

// Ctrl+C in the middle: the records so far, the interrupt, then the summary
// with 130, which counts exactly the files on disk.
TEST_F(JsonEvents, AnInterruptedRunEndsWithTheInterruptAndTheSummary) {
  std::vector<testing::PakEntrySpec> entries;
  for (int i = 0; i < 3000; ++i) {
    entries.push_back({"cg/p" + std::to_string(i) + ".grp",
                       testing::buildGrp(testing::samplePicture(96, 96, 24, i))});
  }
  testing::writeFile(dir.native("big.pak"), testing::buildPak(entries));
  testing::ProcessOptions options;
  options.interruptWhen = [&] { return testing::exists(dir.native("out/big_pak/cg")); };
  const auto result = miroha({"convert", "--json", "-f", "png", "-o", "out", "big.pak"}, options);
  const std::vector<Json> records = recordsOf(result);
  if (records.size() < 2) return;
  RecordProperty("interrupted", result.exitStatus == 128 + SIGINT ? "yes" : "no");
  if (result.exitStatus == 128 + SIGINT) {
    ASSERT_GE(records.size(), 3u);
    const Json& interrupt = records[records.size() - 2];
    EXPECT_EQ(interrupt["type"], "interrupt");
    EXPECT_EQ(interrupt["signal"], SIGINT);
    EXPECT_EQ(interrupt["given"], 1);
    // The file under way is done for the counters, not finished.
    const std::vector<Json> finished = ofType(records, "file-finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["complete"], false);
    EXPECT_EQ(records.back()["files"], 0);
    EXPECT_LT(records.back()["written"].get<uint64_t>(), entries.size());
  } else {
    // Finished before the signal came: a whole run.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(ofType(records, "interrupt").empty());
  }
  expectWrittenOnDisk(records, dir.native("out"));
}

}  // namespace
}  // namespace miroha
