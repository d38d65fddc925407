#include "support/file_access.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>

namespace miroha::testing {
namespace {

constexpr unsigned kOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The calling thread's capability sets; capset through the system call acts
// on the calling thread alone, which is what the class promises.
bool changeEffective(bool keep) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  if (keep) {
    data[0].effective |= kOverrides & data[0].permitted;
  } else {
    data[0].effective &= ~kOverrides;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutFileAccessOverride::WithoutFileAccessOverride() {
  if (geteuid() != 0) return;
  if (!changeEffective(false)) {
    std::fprintf(stderr, "cannot give up the file access override of root\n");
    std::abort();
  }
  dropped_ = true;
}

WithoutFileAccessOverride::~WithoutFileAccessOverride() {
  if (dropped_) changeEffective(true);
}

}  // namespace miroha::testing
