// The manifest document in this process: what is written reads back the same,
// names keep their exact bytes, and documents that are not manifests say
// where they are wrong.
#include "job/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace miroha::cli {
namespace {

// Other tests search the JSON made from this for exact texts such as "size": 1001 or "version": 4,
// and expect problems at places such as entries[5]. A changed value or order here has to be
// followed there.
Manifest sampleManifest() {
  Manifest manifest;
  manifest.archiveName = u8"データ.pak";
  manifest.directory = u8"データ_pak";
  manifest.archive.version = 5;
  // In decimal 3735928559, which needs all 32 bits, so a reader that went through a signed 32-bit
  // number would not return it.
  manifest.archive.scrambleKey = 0xDEADBEEF;
  manifest.archive.packedIndex = true;
  manifest.archive.dataAfterIndex = true;
  manifest.archive.droppedEmptyRecords = 2;
  const auto entry = [](uint32_t index, std::string name, std::optional<std::string> path) {
    ManifestEntry made;
    made.index = index;
    made.storedName = std::move(name);
    // Times lie index ticks after 2021-01-01T00:00:00Z. Entry 0 falls on the whole second, and the
    // later ones show whether single ticks survive.
    made.time = fileTimeFromTicks(fileTimeFromUnix(1609459200).ticks() + index);
    // Sizes 1000, 1001 and so on tell the entries apart in the JSON. The inner entry has size 1000
    // too, but comes after entry 0, so a search for the first match still finds entry 0.
    made.size = 1000 + index;
    made.path = std::move(path);
    return made;
  };
  auto& entries = manifest.archive.entries;
  // A backslash and a slash as stored, a trail byte 0x5C, a byte that is not
  // CP932, an empty name, an entry that was not written.
  entries.push_back(entry(0, "bg\\title.grp", u8"データ_pak/bg/title.grp"));
  entries.push_back(entry(1, "bg/表示.grp", u8"データ_pak/bg/表示.grp"));
  entries.push_back(entry(2, "\x80\xFFodd", u8"データ_pak/%80%FFodd"));
  entries.push_back(entry(3, "", u8"データ_pak/noname00003"));
  entries.push_back(entry(4, "lost.dat", std::nullopt));
  ManifestEntry nested = entry(5, "inner.pak", u8"データ_pak/inner_pak");
  // An entry without a time has to read back without one, not with a time of zero.
  nested.time.reset();
  nested.archive = std::make_unique<ManifestArchive>();
  // The only archive of version 4 in the sample, so replacing that text reaches the nested archive
  // and not the outer one.
  nested.archive->version = 4;
  nested.archive->packedIndex = false;
  ManifestEntry inner = entry(0, "voice.txt", u8"データ_pak/inner_pak/voice.txt");
  inner.time.reset();
  nested.archive->entries.push_back(std::move(inner));
  // Entries own their nested archive through a unique_ptr and so can only be moved.
  entries.push_back(std::move(nested));
  return manifest;
}

// Calls itself for nested archives. A failed ASSERT leaves only the current level; the callers go
// on, and the test is still marked as failed.
void expectSameArchive(const ManifestArchive& a, const ManifestArchive& b) {
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.scrambleKey, b.scrambleKey);
  EXPECT_EQ(a.packedIndex, b.packedIndex);
  EXPECT_EQ(a.dataAfterIndex, b.dataAfterIndex);
  EXPECT_EQ(a.droppedEmptyRecords, b.droppedEmptyRecords);
  // Has to hold before the loop, which uses one index for both lists.
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i) {
    SCOPED_TRACE(i);
    const ManifestEntry& x = a.entries[i];
    const ManifestEntry& y = b.entries[i];
    EXPECT_EQ(x.index, y.index);
    EXPECT_EQ(x.storedName, y.storedName);
    EXPECT_EQ(x.time.has_value(), y.time.has_value());
    if (x.time.has_value() && y.time.has_value()) {
      EXPECT_EQ(x.time->ticks(), y.time->ticks());
    }
    EXPECT_EQ(x.size, y.size);
    EXPECT_EQ(x.path, y.path);
    // Stops when only one side has an archive, since the next line dereferences both.
    ASSERT_EQ(x.archive != nullptr, y.archive != nullptr);
    if (x.archive != nullptr) expectSameArchive(*x.archive, *y.archive);
  }
}

TEST(Manifest, WhatIsWrittenReadsBackTheSame) {
  const Manifest manifest = sampleManifest();
  const std::string text = manifestToJson(manifest);
  Manifest read;
  ManifestProblem problem;
  ASSERT_TRUE(manifestFromJson(text, &read, &problem)) << problem.id << " " << problem.detail;
  EXPECT_EQ(read.archiveName, manifest.archiveName);
  EXPECT_EQ(read.directory, manifest.directory);
  expectSameArchive(read.archive, manifest.archive);

  // Names as people read them, separators as stored; hex only for the name
  // whose bytes are not CP932.
  EXPECT_NE(text.find(R"("name": "bg\\title.grp")"), std::string::npos) << text;
  EXPECT_NE(text.find(u8R"("name": "bg/表示.grp")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("nameHex": "80ff6f6464")"), std::string::npos) << text;
  // The first and last occurrence are the same, and the line above has shown there is one, so
  // exactly one name is in hex.
  EXPECT_EQ(text.find("nameHex"), text.rfind("nameHex"));
  EXPECT_NE(text.find(R"("timeUtc": "2021-01-01T00:00:00Z")"), std::string::npos) << text;
}

// A path whose bytes are not UTF-8 (as a file name may be) is kept in hex.
TEST(Manifest, PathsThatAreNotUtf8KeepTheirBytes) {
  Manifest manifest;
  manifest.directory = "d";
  ManifestEntry entry;
  entry.storedName = "x";
  entry.size = 1;
  entry.path = "d/\xFFname";
  manifest.archive.entries.push_back(std::move(entry));
  const std::string text = manifestToJson(manifest);
  // The whole path goes into hex, not just the odd byte: 64 2f is "d/", ff the byte that is not
  // UTF-8, 6e 61 6d 65 "name".
  EXPECT_NE(text.find(R"("pathHex": "642fff6e616d65")"), std::string::npos) << text;
  Manifest read;
  ManifestProblem problem;
  ASSERT_TRUE(manifestFromJson(text, &read, &problem));
  EXPECT_EQ(read.archive.entries[0].path, std::optional<std::string>("d/\xFFname"));
}

TEST(Manifest, DocumentsThatAreNotManifestsSayWhereTheyAreWrong) {
  const std::string valid = manifestToJson(sampleManifest());
  // `valid` with the first `from` replaced by `to`.
  const auto changed = [&](const std::string& from, const std::string& to) {
    std::string text = valid;
    const size_t at = text.find(from);
    // Fails when the writer's layout no longer contains the text, so that a case that changed
    // nothing is reported as such.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  std::string deep = R"({"manifest": "miroha-pak", "entries": )";
  // The brackets are never closed, yet the expected problem is the depth: the limit has to be met
  // before the end of the text is.
  for (int i = 0; i < 100; ++i) deep += "[";
  // Archives nested one level deeper than the walk unpacks.
  std::string nested = "[]";
  // Builds from the inside out and, because of <=, wraps kMaxManifestNesting + 1 archives around
  // the empty list, one more than is accepted.
  for (uint32_t level = 0; level <= kMaxManifestNesting; ++level) {
    nested = R"([{"index": 0, "name": "n.pak", "size": 1, "path": "n", "archive": )"
             R"({"version": 5, "scrambleKey": 0, "index": "packed", "data": "before-index", )"
             R"("entries": )" +
             nested + "}}]";
  }
  // Left open after "entries": so that the nested list and a closing brace can be added in the
  // case that uses it.
  const std::string top = R"({"manifest": "miroha-pak", "manifestVersion": 1, "version": 5, )"
                          R"("scrambleKey": 0, "index": "packed", "data": "before-index", )"
                          R"("entries": )";
  struct Case {
    std::string text;
    std::string id;
    // For a syntax error the position: the first text has 13 characters and ends too early, which
    // gives 14. For an invalid manifest it is the path to the member at fault, and for the other
    // two problems it is empty.
    std::string detail;
  } cases[] = {
      {"{\"manifest\": ", "cli.manifest.syntax", "14"},
      {"[1, 2]", "cli.manifest.invalid", "manifest"},
      {changed("miroha-pak", "something-else"), "cli.manifest.invalid", "manifest"},
      {changed("\"manifestVersion\": 1", "\"manifestVersion\": 3"), "cli.manifest.invalid",
       "manifestVersion"},
      {changed("\"version\": 5", "\"version\": 6"), "cli.manifest.invalid", "version"},
      {changed("\"index\": \"packed\"", "\"index\": \"zip\""), "cli.manifest.invalid", "index"},
      {changed("\"data\": \"after-index\"", "\"data\": \"middle\""), "cli.manifest.invalid",
       "data"},
      {changed("\"scrambleKey\": 3735928559", "\"scrambleKey\": 4294967296"),
       "cli.manifest.invalid", "scrambleKey"},
      {changed("\"size\": 1000", "\"size\": \"1000\""), "cli.manifest.invalid", "entries[0].size"},
      {changed("\"size\": 1001", "\"size\": -1"), "cli.manifest.invalid", "entries[1].size"},
      {changed("\"index\": 0,", "\"index\": 0.5,"), "cli.manifest.invalid", "entries[0].index"},
      {changed("\"nameHex\": \"80ff6f6464\"", "\"nameHex\": \"8\""), "cli.manifest.invalid",
       "entries[2].nameHex"},
      {changed(u8"\"path\": \"データ_pak/bg/title.grp\"", "\"path\": \"../x\""),
       "cli.manifest.invalid", "entries[0].path"},
      {changed(u8"\"path\": \"データ_pak/bg/title.grp\"", "\"path\": \"/etc/passwd\""),
       "cli.manifest.invalid", "entries[0].path"},
      {changed(u8"\"path\": \"データ_pak/bg/title.grp\"", "\"path\": \"a//b\""),
       "cli.manifest.invalid", "entries[0].path"},
      {changed(u8"\"path\": \"データ_pak/bg/title.grp\"", "\"path\": \"a/./b\""),
       "cli.manifest.invalid", "entries[0].path"},
      {changed("\"version\": 4", "\"version\": \"4\""), "cli.manifest.invalid",
       "entries[5].archive.version"},
      {changed(u8"\"path\": \"データ_pak/inner_pak\",", ""), "cli.manifest.invalid",
       "entries[5].archive"},
      {deep, "cli.manifest.too-deep", ""},
      // Found by the fuzzer: the parser throws on a number no type holds.
      {"[5555555555e555530]", "cli.manifest.number", ""},
      {changed("\"size\": 1000", "\"size\": 1e400"), "cli.manifest.number", ""},
      {top + nested + "}", "cli.manifest.invalid",
       [] {
         std::string place;
         // With a limit of 2 this would give "entries[0].archive." twice and then
         // "entries[0].archive", which names the third archive, the first beyond the limit.
         for (uint32_t level = 0; level < kMaxManifestNesting; ++level)
           place += "entries[0].archive.";
         return place + "entries[0].archive";
       }()},
  };
  for (const Case& c : cases) {
    // Cut to 200 characters, as the nested documents are long.
    SCOPED_TRACE(c.text.substr(0, 200));
    Manifest read;
    ManifestProblem problem;
    EXPECT_FALSE(manifestFromJson(c.text, &read, &problem));
    // Comparing a null id with a std::string would be undefined, so the test stops here first.
    ASSERT_NE(problem.id, nullptr);
    EXPECT_EQ(problem.id, c.id);
    EXPECT_EQ(problem.detail, c.detail);
  }
}

}  // namespace
}  // namespace miroha::cli
