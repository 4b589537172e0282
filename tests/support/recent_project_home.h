#pragma once

// A HOME of this computer as the agent CLIs leave it: Claude's history and
// project list, Codex rollouts and its thread database (built by the sqlite3
// shell), Grok summaries and Pi or OMP session files, each with a chosen
// modification time. Plain std, for tests and benchmarks.

#include <filesystem>
#include <string>

namespace vessa::test {

// A private folder for project folders, removed at the end. Under /var/tmp:
// the scan never offers anything below /tmp, where TempDir lives.
class ProjectsFolder {
 public:
  ProjectsFolder();
  ~ProjectsFolder();
  ProjectsFolder(const ProjectsFolder&) = delete;
  ProjectsFolder& operator=(const ProjectsFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `home`/`relative`, making folders, with the mtime given.
void writeHomeFile(const std::filesystem::path& home, const std::string& relative, const std::string& content,
                   long long mtimeSeconds);
// Runs `sql` on the database file, creating it; throws when sqlite3 fails.
void runSqlite(const std::filesystem::path& file, const std::string& sql);
// A named pipe at `home`/`relative` that nobody writes: opening it to read blocks.
void makeFifo(const std::filesystem::path& home, const std::string& relative);

std::string iso8601Utc(long long seconds);
std::string claudeHistoryLine(const std::string& project, const std::string& sessionId, long long milliseconds);
std::string codexRolloutHead(const std::string& id, const std::string& cwd, long long seconds,
                             const std::string& originator = "codex_cli_rs");
std::string piSessionHead(const std::string& id, const std::string& cwd, long long seconds, bool titled = false);
std::string grokSummary(const std::string& id, const std::string& cwd, long long seconds);

// Codex rollouts named rollout-<n>.jsonl under `home`/.codex/sessions/2026/,
// each for its own folder `projects`/codex-<n>, the n-th one n seconds older
// than `newestSeconds`.
void writeCodexRollouts(const std::filesystem::path& home, const std::filesystem::path& projects, int count,
                        long long newestSeconds);

}  // namespace vessa::test
