// Collision-free output names: the first free variant of an entry's name
// below the output directory, with underscores before the file part and then
// numbered sibling directories.
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "io/file_stream.h"
#include "io/path_manager.h"
#include "io/text.h"
#include "platform/file_system.h"

namespace miroha {
namespace {

// 100 directories (the plain one and the siblings 01 to 99) of 10 names each
// (no underscore up to nine).
constexpr int kPasses = 100;
constexpr int kUnderscoreVariants = 10;
// Room a pass directory needs beyond the prefix: two digits and a backslash.
constexpr size_t kPassSuffixRoom = 3;

}  // namespace

char* PathManager::createOutputFile(const char* name, const char* extension) const {
  if (name == nullptr || baseDirectory == nullptr || directories == nullptr) return nullptr;
  const char* directoryTopText = directories[directoryTop];
  if (directoryTopText == nullptr) return nullptr;
  const char* subdirectoryTopText =
      subdirectories != nullptr && subdirectories[subdirectoryTop] != nullptr
          ? subdirectories[subdirectoryTop]
          : "";

  StreamPtr probe = createFileStream();
  if (probe == nullptr) return nullptr;

  // The name is normalised on a copy so that ".." can never climb above the
  // output directory. Forward slashes are separators to the file system, so
  // they become backslashes first: a ".." written with them is resolved too.
  MemPtr<char> normalised(memDuplicateText(name));
  if (normalised == nullptr) return nullptr;
  slashesToBackslashes(normalised.get());
  normalizePath(normalised.get(), false);

  // The prefix is the base directory joined with the directory top, without
  // its trailing backslash, so that pass numbers can be appended to it.
  const size_t baseLength = std::strlen(baseDirectory);
  const size_t topLength = std::strlen(directoryTopText);
  if (baseLength + topLength < baseLength) return nullptr;
  MemPtr<char> prefix = memAllocPtr<char>(baseLength + topLength + 1);
  if (prefix == nullptr) return nullptr;
  std::memcpy(prefix.get(), baseDirectory, baseLength);
  std::memcpy(prefix.get() + baseLength, directoryTopText, topLength + 1);
  size_t prefixLength = baseLength + topLength;
  const int32_t lastSeparator = findLastChar(prefix.get(), '\\');
  if (prefixLength > 0 && lastSeparator == static_cast<int32_t>(prefixLength - 1)) {
    prefix.get()[--prefixLength] = '\0';
  }

  // Directory part (up to and including the last backslash) and file part.
  const char* normalisedName = normalised.get();
  const size_t nameLength = std::strlen(normalisedName);
  const size_t directoryPartLength = static_cast<size_t>(findLastChar(normalisedName, '\\') + 1);
  const char* filePart = normalisedName + directoryPartLength;
  const size_t filePartLength = nameLength - directoryPartLength;

  const size_t subdirectoryLength = std::strlen(subdirectoryTopText);
  const size_t extensionLength = extension != nullptr ? std::strlen(extension) : 0;
  // The longest candidate: pass directory, subdirectory, the whole name with
  // nine underscores, and an extension appended in full, plus the terminator.
  const size_t parts[] = {prefixLength,
                          kPassSuffixRoom,
                          subdirectoryLength,
                          nameLength,
                          static_cast<size_t>(kUnderscoreVariants - 1),
                          extensionLength,
                          1};
  size_t capacity = 0;
  for (const size_t part : parts) {
    if (capacity + part < capacity) return nullptr;
    capacity += part;
  }
  MemPtr<char> candidate = memAllocPtr<char>(capacity);
  if (candidate == nullptr) return nullptr;

  char* text = candidate.get();
  for (int pass = 0; pass < kPasses; ++pass) {
    // The pass directory: the prefix itself first, then its siblings 01..99.
    size_t length = prefixLength;
    std::memcpy(text, prefix.get(), prefixLength);
    if (pass > 0) {
      std::snprintf(text + length, kPassSuffixRoom, "%02d", pass);
      length += 2;
    }
    text[length++] = '\\';
    std::memcpy(text + length, subdirectoryTopText, subdirectoryLength);
    length += subdirectoryLength;
    std::memcpy(text + length, normalisedName, directoryPartLength);
    length += directoryPartLength;
    const size_t underscoresAt = length;

    for (int underscores = 0; underscores < kUnderscoreVariants; ++underscores) {
      length = underscoresAt;
      std::memset(text + length, '_', static_cast<size_t>(underscores));
      length += static_cast<size_t>(underscores);
      std::memcpy(text + length, filePart, filePartLength);
      length += filePartLength;
      text[length] = '\0';
      if (extension != nullptr) replaceExtension(text, extension);

      // Anything under the name, a dangling link included, is taken.
      if (platform::pathExists(text)) continue;
      // Creating the file proves the name usable and creates its directories;
      // closing the probe removes the file again. A candidate that cannot be
      // created counts as taken.
      if (probe->open(text, accessWrite, createAlways | deleteOnClose)) {
        probe->close();
        return candidate.release();
      }
    }
  }
  return nullptr;
}

}  // namespace miroha
