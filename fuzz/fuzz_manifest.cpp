// The manifest reader on any text: no crash, and what it accepts is written
// and read back to the same document.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "job/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miroha;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Manifest manifest;
  ManifestProblem problem;
  if (!manifestFromJson(text, &manifest, &problem)) {
    if (problem.id == nullptr) std::abort();
    return 0;
  }
  const std::string written = manifestToJson(manifest);
  Manifest again;
  if (!manifestFromJson(written, &again, &problem) || manifestToJson(again) != written) {
    std::abort();
  }
  return 0;
}
