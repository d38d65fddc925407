// The cost of naming a file only once it is whole, without anything else a
// conversion does: COUNT files of 200 to 1 000 bytes written into a fresh
// DIRECTORY, each with its time set, in one of two ways:
//   create   open(O_CREAT | O_EXCL) under the final name, write, futimens,
//            close: what tar does, and a partial file carries the final name
//            until it is closed
//   unnamed  open(O_TMPFILE), write, futimens, linkat under the final name,
//            close: what miroha does, so that no partial file is ever named
// Prints the microseconds per file. bench/small_entries_bench.sh runs both
// beside the conversion, so that its ratio to tar can be read against the
// ratio this floor itself has.
//
// Usage: publish_floor create|unnamed DIRECTORY COUNT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/program_arguments.h"

int main(int argc, char** argv) {
  if (const int answered = miroha::testing::checkProgramArguments(
          argc, argv, "publish_floor create|unnamed DIRECTORY COUNT");
      answered >= 0) {
    return answered;
  }
  if (argc != 4 || (std::strcmp(argv[1], "create") != 0 && std::strcmp(argv[1], "unnamed") != 0)) {
    std::fprintf(stderr, "usage: publish_floor create|unnamed DIRECTORY COUNT\n");
    return 2;
  }
  const bool unnamed = std::strcmp(argv[1], "unnamed") == 0;
  const long count = std::strtol(argv[3], nullptr, 10);
  mkdir(argv[2], 0777);
  const int directory = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::vector<char> bytes(1000, 'x');
  const timespec times[2] = {{0, UTIME_OMIT}, {1141722303, 0}};
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    std::string name = "s";
    name += std::to_string(i);
    name += ".dat";
    const size_t size = 200 + static_cast<size_t>(i * 7919 % 800);
    const int file = unnamed ? openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                             : openat(directory, name.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0 || write(file, bytes.data(), size) != static_cast<ssize_t>(size) ||
        futimens(file, times) != 0) {
      std::perror(name.c_str());
      return 1;
    }
    if (unnamed && linkat(file, "", directory, name.c_str(), AT_EMPTY_PATH) != 0) {
      // Without the capability AT_EMPTY_PATH needs, through /proc.
      const std::string self = "/proc/self/fd/" + std::to_string(file);
      if (linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        std::perror(name.c_str());
        return 1;
      }
    }
    close(file);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.2f\n", seconds * 1e6 / static_cast<double>(count));
  return 0;
}
