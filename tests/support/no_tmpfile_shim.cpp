// Preloaded into a program under test (LD_PRELOAD), makes every open with
// O_TMPFILE fail as on a file system without unnamed files, so that the
// program's hidden-name way of writing can be tested through the real
// program. Every other open goes to the C library unchanged.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>

#include <cstdarg>

namespace {

using OpenAt = int (*)(int, const char*, int, ...);

bool unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

int forward(int directory, const char* path, int flags, mode_t mode) {
  static const OpenAt real = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, "openat"));
  if (unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real(directory, path, flags, mode);
}

}  // namespace

extern "C" {

int openat(int directory, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || unnamed(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  return forward(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || unnamed(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  return forward(directory, path, flags, mode);
}

}  // extern "C"
