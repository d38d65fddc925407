// The files translators work in: gettext PO catalogues and the CSV files
// (columns location, source, target; RFC 4180 quoting) that translation
// tools and spreadsheets read, written from and read back into units.
//
// A unit is one line of a script: `location` names it ("scenario/op.txt:12",
// the entry's stored path and the line's number), `context` tells it apart
// from every other unit with the same source whatever the line numbers are
// (the stored path, with "#2", "#3"... for the second and later lines of one
// entry that read the same), `source` is the line and `target` its
// translation (empty: untranslated).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace miroha {

struct TranslationUnit {
  std::string location;
  std::string context;
  std::string source;
  std::string target;
  std::vector<std::string> notes;  // for the translator: the lines around it
  // Read back: a fuzzy translation (a guess of a merge, not to be used) and
  // the line of the file where the translation (msgstr, or the CSV record)
  // begins, from 1.
  bool fuzzy = false;
  uint64_t fileLine = 0;
};

// The path of a unit's entry: its location without the line number
// ("scenario/op.txt:12" is of "scenario/op.txt"); and the line, 0 when the
// location ends in no number.
std::string locationEntry(const std::string& location);
uint64_t locationLine(const std::string& location);

// What a catalogue's header says: the project (Project-Id-Version), the
// language translated into (Language) and when the file was made
// (PO-Revision-Date, "YYYY-MM-DD HH:MM+ZZZZ").
struct PoHeader {
  std::string project;
  std::string language;
  std::string date;
};
std::string poCatalogue(const std::vector<TranslationUnit>& units, const PoHeader& header);
std::string csvCatalogue(const std::vector<TranslationUnit>& units);

// Why a file cannot be read: the line where reading stopped and what was
// found there.
struct TranslationFileProblem {
  uint64_t line = 0;
  std::string what;  // ASCII, for the message
};

// The units of a PO catalogue (the header and obsolete entries left out;
// entries with plural forms are taken by their first form). False with
// `problem` set when the text is not one (a keyword or quoting it does not
// know, a string not closed, bytes that are not UTF-8).
bool readPoCatalogue(std::string_view text, std::vector<TranslationUnit>* units,
                     TranslationFileProblem* problem);
// The units of a CSV file whose first record names the columns (location,
// source and target, in any order, other columns ignored); the context is
// left empty.
bool readCsvCatalogue(std::string_view text, std::vector<TranslationUnit>* units,
                      TranslationFileProblem* problem);

}  // namespace miroha
