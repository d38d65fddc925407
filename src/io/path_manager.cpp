#include "io/path_manager.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "core/memory.h"
#include "core/recorded_events.h"
#include "io/output_tree.h"
#include "io/text.h"

namespace miroha {
namespace {

constexpr uint32_t kStackStep = 256;

// A stack of directory texts as PathManager keeps two of them.
struct StackRef {
  char**& slots;
  uint32_t& top;
  uint32_t& capacity;
};

bool allocateStack(StackRef stack) {
  stack.slots = static_cast<char**>(memAlloc(kStackStep * sizeof(char*)));
  if (stack.slots == nullptr) return false;
  // Unused slots must be null, because freeStack frees every slot up to the capacity, not just up
  // to the top.
  for (uint32_t i = 0; i < kStackStep; ++i) stack.slots[i] = nullptr;
  stack.top = 0;
  stack.capacity = kStackStep;
  return true;
}

void freeStack(StackRef stack) {
  if (stack.slots != nullptr) {
    for (uint32_t i = 0; i < stack.capacity; ++i) memFree(stack.slots[i]);
    memFree(stack.slots);
  }
  stack.slots = nullptr;
  stack.top = 0;
  stack.capacity = 0;
}

bool endsWithBackslash(const char* text) {
  const size_t length = std::strlen(text);
  // The empty text is ruled out first, since length - 1 would wrap around for it.
  return length > 0 && findLastChar(text, '\\') == static_cast<int32_t>(length - 1);
}

// The byte index of a lone lead byte that ends `text` (a lead byte with no
// trail after it, as CP932 reads the text from its start), or -1.
int64_t loneLeadByteAtEnd(const char* text) {
  int64_t last = -1;
  for (const char* at = text; *at != '\0';) {
    const uint32_t length = characterLength(at);
    last = length == 1 && isLeadByte(static_cast<uint8_t>(*at)) ? at - text : -1;
    at += length;
  }
  return last;
}

// A heap copy of `text` ending in a backslash (unless it is empty). A name
// that ends in a lone lead byte (a nested archive stored as "ab\xF3") would
// take the separator appended after it as that byte's trail and merge with
// what follows; the byte is written "%XX" instead, as the native name of such
// a byte reads, so the directory keeps its own name's bytes and its entries
// stay below it.
char* copyAsDirectory(const char* text) {
  const size_t length = std::strlen(text);
  if (length >= std::numeric_limits<uint32_t>::max() - 4) return nullptr;
  const int64_t lone = loneLeadByteAtEnd(text);
  char* copy = static_cast<char*>(memAlloc(length + 4));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length + 1);
  if (lone >= 0) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<uint8_t>(text[lone]);
    copy[lone] = '%';
    copy[lone + 1] = kHex[byte >> 4];
    copy[lone + 2] = kHex[byte & 0x0F];
    copy[lone + 3] = '\\';
    copy[lone + 4] = '\0';
  } else if (length > 0 && !endsWithBackslash(copy)) {
    copy[length] = '\\';
    copy[length + 1] = '\0';
  }
  return copy;
}

// At the bottom, slot 0 is emptied as well but the result is 0, so a loop that pops until 0 ends
// there.
int32_t popStack(StackRef stack) {
  if (stack.slots == nullptr) return 0;
  memFree(stack.slots[stack.top]);
  stack.slots[stack.top] = nullptr;
  if (stack.top == 0) return 0;
  stack.top -= 1;
  return 1;
}

void clearStack(StackRef stack) {
  if (stack.slots == nullptr) return;
  // Slots above the top are already null, so the walk can stop at the top; a grown array keeps its
  // capacity.
  for (uint32_t i = 0; i <= stack.top; ++i) {
    memFree(stack.slots[i]);
    stack.slots[i] = nullptr;
  }
  stack.top = 0;
}

int32_t pushStack(StackRef stack, const char* name) {
  if (stack.slots == nullptr || name == nullptr) return 0;
  if (stack.top == std::numeric_limits<uint32_t>::max()) return 0;
  stack.top += 1;
  if (stack.top >= stack.capacity) {
    const uint64_t grown = static_cast<uint64_t>(stack.top) + kStackStep;
    auto** slots = grown > std::numeric_limits<uint32_t>::max()
                       ? nullptr
                       : static_cast<char**>(memRealloc(stack.slots, grown * sizeof(char*)));
    if (slots == nullptr) {
      stack.top -= 1;
      return 0;
    }
    for (uint64_t i = stack.capacity; i < grown; ++i) slots[i] = nullptr;
    stack.slots = slots;
    stack.capacity = static_cast<uint32_t>(grown);
  }
  stack.slots[stack.top] = nullptr;
  char* text = copyAsDirectory(name);
  if (text == nullptr) {
    popStack(stack);
    return 0;
  }
  normalizePath(text, false);
  dotsToUnderscores(text);
  stack.slots[stack.top] = text;
  return 1;
}

}  // namespace

int32_t PathManager::init() {
  release();
  if (!allocateStack({directories_, directoryTop_, directoryCapacity_}) ||
      !allocateStack({subdirectories_, subdirectoryTop_, subdirectoryCapacity_})) {
    release();
    return 0;
  }
  return 1;
}

// The output mode survives, so it may be set before init; the deferral target is cleared and has
// to be set afterwards.
void PathManager::release() {
  if (ownsOutputTree_) delete outputTree_;
  outputTree_ = nullptr;
  ownsOutputTree_ = true;
  deferredEvents_ = nullptr;
  memFree(baseDirectory_);
  baseDirectory_ = nullptr;
  freeStack({directories_, directoryTop_, directoryCapacity_});
  freeStack({subdirectories_, subdirectoryTop_, subdirectoryCapacity_});
}

OutputTree* PathManager::ensureOutputTree() {
  if (outputTree_ == nullptr) {
    outputTree_ = new (std::nothrow) OutputTree(outputMode_, makeFilesAhead_);
    ownsOutputTree_ = true;
  }
  return outputTree_;
}

int32_t PathManager::initView(PathManager& from, EventTarget* deferTo) {
  if (!init() || from.baseDirectory_ == nullptr || from.ensureOutputTree() == nullptr ||
      !setBaseDirectory(from.baseDirectory_)) {
    return 0;
  }
  // Only the tops are carried over: a source three directories deep gives a view of depth 1.
  const char* top = from.directories_ != nullptr ? from.directories_[from.directoryTop_] : nullptr;
  const char* subTop =
      from.subdirectories_ != nullptr ? from.subdirectories_[from.subdirectoryTop_] : nullptr;
  // The stored texts are already cleaned, so pushing them again keeps them.
  if (top != nullptr && !pushDirectory(top)) return 0;
  if (subTop != nullptr && !pushSubdirectory(subTop)) return 0;
  // Borrowed last: until here the view counts as owner of its tree, and a failed call must not
  // leave it holding one that its release would delete. The source has to keep the tree for as
  // long as the view uses it.
  outputTree_ = from.outputTree_;
  ownsOutputTree_ = false;
  deferredEvents_ = deferTo;
  return 1;
}

int32_t PathManager::setBaseDirectory(const char* directory) {
  if (directory == nullptr) return 0;
  // Freeing the stored text first would destroy the very text to be copied.
  if (directory == baseDirectory_) return 1;
  memFree(baseDirectory_);
  baseDirectory_ = copyAsDirectory(directory);
  if (baseDirectory_ == nullptr) return 0;
  normalizePath(baseDirectory_, true);
  return 1;
}

int32_t PathManager::pushDirectory(const char* name) {
  return pushStack({directories_, directoryTop_, directoryCapacity_}, name);
}

int32_t PathManager::popDirectory() {
  return popStack({directories_, directoryTop_, directoryCapacity_});
}

void PathManager::clearDirectories() { clearStack({directories_, directoryTop_, directoryCapacity_}); }

int32_t PathManager::pushSubdirectory(const char* path) {
  return pushStack({subdirectories_, subdirectoryTop_, subdirectoryCapacity_}, path);
}

int32_t PathManager::appendSubdirectory(const char* name) {
  if (subdirectories_ == nullptr || name == nullptr) return 0;
  const char* top = subdirectories_[subdirectoryTop_];
  if (top == nullptr) top = "";
  const size_t topLength = std::strlen(top);
  const size_t nameLength = std::strlen(name);
  if (topLength + nameLength + 1 >= std::numeric_limits<uint32_t>::max()) return 0;
  MemPtr<char> joined = memAllocPtr<char>(topLength + nameLength + 1);
  if (joined == nullptr) return 0;
  std::memcpy(joined.get(), top, topLength);
  std::memcpy(joined.get() + topLength, name, nameLength + 1);
  // Each level holds the whole path: with "a\" on top, appending "b" pushes "a\b\", and one pop
  // returns to "a\". The push makes its own copy, so the joined text is freed on return.
  return pushSubdirectory(joined.get());
}

int32_t PathManager::popSubdirectory() {
  return popStack({subdirectories_, subdirectoryTop_, subdirectoryCapacity_});
}

void PathManager::clearSubdirectories() {
  clearStack({subdirectories_, subdirectoryTop_, subdirectoryCapacity_});
}

// The first free variant of an entry's name below the output directory, with
// underscores before the file part and then numbered sibling directories.
OutputFilePtr PathManager::createOutputFile(const char* name, const char* extension) {
  if (name == nullptr || baseDirectory_ == nullptr || directories_ == nullptr) return nullptr;
  const char* directoryTopText = directories_[directoryTop_];
  if (directoryTopText == nullptr) return nullptr;
  if (ensureOutputTree() == nullptr) return nullptr;

  // The name is normalised on a copy so that ".." can never climb above the
  // output directory. Forward slashes are separators to the file system, so
  // they become backslashes first: a ".." written with them is resolved too.
  MemPtr<char> normalised(memDuplicateText(name));
  if (normalised == nullptr) return nullptr;
  slashesToBackslashes(normalised.get());
  normalizePath(normalised.get(), false);
  const char* normalisedName = normalised.get();
  const size_t directoryPartLength = static_cast<size_t>(findLastChar(normalisedName, '\\') + 1);

  CandidateNames names;
  names.baseDirectory = baseDirectory_;
  names.directoryTop = directoryTopText;
  const size_t topLength = names.directoryTop.size();
  if (topLength > 0 &&
      findLastChar(directoryTopText, '\\') == static_cast<int32_t>(topLength - 1)) {
    names.directoryTop.pop_back();
  }
  if (subdirectories_ != nullptr && subdirectories_[subdirectoryTop_] != nullptr) {
    names.subdirectory = subdirectories_[subdirectoryTop_];
  }
  names.directoryPart.assign(normalisedName, directoryPartLength);
  names.filePart = normalisedName + directoryPartLength;
  names.hasExtension = extension != nullptr;
  if (extension != nullptr) names.extension = extension;
  names.prepare();
  OutputFilePtr output = outputTree_->create(std::move(names));
  if (output != nullptr && deferredEvents_ != nullptr) {
    output->deferTo(deferredEvents_);
  }
  return output;
}

}  // namespace miroha
