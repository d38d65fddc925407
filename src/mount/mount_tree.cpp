/*
 * Builds a file tree as one flat vector of nodes that refer to each other by index, splitting each
 * slash-separated path into directory nodes and a final file node. During building, directories
 * are found through a hash map and sizes sit in a plain vector; seal() then sorts children by name
 * and moves the sizes into atomics. Name lookups and size queries depend on that step, so adding
 * files comes first.
 */
#include "mount/mount_tree.h"

#include <algorithm>

namespace miroha::mount {

MountTree::MountTree() {
  nodes_.emplace_back();
  nodes_[0].directory = true;
  buildSizes_.push_back(0);
}

// The decimal index ends at the first slash, so keys of different parents cannot collide: "bg"
// under node 3 gives "3/bg".
std::string MountTree::key(uint32_t parent, std::string_view name) {
  std::string text = std::to_string(parent);
  text += '/';
  text += name;
  return text;
}

int64_t MountTree::child(uint32_t parent, std::string_view name) const {
  const std::vector<uint32_t>& sorted = nodes_[parent].byName;
  const auto found = std::lower_bound(
      sorted.begin(), sorted.end(), name,
      [this](uint32_t index, std::string_view wanted) { return nodes_[index].name < wanted; });
  if (found == sorted.end() || nodes_[*found].name != name) return -1;
  return *found;
}

bool MountTree::addFile(std::string_view relative, uint64_t size, timespec time,
                        FileRecipe recipe, timespec directoryTime) {
  uint32_t at = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find('/', start);
    const std::string_view part = relative.substr(start, end == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : end - start);
    start = end == std::string_view::npos ? relative.size() : end + 1;
    // Leading and doubled slashes are skipped, but a path that is empty or ends in a slash names
    // no file and is refused.
    if (part.empty()) {
      if (end == std::string_view::npos) return false;
      continue;
    }
    const bool last = end == std::string_view::npos;
    if (!last) {
      const auto existing = directories_.find(key(at, part));
      if (existing != directories_.end()) {
        at = existing->second;
        continue;
      }
    }
    const uint32_t index = static_cast<uint32_t>(nodes_.size());
    Node node;
    node.parent = at;
    node.place = static_cast<uint32_t>(nodes_[at].children.size());
    node.name.assign(part);
    node.directory = !last;
    node.time = last ? time : directoryTime;
    if (last) {
      node.recipe = static_cast<uint32_t>(recipes_.size());
      recipes_.push_back(std::move(recipe));
    }
    nodes_.push_back(std::move(node));
    buildSizes_.push_back(last ? size : 0);
    // The parent is reached by index again because the push_back above may have moved the nodes.
    nodes_[at].children.push_back(index);
    if (!last) directories_.emplace(key(at, part), index);
    if (last) return true;
    at = index;
  }
}

std::string MountTree::pathOf(uint32_t index) const {
  std::string path;
  for (uint32_t at = index; at != 0; at = nodes_[at].parent) {
    path = path.empty() ? nodes_[at].name : nodes_[at].name + "/" + path;
  }
  return path;
}

void MountTree::reserve(size_t files) {
  nodes_.reserve(nodes_.size() + files);
  buildSizes_.reserve(buildSizes_.size() + files);
  recipes_.reserve(recipes_.size() + files);
}

// Must run once: a second call would add to the subdirectory counts again and read sizes from an
// emptied vector.
void MountTree::seal() {
  directories_.clear();
  for (Node& node : nodes_) {
    if (!node.directory) continue;
    node.byName = node.children;
    for (const uint32_t child : node.children) node.subdirectories += nodes_[child].directory;
    std::sort(node.byName.begin(), node.byName.end(),
              [this](uint32_t a, uint32_t b) { return nodes_[a].name < nodes_[b].name; });
  }
  sizes_ = std::make_unique<std::atomic<uint64_t>[]>(nodes_.size());
  for (size_t i = 0; i < nodes_.size(); ++i) sizes_[i].store(buildSizes_[i]);
  buildSizes_.clear();
  buildSizes_.shrink_to_fit();
}

}  // namespace miroha::mount
