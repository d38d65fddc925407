// The command line of the build's own tools and benchmark helpers: each
// answers --help (and -h) with its usage and refuses an option it does not
// know, rather than taking either for the name of what it writes.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace miroha::testing {

// Looks at argv[1..]: --help or -h prints `usage` (one line, without its
// ending) to standard output and gives 0; an argument that starts with '-'
// (other than "-" itself, and those in `options`, which the program reads
// itself) prints what is wrong and the usage to standard error and gives 2.
// "--" ends the options. -1 when the program is to go on.
inline int checkProgramArguments(int argc, char** argv, const char* usage,
                                 std::initializer_list<const char*> options = {}) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--") == 0) break;
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      std::printf("usage: %s\n", usage);
      return 0;
    }
    if (argument[0] != '-' || argument[1] == '\0') continue;
    bool known = false;
    for (const char* option : options) known = known || std::strcmp(argument, option) == 0;
    if (known) continue;
    std::fprintf(stderr, "%s: unknown option %s\nusage: %s\n", argv[0], argument, usage);
    return 2;
  }
  return -1;
}

}  // namespace miroha::testing
