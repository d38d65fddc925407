#include "core/memory.h"
#include "io/path_manager.h"

namespace miroha {

// Collision-free naming is not built yet: no candidate is ever offered.
char* PathManager::createOutputFile(const char*, const char*) const { return nullptr; }

}  // namespace miroha
