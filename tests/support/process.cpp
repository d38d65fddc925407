#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace miroha::testing {
namespace {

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
  if (!localeGiven) merged.emplace("LC_ALL", "C");  // locale variables were all removed
  for (const auto& [name, value] : overrides) merged[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : merged) {
    std::string entry = name;
    entry += '=';
    entry += value;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory,
                         const std::function<bool()>& interruptWhen, const Environment& environment,
                         int interruptSignal) {
  // Built before the fork: the child only calls what is safe after it.
  const std::vector<std::string> variables = childEnvironment(environment);
  std::vector<char*> envp;
  for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* targets[2] = {&result.out, &result.err};
  int open = 2;
  bool watching = static_cast<bool>(interruptWhen);
  while (open > 0) {
    const int ready = poll(fds, 2, watching ? 10 : -1);
    if (ready < 0) break;
    if (watching && interruptWhen()) {
      kill(child, interruptSignal);
      watching = false;
    }
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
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
  int status = 0;
  waitpid(child, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string programPath(const std::string& name) {
  // The test programs and the programs under test share build/bin.
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) throw std::runtime_error("cannot find this test program");
  std::string directory(self, static_cast<size_t>(length));
  return directory.substr(0, directory.find_last_of('/')) + "/" + name;
}

}  // namespace miroha::testing
