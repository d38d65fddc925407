// The translator's kit behind `miroha text`: the text entries of archives
// and unpacked trees as units (one per line that holds text), the checks a
// translation must pass before the game can show it, and the writing of
// translations back into an unpacked tree.
//
// A unit's id (its location) is the entry's stored path, '/'-separated as
// UTF-8, a colon and the line's number: "scenario/op.txt:12"; a nested
// archive's entries have the archive's stored name in front
// ("inner.pak/voice/a.txt:1"), and when several archives are worked on
// together every path starts with the archive's file name ("data.pak/...").
// A unit's context is the same path without the line, with "#2", "#3"... for
// the later lines of one entry that read like an earlier one: context and
// source do not change when lines are inserted or removed above, so a merge
// of catalogues across releases of the game finds every unchanged line
// (line numbers in the context would turn each line below an insertion into
// a guess).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/output_options.h"
#include "formats/text/text_lines.h"
#include "formats/text/translation_files.h"

namespace miroha::cli {

// One text entry of an archive or of an unpacked tree.
struct TextSource {
  std::string path;             // the ids' path, without any archive prefix
  std::vector<TextLine> lines;  // the text as UTF-8
  // In a tree: the file (native), and how it holds the text: as UTF-8
  // (unpack --text utf-8) or as the entry's CP932 bytes, kept line by line
  // (each with its end) so that untouched lines stay byte for byte.
  std::string file;
  bool fileIsUtf8 = false;
  std::vector<std::string> storedLines;
};

// The text entries of one archive, in the archive's order (a nested
// archive's in its place).
struct ArchiveTexts {
  std::string name;  // the archive's file name (UTF-8)
  std::vector<TextSource> sources;
};

// What was read, and every problem met on the way (worded lines: an entry
// that could not be read, a file of a tree that is missing).
struct TextGathering {
  std::vector<ArchiveTexts> archives;
  std::vector<std::string> problems;
};

// Reads `given` (a path as the user typed it): a PAK archive (every text
// entry at any depth of nesting, the test `--text utf-8` applies), or an
// unpacked tree (the output directory of unpack, an archive's directory in
// it, or a manifest): the entries its manifests list, read from their files.
// With `treesOnly` an archive is refused. False, with the problem in
// `gathering`, when the input cannot be read at all.
bool gatherTexts(const std::string& given, const TextOptions& options, bool treesOnly,
                 TextGathering* gathering);

// Where a unit stands: its source and line (an index into lines).
struct UnitPlace {
  size_t archive = 0;
  size_t source = 0;
  size_t line = 0;
};

// The units of everything gathered, in order; `places` (optional) gets
// where each stands. `skip` (optional) leaves out the lines it matches
// anywhere; it does not change any other unit's context.
std::vector<TranslationUnit> unitsOf(const TextGathering& gathering, const std::regex* skip,
                                     std::vector<UnitPlace>* places = nullptr);

// A problem of one translation, worded (UTF-8): the translation file and
// its line, the unit's id, what is wrong.
struct TranslationProblem {
  std::string file;  // as the user named it
  uint64_t line = 0;
  std::string unit;
  std::string what;
  std::string worded() const;
};

// What a translation must be for the game to show it as one line: every
// character has a CP932 form, no line break, no control character other
// than tab, and, when `maxWidth` is given, no more than that many cells
// (textCells). The problems found, in the order of the text.
std::vector<std::string> translationFaults(const std::string& target,
                                           std::optional<uint64_t> maxWidth);

// A translation file as read: its name as the user gave it, its units.
struct TranslationFile {
  std::string shown;
  std::vector<TranslationUnit> units;
};

// What an import would do: the problems that stop it (every translation
// that fails translationFaults, a line translated twice in different
// words), the units that are not in the tree (reported and skipped), and
// the new text of each line that changes, by source.
struct ImportPlan {
  std::vector<TranslationProblem> problems;
  std::vector<TranslationProblem> unknown;
  std::map<std::pair<size_t, size_t>, std::map<size_t, std::string>> changes;
  uint64_t translated = 0;  // units with a translation that passed
};

// Finds each translated unit of `files` in what was gathered from a tree: a
// unit with a context (PO) by its context and source, one without (CSV) by
// its location, whose line must still read as its source. Fuzzy and empty
// translations are untranslated: their lines stay as they are.
ImportPlan planImport(const TextGathering& tree, const std::vector<TranslationFile>& files,
                      std::optional<uint64_t> maxWidth);

// Writes every source that `plan` changes into its file, each replaced in
// one step (a file that comes out as it was is left alone): a UTF-8 file
// with the new lines, a CP932 file with the new lines encoded and every
// other line's bytes as they were, every line keeping its end. The lines
// saying what could not be written; `written` gets the files written.
std::vector<std::string> writeImport(const TextGathering& tree, const ImportPlan& plan,
                                     uint64_t* written);

// How two sets of units differ: units whose context and source both have
// (unchanged, wherever the line moved), and, entry by entry, those left
// over paired in order as changed, the rest new or gone.
struct UnitDiff {
  uint64_t unchanged = 0;
  std::vector<const TranslationUnit*> added;
  std::vector<std::pair<const TranslationUnit*, const TranslationUnit*>> changed;
  std::vector<const TranslationUnit*> removed;
};
UnitDiff diffUnits(const std::vector<TranslationUnit>& before,
                   const std::vector<TranslationUnit>& after);

}  // namespace miroha::cli
