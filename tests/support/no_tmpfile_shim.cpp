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

// The open as the program asked for it, with the mode it passed when the
// flags call for one.
int forward(int directory, const char* path, int flags, va_list arguments) {
  static const OpenAt real = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, "openat"));
  const mode_t mode =
      (flags & O_CREAT) != 0 || unnamed(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  if (unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real(directory, path, flags, mode);
}

}  // namespace

extern "C" {

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int result = forward(directory, path, flags, arguments);
  va_end(arguments);
  return result;
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int result = forward(directory, path, flags, arguments);
  va_end(arguments);
  return result;
}

}  // extern "C"
