/*
 * Starts children, collects their output and reports how they ended. Both runProcess and
 * runInChild go through spawn, which forks, lets prepareChild set up the child and then runs the
 * given action there, an exec or a test function. The parent meanwhile polls both pipes until they
 * close, sending signals if asked, and only then reaps the child. Reading both pipes together
 * matters: a child blocked on a full pipe would otherwise never finish.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace miroha::testing {
namespace {

// Shared by a failed set-up and a failed exec, so a program that itself exits with 127 looks the
// same.
constexpr int kSetUpFailed = 127;

bool isLocaleVariable(const std::string& name) {
  return name == "LANGUAGE" || name == "LANG" || name.starts_with("LC_");
}

// This process's environment without its locale, plus `overrides`.
std::vector<std::string> childEnvironment(const Environment& overrides) {
  Environment merged;
  for (char** at = environ; *at != nullptr; ++at) {
    const std::string entry(*at);
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = entry.substr(0, equals);
    if (!isLocaleVariable(name)) merged[name] = entry.substr(equals + 1);
  }
  bool localeGiven = false;
  for (const auto& [name, value] : overrides) localeGiven = localeGiven || isLocaleVariable(name);
  // Added only when no locale is given, because LC_ALL would outrank a LANG or a single LC_
  // variable from the overrides.
  if (!localeGiven) merged.emplace("LC_ALL", "C");  // locale variables were all removed
  for (const auto& [name, value] : overrides) merged[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  return entries;
}

// Puts the child in the state `options` describe: standard streams, working
// directory, limits. False when any of it fails.
bool prepareChild(const ProcessOptions& options, int outWrite, int errWrite) {
  const int devNull = open("/dev/null", O_RDONLY);
  // The copies made by dup2 lose the close-on-exec flag, so the standard streams survive the exec
  // while the original pipe ends close.
  if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(outWrite, 1) < 0 || dup2(errWrite, 2) < 0) {
    return false;
  }
  // If descriptor 0 was free, /dev/null may have landed on it, and closing it would take standard
  // input away again.
  if (devNull > 2) close(devNull);
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
    return false;
  }
  if (options.fileSizeLimit) {
    // Soft and hard limits are equal, so an unprivileged child cannot raise its own. Being set
    // after the fork, they leave the test program unlimited.
    const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  }
  if (options.addressSpaceLimit) {
    const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
  }
  return true;
}

// Forks; the child prepares itself and calls `inChild`, which must not
// return. The parent collects both outputs until the child closes them, then
// its status.
ProcessResult spawn(const ProcessOptions& options, const std::function<void()>& inChild) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = fork();
  if (child < 0) {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    if (!prepareChild(options, outPipe[1], errPipe[1])) _exit(kSetUpFailed);
    inChild();
    // Reached when `inChild` returns, as it does after a failed exec; the child must not run on
    // into the parent's code.
    _exit(kSetUpFailed);
  }
  // The parent must drop its write ends, or the pipes would never report their end and the loop
  // below would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* targets[2] = {&result.out, &result.err};
  int open = 2;
  bool watching = static_cast<bool>(options.interruptWhen);
  while (open > 0) {
    // Wakes every 10 ms only while there is a condition to ask about; after the signals are sent
    // it blocks until output or a hang-up.
    const int ready = poll(fds, 2, watching ? 10 : -1);
    if (ready < 0) break;
    if (watching && options.interruptWhen()) {
      for (int sent = 0; sent < options.interruptCount; ++sent) {
        if (sent > 0) usleep(50000);
        // The child is not reaped until after the loop, so its process id cannot have been reused
        // here, even if it has already ended.
        kill(child, options.interruptSignal);
      }
      watching = false;
    }
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as readable so that the closing read of 0 bytes is seen. poll skips
      // descriptors set to -1.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        targets[i]->append(buffer, static_cast<size_t>(got));
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by SIGINT (2) gives 130.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
  // Built before the fork: the child only calls exec.
  const std::vector<std::string> variables = childEnvironment(options.environment);
  std::vector<char*> envp;
  // The pointers refer to strings in `variables`, `program` and `arguments`, which all outlive the
  // spawn call.
  for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // execvpe searches the PATH of this process, so a PATH in the overrides reaches the child but
  // does not affect which program is found.
  return spawn(options, [&] { execvpe(program.c_str(), argv.data(), envp.data()); });
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory,
                         const std::function<bool()>& interruptWhen, const Environment& environment,
                         int interruptSignal) {
  ProcessOptions options;
  options.workingDirectory = workingDirectory;
  options.interruptWhen = interruptWhen;
  options.interruptSignal = interruptSignal;
  options.environment = environment;
  return runProcess(program, arguments, options);
}

ProcessResult runInChild(const std::function<int()>& body, const ProcessOptions& options) {
  // Keeps the low 8 bits, the part an exit status can carry: 256 becomes 0 and -1 becomes 255.
  return spawn(options, [&] { _exit(body() & 0xFF); });
}

std::string programPath(const std::string& name) {
  // The test programs and the programs under test share build/bin.
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) throw std::runtime_error("cannot find this test program");
  // readlink adds no terminator, so the length sets the end.
  std::string directory(self, static_cast<size_t>(length));
  return directory.substr(0, directory.find_last_of('/')) + "/" + name;
}

}  // namespace miroha::testing
