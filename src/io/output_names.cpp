// Collision-free output names: the first free variant of an entry's name
// below the output directory, with underscores before the file part and then
// numbered sibling directories.
#include <cstring>
#include <new>
#include <utility>

#include "core/memory.h"
#include "core/recorded_events.h"
#include "io/output_tree.h"
#include "io/path_manager.h"
#include "io/text.h"

namespace miroha {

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
