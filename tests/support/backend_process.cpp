/*
 * Runs the backend program as a child process and lets tests steer it. startBackendChild forks and
 * execs it, then polls a ready file in the data directory for the two URLs and the key;
 * BackendProcess adds a temporary directory and keeps what a second start needs. Speech scripts go
 * to the child over HTTP, while mailed codes are read straight from its outbox file.
 * stopBackendChild sets the pid to -1, so stopping twice does nothing the second time.
 */
#include "support/backend_process.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libsoup/soup.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace vessa::test {

BackendChild startBackendChild(const std::string& binary, const std::string& dataDir,
                               const std::vector<std::string>& args, std::vector<std::string> environment) {
  BackendChild child;
  const std::string readyFile = dataDir + "/ready";
  // A restart reuses the data directory, so a ready file left by the previous run would be taken
  // for the new child's.
  std::filesystem::remove(readyFile);
  std::vector<std::string> command = {binary, "--port", "0", "--data-dir", dataDir, "--ready-file", readyFile,
                                      "--test-mode"};
  command.insert(command.end(), args.begin(), args.end());
  // The first entry of a name wins: the given ones go before this process's.
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  // Pointers are taken once both vectors are complete, since a later insertion could move the
  // strings.
  std::vector<char*> argv;
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();
  child.pid = ::fork();
  if (child.pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl. If it died before that, the
    // child already has another parent and must leave by itself.
    if (::getppid() != parent) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (child.pid < 0) {
    ADD_FAILURE() << "cannot start " << binary;
    child.pid = -1;
    return child;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(readyFile);
    // A missing file or one with fewer than three lines means not ready yet; the next round reads
    // it again from the top.
    if (in && std::getline(in, child.url) && std::getline(in, child.proxyUrl) &&
        std::getline(in, child.publishableKey)) {
      return child;
    }
    if (::waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
      // waitpid has reaped the child, so its number may be reused and must not be signalled later.
      child.pid = -1;
      ADD_FAILURE() << "the backend exited at start";
      return child;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the backend did not get ready";
  return child;
}

void stopBackendChild(BackendChild& child) {
  // kill with 0 or -1 would signal many processes instead of one child.
  if (child.pid <= 0) return;
  ::kill(child.pid, SIGTERM);
  ::waitpid(child.pid, nullptr, 0);
  child.pid = -1;
}

BackendProcess::BackendProcess(std::string binary, std::vector<std::string> environment)
    : environment_(std::move(environment)) {
  char pattern[] = "/tmp/vessa-backend-process-XXXXXX";
  dataDir_ = ::mkdtemp(pattern);
  binary_ = std::move(binary);
  child_ = startBackendChild(binary_, dataDir_, {"--proxy-port", "0"}, environment_);
}

namespace {

// Takes what lies between the last colon and the next slash, or the end. In host:8080/sb the colon
// is at 4 and the slash at 9, so 9 - 4 - 1 = 4 characters give 8080.
std::string portOf(const std::string& url) {
  const auto colon = url.rfind(':');
  const auto slash = url.find('/', colon);
  return url.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
}

}  // namespace

void BackendProcess::restart() {
  const std::string port = portOf(child_.url);
  const std::string proxyPort = portOf(child_.proxyUrl);
  stop();
  // Later flags win over the free port the child would otherwise pick.
  child_ = startBackendChild(binary_, dataDir_, {"--proxy-port", proxyPort, "--port", port}, environment_);
}

void BackendProcess::stop() { stopBackendChild(child_); }

void BackendProcess::scriptSpeech(const std::vector<std::string>& partials, const std::string& transcript) const {
  nlohmann::json script = {{"partials", partials}, {"transcript", transcript}};
  const std::string body = script.dump();
  SoupSession* session = soup_session_new();
  SoupMessage* message = soup_message_new("PUT", (url() + "/_test/speech_script").c_str());
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(message, "application/json", bytes);
  GError* error = nullptr;
  GBytes* answer = soup_session_send_and_read(session, message, nullptr, &error);
  EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
  EXPECT_EQ(soup_message_get_status(message), 204u) << "the speech script was refused";
  if (error != nullptr) g_error_free(error);
  if (answer != nullptr) g_bytes_unref(answer);
  g_bytes_unref(bytes);
  g_object_unref(message);
  g_object_unref(session);
}

std::string BackendProcess::lastCode(const std::string& email) const {
  std::ifstream outbox(std::filesystem::path(dataDir_) / "outbox.txt");
  std::string line;
  std::string code;
  bool mine = false;
  // A "To: " line decides whether the lines after it count, and a "--- " line ends that. In a
  // counted line the text after the last colon and blank must be six digits, as in "Code: 123456".
  // Later matches overwrite code, so the last one in the file wins.
  while (std::getline(outbox, line)) {
    if (line.starts_with("--- ")) {
      mine = false;
    } else if (line.starts_with("To: ")) {
      mine = line.substr(4) == email;
    } else if (const auto colon = line.rfind(": "); mine && colon != std::string::npos) {
      const std::string candidate = line.substr(colon + 2);
      if (candidate.size() == 6 && std::all_of(candidate.begin(), candidate.end(), ::isdigit)) code = candidate;
    }
  }
  return code;
}

BackendProcess::~BackendProcess() {
  // The child must be gone before its directory is deleted, or it could still write there. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  stopBackendChild(child_);
  std::error_code ignored;
  std::filesystem::remove_all(dataDir_, ignored);
}

}  // namespace vessa::test
