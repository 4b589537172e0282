/*
 * Fills a temporary home with session logs, summaries and databases in the layouts of several
 * coding agents, for tests that look for recent projects. The text builders only return strings;
 * writeHomeFile puts such text on disk with a chosen modification time, and writeCodexRollouts
 * combines the two.
 */
#include "support/recent_project_home.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vessa::test {

namespace fs = std::filesystem;

ProjectsFolder::ProjectsFolder() {
  std::string pattern = "/var/tmp/vessa-projects-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp replaces the X characters in place, so the pattern holds the real path only after the
  // call.
  path_ = pattern;
}

ProjectsFolder::~ProjectsFolder() {
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void writeHomeFile(const fs::path& home, const std::string& relative, const std::string& content, long long mtimeSeconds) {
  const fs::path file = home / relative;
  fs::create_directories(file.parent_path());
  {
    // The inner block closes the stream before the times are set; a later flush would move the
    // modification time to now.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
  }
  const struct timeval times[2] = {{static_cast<time_t>(mtimeSeconds), 0}, {static_cast<time_t>(mtimeSeconds), 0}};
  ::utimes(file.c_str(), times);
}

// Feeds the SQL to the sqlite3 program's standard input. With -bail it stops at the first error
// and exits non-zero, which ends up as an exception here.
void runSqlite(const fs::path& file, const std::string& sql) {
  fs::create_directories(file.parent_path());
  int input[2];
  if (::pipe(input) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  // The child closes its own copy of the write end too, or it would never see the end of its
  // input.
  if (child == 0) {
    ::dup2(input[0], 0);
    ::close(input[0]);
    ::close(input[1]);
    ::execlp("sqlite3", "sqlite3", "-bail", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  std::size_t written = 0;
  // A pipe may take only part of the text at once, so each write carries on after the bytes
  // already taken.
  while (written < sql.size()) {
    const ssize_t n = ::write(input[1], sql.data() + written, sql.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(input[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Also catches a child ended by a signal, and the 127 it exits with when sqlite3 cannot be run.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sqlite3 failed on " + file.string());
}

// Opening a FIFO to read normally blocks until a writer comes, unlike a regular file. A path that
// already exists makes this throw.
void makeFifo(const fs::path& home, const std::string& relative) {
  const fs::path file = home / relative;
  fs::create_directories(file.parent_path());
  if (::mkfifo(file.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed on " + file.string());
}

// 0 gives "1970-01-01T00:00:00Z".
std::string iso8601Utc(long long seconds) {
  const time_t at = static_cast<time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&at, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Values go in unescaped, here and in the builders below, so they must hold no quotes or
// backslashes.
std::string claudeHistoryLine(const std::string& project, const std::string& sessionId, long long milliseconds) {
  return R"({"display":"fix it","project":")" + project + R"(","sessionId":")" + sessionId +
         R"(","timestamp":)" + std::to_string(milliseconds) + "}\n";
}

// The 2000 filler characters make the first line longer than 2000 bytes, with cwd ahead of them.
std::string codexRolloutHead(const std::string& id, const std::string& cwd, long long seconds, const std::string& originator) {
  return R"({"timestamp":")" + iso8601Utc(seconds) + R"(","type":"session_meta","payload":{"id":")" + id +
         R"(","timestamp":")" + iso8601Utc(seconds) + R"(","cwd":")" + cwd + R"(","originator":")" + originator +
         R"(","cli_version":"0.50.0","instructions":")" + std::string(2000, 'x') + "\"}}\n" +
         R"({"type":"response_item","payload":{"type":"message","role":"user","content":[]}})" "\n";
}

// When titled, the session record is the second line instead of the first.
std::string piSessionHead(const std::string& id, const std::string& cwd, long long seconds, bool titled) {
  std::string head = titled ? R"({"type":"title","title":"A task"})" "\n" : "";
  return head + R"({"type":"session","version":3,"id":")" + id + R"(","timestamp":")" + iso8601Utc(seconds) +
         R"(","cwd":")" + cwd + "\"}\n" + R"({"type":"message","message":{"role":"user","content":"go"}})" "\n";
}

std::string grokSummary(const std::string& id, const std::string& cwd, long long seconds) {
  return R"({"info":{"id":")" + id + R"(","cwd":")" + cwd + R"("},"generated_title":"Work","last_active_at":")" +
         iso8601Utc(seconds) + "\"}";
}

// Each rollout is one second older than the one before, in its text and its file time alike: a
// count of 3 from 100 gives 100, 99 and 98. The project folders are really created.
void writeCodexRollouts(const fs::path& home, const fs::path& projects, int count, long long newestSeconds) {
  for (int n = 0; n < count; ++n) {
    const std::string cwd = (projects / ("codex-" + std::to_string(n))).string();
    fs::create_directories(cwd);
    writeHomeFile(home, ".codex/sessions/2026/rollout-" + std::to_string(n) + ".jsonl",
                  codexRolloutHead("thread-" + std::to_string(n), cwd, newestSeconds - n), newestSeconds - n);
  }
}

}  // namespace vessa::test
