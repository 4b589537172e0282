/*
 * Builds a throwaway home and tool directory, then runs shell scripts that see little else of this
 * computer's setup. Tools are looked up in fixed system directories and linked into the tool
 * directory, which becomes the script's whole PATH. The run methods turn a shell and a script into
 * an argument list, and runArgv starts it, gathers standard output and waits for the end. Counting
 * process starts takes the same road with strace in front. Tools and files must be in place before
 * a run, since a script sees the directories as they then are.
 */
#include "support/host_script_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vessa::test {
namespace {

// Ignores this process's PATH: the first executable match in the listed order wins, so
// /usr/local/bin hides /usr/bin. An empty path means not found, and callers must check for it.
std::filesystem::path findTool(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// posix_spawn does no PATH search, so argv[0] must be a full path; an empty one, from a shell that
// is not installed, ends in the "cannot start" exception. The child gets exactly `environment`,
// nothing inherited.
HostScriptResult runArgv(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  int pipeEnds[2];
  // Close-on-exec, so what a script leaves running holds no copy of the write end.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 1 does not carry close-on-exec, so it alone survives into the script.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  // These pointers refer to the caller's strings, which must stay unchanged until posix_spawn
  // returns.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& item : environment) env.push_back(const_cast<char*>(item.c_str()));
  env.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before the read loop, or read would never report the end of
  // the output. Reading also comes before waitpid: a script that fills the pipe would otherwise
  // block while the parent waits for it.
  close(pipeEnds[1]);
  if (started != 0) {
    close(pipeEnds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  HostScriptResult result;
  char buffer[65536];
  ssize_t count = 0;
  while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, count);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A script killed by a signal gives the negative number: `exit 3` yields 3, SIGKILL yields -9.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

std::vector<std::string> shellArgv(HostShell shell, const std::string& script) {
  if (shell == HostShell::dash) return {findTool("dash").string(), "-c", script};
  return {findTool("bash").string(), "--posix", "-c", script};
}

}  // namespace

std::filesystem::path findHostTool(const std::string& name) { return findTool(name); }

std::string jsonEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

const std::vector<std::string>& defaultHostTools() {
  static const std::vector<std::string> tools = {
      "awk", "base64", "cat", "cut", "dirname", "find", "grep", "head", "id", "kill", "ls",
      "od", "sed", "sh", "sleep", "sort", "stat", "tail", "tr", "wc", "xargs", "mkdir", "rm"};
  return tools;
}

std::vector<std::string> defaultHostToolsWith(const std::vector<std::string>& extra) {
  std::vector<std::string> tools = defaultHostTools();
  tools.insert(tools.end(), extra.begin(), extra.end());
  return tools;
}

std::string hostToolCaseName(const HostToolCase& hostCase, const std::string& tool) {
  return std::string(hostCase.shell == HostShell::dash ? "dash" : "bashPosix") + "_" +
         (hostCase.withTool ? tool : std::string("without"));
}

FakeAgentHost::FakeAgentHost(std::filesystem::path root, const std::vector<std::string>& tools)
    : home_(root / "home"), tools_(root / "tools") {
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(tools_);
  // A tool this computer lacks is skipped without error, so scripts see it as missing. A name
  // listed twice, or a root already used for a fake host, makes create_symlink throw because the
  // link exists.
  for (const std::string& tool : tools) {
    const auto real = findTool(tool);
    if (!real.empty()) std::filesystem::create_symlink(real, tools_ / tool);
  }
}

void FakeAgentHost::removeTool(const std::string& name) { std::filesystem::remove(tools_ / name); }

void FakeAgentHost::useFindWithoutGnuExtensions() {
  const auto find = findTool("find");
  if (find.empty()) throw std::runtime_error("find is not installed");
  // The link must go first: opening it for writing would follow it to the real find.
  removeTool("find");
  const auto wrapper = tools_ / "find";
  // The wrapper checks every argument before it starts anything, so `find . -quit` prints the
  // error and exits 1 with no search done. It names /bin/sh and the real find by full path and so
  // works whatever the tool directory holds.
  std::ofstream(wrapper) << "#!/bin/sh\nfor a do case $a in -printf|-fprintf|-xtype|-quit|-files0-from) "
                            "echo \"find: $a: unknown primary or operator\" >&2; exit 1;; esac; done\nexec '"
                         << find.string() << "' \"$@\"\n";
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
}

std::filesystem::path FakeAgentHost::writeFile(const std::filesystem::path& relative, const std::string& content,
                                               long long mtimeSeconds) {
  const std::filesystem::path path = home_ / relative;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the content is on file before the
  // time is set; a later write would move the time again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  setModificationTime(path, mtimeSeconds);
  return path;
}

void FakeAgentHost::setModificationTime(const std::filesystem::path& path, long long mtimeSeconds) {
  // Access and modification time both get the same whole second.
  const struct timespec times[2] = {{mtimeSeconds, 0}, {mtimeSeconds, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

std::vector<std::string> FakeAgentHost::environment() const {
  // TMUX_TMPDIR puts tmux's sockets under the fake home, apart from any tmux server of the person
  // running the tests.
  return {"HOME=" + home_.string(), "PATH=" + tools_.string(), "LC_ALL=C", "TMUX_TMPDIR=" + home_.string()};
}

HostScriptResult FakeAgentHost::run(HostShell shell, const std::string& script) const {
  return runArgv(shellArgv(shell, script), environment());
}

HostScriptResult FakeAgentHost::runUnprivileged(HostShell shell, const std::string& script) const {
  if (geteuid() != 0) return run(shell, script);
  const auto setpriv = findTool("setpriv");
  if (setpriv.empty()) throw std::runtime_error("setpriv is not installed");
  // The root directory may be open to its owner only, and the other user must pass through it to
  // reach home and tools. The added permission stays after the run.
  std::filesystem::permissions(home_.parent_path(),
                               std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  std::vector<std::string> argv = {setpriv.string(), "--reuid=65534", "--regid=65534", "--clear-groups"};
  for (auto& arg : shellArgv(shell, script)) argv.push_back(arg);
  return runArgv(argv, environment());
}

// Counts successful execve calls, the shell's own included: a script of builtins gives 1, and one
// that also runs `cat` once gives 2. Subshells that fork without starting a program do not count.
// The script's output and exit code are dropped.
int countProcessStarts(const FakeAgentHost& host, HostShell shell, const std::string& script) {
  const auto strace = findTool("strace");
  if (strace.empty()) return -1;
  // Beside the home, not in it, so a script that searches the home does not meet the log.
  const auto log = host.home().parent_path() / "strace.log";
  std::vector<std::string> argv = {strace.string(), "-f", "-qq", "-e", "trace=execve", "-o", log.string()};
  for (auto& arg : shellArgv(shell, script)) argv.push_back(arg);
  runArgv(argv, {"HOME=" + host.home().string(), "PATH=" + host.toolDir().string(), "LC_ALL=C"});
  std::ifstream in(log);
  std::string line;
  int starts = 0;
  while (std::getline(in, line)) {
    // Under -f a call may be split into "<unfinished ...>" and "resumed" lines.
    const bool call = line.find("execve(") != std::string::npos || line.find("execve resumed") != std::string::npos;
    // Failed attempts end in " = -1" and are left out. Of a split call only the resumed line
    // carries the result, so it counts once.
    if (call && line.find(" = 0") != std::string::npos) ++starts;
  }
  return starts;
}

}  // namespace vessa::test
