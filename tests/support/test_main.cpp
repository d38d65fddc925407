// The entry point of the test suites: Google Test's own flags (--help among
// them), and a refusal of any other argument, which would otherwise be
// ignored and every test run as if nothing had been asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    // Google Test answers these (and runs nothing) but leaves them in place.
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
        std::strcmp(argument, "-?") == 0 || std::strcmp(argument, "/?") == 0) {
      continue;
    }
    std::fprintf(stderr, "%s: unknown option %s (--help lists the options)\n", argv[0], argument);
    return 2;
  }
  return RUN_ALL_TESTS();
}
