// The streaming JSON writer against the library whose document dumps list
// --json printed before it streamed: the same bytes for the same document,
// indented or as one line.
#include "cli/json_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace miroha::cli {
namespace {

using Json = nlohmann::ordered_json;

// What `write` puts out through a JsonWriter.
std::string streamed(const std::function<void(JsonWriter&)>& write,
                     JsonWriter::Layout layout = JsonWriter::Layout::indented) {
  // The stream sets `text` and `size` when it is flushed or closed, so both are read only after
  // fclose. The buffer then belongs to the caller, who frees it.
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  {
    // The inner block ends the writer's life before fclose, so it never holds a closed stream.
    JsonWriter writer(out, layout);
    write(writer);
  }
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

std::string dumped(const Json& json) {
  return json.dump(2, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonWriter, WritesWhatTheLibraryDumpsOfTheSameDocument) {
  // Names with every kind of character a listing meets: escapes, control
  // characters, DEL, Japanese, bytes that are not UTF-8.
  const std::string names[] = {"plain.txt",          "a\"b\\c",        "tab\there\nline",
                               std::string("nul\0x", 5), "\x1b[31m\x7f",   u8"背景/朝.grp",
                               "bad \xff\xfe utf8", "cut \xe3\x81",   ""};
  // ordered_json keeps keys in the order of insertion, so these assignments and the calls in
  // `write` must stay in the same order, or the comparison fails on order alone.
  Json document;
  document["archives"] = Json::array();
  Json archive;
  archive["file"] = "data.pak";
  archive["version"] = 5;
  archive["entryCount"] = 9;
  archive["entries"] = Json::array();
  for (size_t i = 0; i < std::size(names); ++i) {
    Json entry;
    entry["index"] = i;
    entry["path"] = names[i];
    // Entries 0, 3 and 6 have a null size. The others grow with the index: 128 for entry 1, 16384
    // for entry 2, up to 2^56 for entry 8, so integers beyond 32 bits, and beyond what a double
    // holds exactly, are printed as well.
    entry["size"] = i % 3 == 0 ? Json(nullptr) : Json(uint64_t{1} << (i * 7));
    entry["kind"] = "data";
    if (i == 4) entry["text"] = true;
    // An empty array as the last member of an entry, beside the filled one that contains it.
    if (i == 5) {
      entry["version"] = 4;
      entry["entries"] = Json::array();
    }
    archive["entries"].push_back(entry);
  }
  document["archives"].push_back(archive);
  document["empty"] = Json::object();
  document["negative"] = -12;

  // Repeats the document above call by call. It holds no state of its own, so both layouts can run
  // it, each with a new writer.
  const auto write = [&](JsonWriter& out) {
    out.beginObject();
    out.key("archives");
    out.beginArray();
    out.beginObject();
    out.key("file");
    out.value("data.pak");
    out.key("version");
    out.value(int64_t{5});
    out.key("entryCount");
    out.value(uint64_t{9});
    out.key("entries");
    out.beginArray();
    for (size_t i = 0; i < std::size(names); ++i) {
      out.beginObject();
      out.key("index");
      out.value(uint64_t{i});
      out.key("path");
      out.value(names[i]);
      out.key("size");
      if (i % 3 == 0) {
        out.null();
      } else {
        out.value(uint64_t{1} << (i * 7));
      }
      out.key("kind");
      out.value("data");
      if (i == 4) {
        out.key("text");
        out.value(true);
      }
      if (i == 5) {
        out.key("version");
        out.value(int64_t{4});
        out.key("entries");
        out.beginArray();
        out.endArray();
      }
      out.endObject();
    }
    out.endArray();
    out.endObject();
    out.endArray();
    out.key("empty");
    out.beginObject();
    out.endObject();
    out.key("negative");
    out.value(int64_t{-12});
    out.endObject();
  };
  EXPECT_EQ(streamed(write), dumped(document));
  // As one line (a JSON Lines record): what dump() without indent gives.
  EXPECT_EQ(streamed(write, JsonWriter::Layout::line),
            document.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The library dumps an empty array as [] on the key's own line even when it indents, so the writer
// may not break the line between the brackets.
TEST(JsonWriter, AnEmptyListIsTwoBrackets) {
  Json document;
  document["archives"] = Json::array();
  EXPECT_EQ(streamed([](JsonWriter& out) {
              out.beginObject();
              out.key("archives");
              out.beginArray();
              out.endArray();
              out.endObject();
            }),
            dumped(document));
}

}  // namespace
}  // namespace miroha::cli
