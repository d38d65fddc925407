/*
 * Splits the walk's joined name into the paths of an entry and of the archives around it, then
 * matches those paths against the exclude patterns first and the include patterns second.
 */
#include "walk/entry_selection.h"

#include <algorithm>

#include "platform/encoding.h"

namespace miroha {

EntrySelection::Choice EntrySelection::choose(const std::vector<std::string>& paths) const {
  // entryPaths gives no paths for a name it cannot place, and such an entry is kept.
  if (paths.empty()) return Choice::take;
  const auto matchesAny = [&paths](const GlobSet& patterns) {
    return std::any_of(paths.begin(), paths.end(),
                       [&patterns](const std::string& path) { return patterns.matchesAny(path); });
  };
  if (!exclude_.empty() && matchesAny(exclude_)) return Choice::leave;
  if (include_.empty() || matchesAny(include_)) return Choice::take;
  return include_.mayMatchAfter(paths.back() + '/') ? Choice::enterOnly : Choice::leave;
}

std::vector<std::string> EntrySelection::entryPaths(std::string_view fullName,
                                                    std::string_view fileName) {
  std::vector<std::string> paths;
  // The length test comes first, since it keeps the index into fullName in range.
  if (fullName.size() <= fileName.size() + 1 || fullName.substr(0, fileName.size()) != fileName ||
      fullName[fileName.size()] != '/') {
    return paths;
  }
  // The walk joins names with '/', which no CP932 character contains as a
  // trail byte; inside a name, '\' is the separator, which the native form
  // turns into '/'.
  std::string path;
  // With "a.pak" and "a.pak/sub.pak/bg\b.grp" the result is "sub.pak", then "sub.pak/bg/b.grp".
  std::string_view rest = fullName.substr(fileName.size() + 1);
  while (true) {
    const size_t join = rest.find('/');
    const std::string part(rest.substr(0, join));
    if (!path.empty()) path += '/';
    path += platform::toNative(part.c_str());
    paths.push_back(path);
    if (join == std::string_view::npos) break;
    rest = rest.substr(join + 1);
  }
  return paths;
}

}  // namespace miroha
