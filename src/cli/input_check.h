// Checks made before a job starts, so that every problem with the command
// line's paths is one clear line with the system's reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace miroha::cli {

// Empty when `given` (a path as the user typed it) opens for reading the way
// the job opens its inputs; otherwise the line to show: the path and the
// reason ("missing.pak: No such file or directory", "somedir: Is a
// directory", "fifo: not a regular file").
std::string checkInput(const std::string& given);

// "-" among the inputs: standard input, as a file the job can open by name.
// A regular file or a device on standard input is read where it is; anything
// else (a pipe, a terminal) is first copied to an unnamed temporary file in
// $TMPDIR (or /tmp), since the formats seek. Either way the name the job
// opens is a link "stdin" in a private directory made for the run (so the
// output of an archive read from standard input goes below "stdin"), which
// the destructor removes with the copy.
class StandardInput {
 public:
  StandardInput() = default;
  ~StandardInput();
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

  // The native path that stands for standard input, made on the first call;
  // empty, with the line to show in `*problem`, when it cannot be made.
  std::string path(std::string* problem);
  // The path made (native), which messages show as "-"; empty before path().
  const std::string& madePath() const { return link_; }
  // True when an interrupt stopped the copy (path() then gave no line).
  bool interrupted() const { return interrupted_; }

 private:
  std::string directory_;
  std::string link_;
  int copy_ = -1;
  bool failed_ = false;
  bool interrupted_ = false;
  std::string problem_;
};

// The inputs of `files` that can be opened, in order, as internal absolute
// paths ("-" standing for standard input); each other one is reported on its
// own line ("miroha: <line of checkInput>") and counted in `*refused`. An
// interrupt while standard input is copied ends the list there.
std::vector<std::string> usableInputs(const std::vector<std::string>& files, uint32_t* refused,
                                      StandardInput& standardInput);

// The line for an output directory given as "-", which would read as
// standard output; empty for any other.
std::string refuseStandardOutput(const std::string& outputDirectory);

// Empty when the output directory `given` exists or could be created (with
// its parents) and may be written; otherwise the line to show, with the
// reason.
std::string checkOutputDirectory(const std::string& given);

}  // namespace miroha::cli
