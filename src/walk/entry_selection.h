// Which entries of archives a walk takes: the --include and --exclude
// patterns of the command line, matched against an entry's path inside the
// file it came from ("cg/a.grp", "data/sub.pak/bg/b.grp" for an entry of a
// nested archive), in UTF-8 with '/' separators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/glob_pattern.h"

namespace miroha {

class EntrySelection {
 public:
  enum class Choice : uint8_t {
    take,       // the entry is converted as without a selection
    enterOnly,  // only as a nested archive, since a pattern may match below it
    leave,      // nothing is done with it
  };

  // Each pattern is compiled as it is added; all of one kind are matched
  // together, so that an entry costs the same for one pattern as for
  // thousands.
  void include(std::string_view pattern) { include_.add(pattern); }
  void exclude(std::string_view pattern) { exclude_.add(pattern); }
  bool empty() const { return include_.empty() && exclude_.empty(); }

  // The choice for an entry whose path is the last of `paths`, after the
  // paths of the archives it lies in, outermost first. An entry is left
  // when an exclude pattern matches it or an archive around it; it is taken
  // when there are no include patterns, or one matches it or an archive
  // around it; it is entered only when an include pattern may match below it.
  Choice choose(const std::vector<std::string>& paths) const;

  // The paths of an entry from its full name in the walk's name stack
  // (`fullName`: the file given, then each archive entry and the entry
  // itself, joined with '/'; internal texts) and the file's own name
  // (`fileName`, the first name of that stack). Empty when `fullName` does not
  // lie below `fileName`.
  static std::vector<std::string> entryPaths(std::string_view fullName, std::string_view fileName);

 private:
  GlobSet include_;
  GlobSet exclude_;
};

}  // namespace miroha
