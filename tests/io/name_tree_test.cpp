// The compact tree of names a run that writes nothing keeps: checked against
// a plain map of what was added, through growth of its table and its name
// blocks, with names that differ in one byte, share prefixes, repeat in
// other directories, or need a length of more than one byte.
#include "io/name_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>

namespace miroha {
namespace {

TEST(NameTree, FindsWhatWasAddedWhereItWasAdded) {
  NameTree tree;
  const uint32_t root = tree.addRoot();
  const uint32_t other = tree.addRoot();
  EXPECT_NE(root, other);
  EXPECT_EQ(tree.find(root, "a"), NameTree::kAbsent);
  const uint32_t sub = tree.addDirectory(root, "sub");
  tree.addFile(root, "a");
  tree.addFile(sub, "a");
  const std::string embedded("x\0y", 3);
  tree.addFile(root, embedded);
  struct Case {
    uint32_t directory;
    std::string name;
    uint32_t expected;
  } cases[] = {
      {root, "a", NameTree::kFile},
      {root, "sub", sub},
      {sub, "a", NameTree::kFile},
      {other, "a", NameTree::kAbsent},  // the same name in another root
      {sub, "sub", NameTree::kAbsent},  // a directory's name is not in itself
      {root, "A", NameTree::kAbsent},   // bytes compared exactly
      {root, "", NameTree::kAbsent},
      {root, "su", NameTree::kAbsent},  // a prefix
      {root, "subb", NameTree::kAbsent},
      {root, embedded, NameTree::kFile},  // a zero byte is a byte like any
      {root, "x", NameTree::kAbsent},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree.find(c.directory, c.name), c.expected) << c.name;
  }
  EXPECT_EQ(tree.size(), 4u);
}

TEST(NameTree, ManyNamesOfEveryLengthAgreeWithAPlainMap) {
  NameTree tree;
  std::map<std::pair<uint32_t, std::string>, uint32_t> model;
  std::mt19937 random(7);
  std::vector<uint32_t> directories = {tree.addRoot()};
  for (int i = 0; i < 60000; ++i) {
    const uint32_t directory = directories[random() % directories.size()];
    // Mostly short names that share their start, a few of 128 bytes and
    // more (two length bytes), one longer than a block of names.
    std::string name = "entry" + std::to_string(random() % 20000);
    if (i % 997 == 0) name.append(100 + random() % 300, 'x');
    if (i == 30000) name.assign(70000, 'y');
    const auto key = std::make_pair(directory, name);
    const uint32_t found = tree.find(directory, name);
    const auto modelled = model.find(key);
    ASSERT_EQ(found, modelled == model.end() ? NameTree::kAbsent : modelled->second) << name;
    if (modelled != model.end()) continue;
    if (i % 50 == 0) {
      const uint32_t made = tree.addDirectory(directory, name);
      directories.push_back(made);
      model[key] = made;
    } else {
      tree.addFile(directory, name);
      model[key] = NameTree::kFile;
    }
  }
  ASSERT_EQ(tree.size(), model.size());
  for (const auto& [key, value] : model) {
    ASSERT_EQ(tree.find(key.first, key.second), value) << key.second.size();
  }
  // Compact: a few tens of bytes a name besides the long ones.
  EXPECT_LT(tree.bytesHeld(), model.size() * 48 + 200000);
}

}  // namespace
}  // namespace miroha
