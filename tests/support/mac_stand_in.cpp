/*
 * Drives a shell script that lays out a pretend macOS host in one directory, and runs commands
 * against it through the wrapper `enter` found there. Construction, addApp and replaceIcon all go
 * through make, which runs the script and throws when it fails. Beyond the directory's path the
 * object keeps no state: call counts, opened paths and the failure marker are files under that
 * directory, read or written anew on each call.
 */
#include "mac_stand_in.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "test_paths.h"

namespace vessa::test {

namespace {

// Runs argv; throws with its standard error when it fails.
void runProgram(const std::vector<std::string>& arguments) {
  // argv borrows the strings' buffers, so `arguments` must outlive the spawn; its first element
  // names the program and must exist.
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  gchar* errors = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                                nullptr, nullptr, &errors, &status, &error);
  std::string message = errors != nullptr ? errors : "";
  g_free(errors);
  if (!ran) {
    message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot run " + arguments.front() + ": " + message);
  }
  if (!g_spawn_check_wait_status(status, nullptr)) throw std::runtime_error(arguments.front() + " failed: " + message);
}

// A file that does not exist yet counts as 0 lines, since getline fails at once.
int linesIn(const std::filesystem::path& path) {
  std::ifstream in(path);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace

// Starting a trivial program in a namespace tests both conditions at once: a missing bwrap fails
// to spawn, a forbidden namespace gives a non-zero exit, and both arrive here as exceptions.
bool MacStandIn::available() {
  try {
    runProgram({"bwrap", "--ro-bind", "/", "/", "true"});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

MacStandIn::MacStandIn(std::filesystem::path directory) : directory_(std::move(directory)) { make({}); }

SshdOptions MacStandIn::sshdOptions() const {
  return SshdOptions{.sessionHome = home(),
                     .path = (directory_ / "bin").string() + ":/usr/bin:/bin",
                     .commandWrapper = directory_ / "enter"};
}

std::string MacStandIn::run(const std::string& shell, const std::string& script) const {
  std::vector<std::string> arguments{(directory_ / "enter").string()};
  if (shell == "dash") {
    arguments.push_back("/bin/dash");
  } else {
    arguments.insert(arguments.end(), {"/bin/bash", "--posix"});
  }
  arguments.insert(arguments.end(), {"-c", script});
  // execve gets exactly these variables, so nothing from the test's own environment reaches the
  // wrapper.
  const std::vector<std::string> environment{"HOME=" + home().string(),
                                             "PATH=" + (directory_ / "bin").string() + ":/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Unless the parent drops its write end, read never reports the end of the output.
  close(out[1]);
  // Bytes, NULs included.
  std::string output;
  char buffer[65536];
  // Drained before waitpid: a script that prints more than the pipe holds would otherwise block
  // while the parent waits for it.
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return output;
}

std::string MacStandIn::addApp(const std::string& folder, const std::string& name, const std::string& bundleId,
                               const std::string& lastUsed, const std::string& colour) {
  make({"app", folder, name, bundleId, lastUsed, colour});
  const std::string at = folder.starts_with("~/") ? home().string() + "/" + folder.substr(2) : "/" + folder;
  return at + "/" + name + ".app";
}

// Undoes addApp's path mapping: /Applications/Notes.app becomes Applications/Notes.app, and a path
// under home() gets ~/ in place of that prefix and its slash.
void MacStandIn::replaceIcon(const std::string& hostPath, const std::string& colour, std::int64_t mtime, int side) {
  // The script names bundles as addApp's folders do.
  const std::string folderPath =
      hostPath.starts_with(home().string() + "/") ? "~/" + hostPath.substr(home().string().size() + 1)
                                                  : hostPath.substr(1);
  make({"icon", folderPath, colour, std::to_string(mtime), std::to_string(side)});
}

int MacStandIn::sipsConversions() const { return linesIn(home() / "sips.calls"); }

void MacStandIn::failConversion(int number) {
  const auto marker = directory_ / "sips.fail";
  if (number <= 0) {
    std::filesystem::remove(marker);
    return;
  }
  // Opening truncates the file, so a new number replaces the earlier one.
  std::ofstream(marker) << number << "\n";
}

std::string MacStandIn::openedPaths() const {
  std::ifstream in(home() / "open.calls");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void MacStandIn::make(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command{"/bin/bash", VESSA_TESTS_DIR + "/support/mac_stand_in/make_stand_in.sh",
                                   directory_.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  runProgram(command);
}

}  // namespace vessa::test
