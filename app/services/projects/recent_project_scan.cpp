#include "services/projects/recent_project_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/io/file_io.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "core/async/worker_pool.h"
#include "database/projects/codex_thread_rows.h"
#include "domain/agent_cli/profile_root_inference.h"

namespace vessa {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSessionFiles = 300;
// A session header line holds the agent's instructions, rarely more than a
// few hundred KiB; whole files (~/.claude.json, summaries) stay far below.
constexpr std::size_t kMaxHeadBytes = 1u << 20;
constexpr std::size_t kMaxWholeFileBytes = 64u << 20;
// A source stopped by its own budget still hands back what it read; only
// one stuck past it is given up.
constexpr std::chrono::milliseconds kOutsideGrace{250};

std::string homeText(const HostFilePaths& paths) { return paths.home.string(); }

std::optional<std::string> trimmedVariable(const HostFilePaths& paths, std::string_view name) {
  auto value = paths.variable(name);
  if (!value) return std::nullopt;
  return std::string(trimWhiteSpace(*value));
}

bool isDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

struct FoundFile {
  fs::path path;
  std::int64_t modifiedMicros = 0;
  std::string source;
};

std::optional<std::int64_t> modifiedMicros(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000 + info.st_mtim.tv_nsec / 1000;
}

// Regular files below `root`; links, to files or folders, are not followed.
void listFiles(const fs::path& root, WorkBudget budget, const std::function<bool(const fs::path&)>& wanted,
               const std::function<void(const fs::path&, std::int64_t)>& found) {
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (budget.spent()) return;
    std::error_code statusError;
    if (it->symlink_status(statusError).type() != fs::file_type::regular) continue;
    const fs::path& path = it->path();
    if (!wanted(path)) continue;
    if (auto micros = modifiedMicros(path)) found(path, *micros);
  }
}

void newestFirst(std::vector<FoundFile>& files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const FoundFile& x, const FoundFile& y) { return x.modifiedMicros > y.modifiedMicros; });
  if (files.size() > kMaxSessionFiles) files.resize(kMaxSessionFiles);
}

std::vector<std::string> headLines(const fs::path& path, std::size_t count) {
  std::vector<std::string> lines;
  auto head = readFileHead(path, kMaxHeadBytes);
  if (!head) return lines;
  std::string_view rest = *head;
  while (lines.size() < count && !rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.push_back(decodeUtf8Lenient(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> wholeFile(const fs::path& path) {
  auto bytes = readFileHead(path, kMaxWholeFileBytes);
  if (!bytes) return std::nullopt;
  return decodeUtf8Lenient(*bytes);
}

// Line by line without holding the file; a FIFO or device is never opened
// for blocking reads.
void forEachLine(const fs::path& path, WorkBudget budget, const std::function<void(std::string_view)>& line) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
  std::string pending;
  char buffer[64 * 1024];
  while (!budget.spent()) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      line(decodeUtf8Lenient(std::string_view(pending).substr(start, end - start)));
    }
    pending.erase(0, start);
  }
  ::close(fd);
  if (!pending.empty() && !budget.spent()) line(decodeUtf8Lenient(pending));
}

std::vector<RawSessionRecord> scanCodexRollouts(const fs::path& directory, WorkBudget budget) {
  std::vector<RawSessionRecord> records;
  if (!isDirectory(directory)) return records;
  std::vector<FoundFile> files;
  listFiles(
      directory, budget,
      [](const fs::path& path) { return path.filename().string().starts_with("rollout-") && path.string().ends_with(".jsonl"); },
      [&](const fs::path& path, std::int64_t micros) { files.push_back({path, micros, "codex"}); });
  newestFirst(files);
  for (const auto& file : files) {
    if (budget.spent()) break;
    auto lines = headLines(file.path, 1);
    if (lines.empty()) continue;
    if (auto record = parseCodexRolloutSessionMeta(lines.front())) records.push_back(std::move(*record));
  }
  return records;
}

struct PiRoot {
  std::string path;
  // Empty: read from each file's header.
  std::string source;
};

std::vector<RawSessionRecord> scanPiFamily(const std::vector<PiRoot>& roots, const std::optional<std::string>& extra,
                                           WorkBudget budget) {
  std::vector<PiRoot> directories;
  for (const auto& root : roots) directories.push_back({root.path + "/sessions", root.source});
  if (extra && !extra->empty()) directories.push_back({*extra, "pi"});

  std::vector<FoundFile> files;
  std::set<std::string> seen;
  for (const auto& directory : directories) {
    if (budget.spent()) break;
    if (!isDirectory(directory.path)) continue;
    listFiles(
        directory.path, budget, [](const fs::path& path) { return path.string().ends_with(".jsonl"); },
        [&](const fs::path& path, std::int64_t micros) {
          if (seen.insert(path.string()).second) files.push_back({path, micros, directory.source});
        });
  }
  newestFirst(files);
  std::vector<RawSessionRecord> records;
  for (const auto& file : files) {
    if (budget.spent()) break;
    auto lines = headLines(file.path, 2);
    const std::string source = file.source.empty() ? piFamilySource(lines) : file.source;
    if (auto record = parsePiSessionHeaderLines(lines, Instant::fromMicrosecondsSinceEpoch(file.modifiedMicros, true), source)) {
      records.push_back(std::move(*record));
    }
  }
  return records;
}

std::vector<std::string> piRoots(const HostFilePaths& paths, const std::vector<AgentCliProfile>& profiles) {
  return agentConfigRootsForDiscovery(AgentCliKind::pi, profiles, homeText(paths) + "/.pi/agent");
}

std::vector<std::string> ompRoots(const HostFilePaths& paths, const std::vector<AgentCliProfile>& profiles) {
  return agentConfigRootsForDiscovery(AgentCliKind::omp, profiles, homeText(paths) + "/.omp/agent");
}

std::vector<RecentProjectCandidate> finishCandidates(const std::vector<RawSessionRecord>& records, Instant now,
                                                     const std::string& home, const std::set<std::string>& existingPaths) {
  auto candidates = aggregate(records, now);
  std::erase_if(candidates, [&](const RecentProjectCandidate& candidate) {
    return isDeniedPath(candidate.path, home) || !isDirectory(candidate.path);
  });
  return excludeExisting(std::move(candidates), existingPaths);
}

struct RecentSource {
  std::string label;
  std::function<std::vector<RawSessionRecord>(WorkBudget)> read;
};

std::vector<RecentSource> recentSources(const HostFilePaths& paths, const std::vector<AgentCliProfile>& profiles) {
  return {
      {"Claude", [paths](WorkBudget budget) { return scanClaudeSessions(paths, budget); }},
      {"Codex", [paths](WorkBudget budget) { return scanCodexSessions(paths, budget); }},
      {"Grok", [paths](WorkBudget budget) { return scanGrokSessions(paths, budget); }},
      {"Pi", [paths, profiles](WorkBudget budget) { return scanPiSessions(paths, profiles, budget); }},
      {"OMP", [paths, profiles](WorkBudget budget) { return scanOmpSessions(paths, profiles, budget); }},
  };
}

// The worker jobs are made outside the coroutine: a lambda with captures
// built inside a co_await expression is destroyed twice by g++ 12.
Task<std::vector<RawSessionRecord>> readOnWorker(const RecentSource& source, WorkBudget budget) {
  return WorkerPool::shared().run([read = source.read, budget] { return read(budget); });
}

Task<std::vector<AgentCliProfile>> profilesOnWorker(fs::path home) {
  return WorkerPool::shared().run([home = std::move(home)] { return localAgentCliProfiles(home); });
}

Task<std::vector<RecentProjectCandidate>> finishOnWorker(std::vector<RawSessionRecord> records, Instant now, std::string home,
                                                         std::set<std::string> existing) {
  return WorkerPool::shared().run([records = std::move(records), now, home = std::move(home), existing = std::move(existing)] {
    return finishCandidates(records, now, home, existing);
  });
}

}  // namespace

std::vector<AgentCliProfile> localAgentCliProfiles(const fs::path& home) {
  auto text = wholeFile(home / std::string(kAgentProfilesManifestPath));
  if (!text) return {};
  return parseAgentCliProfilesManifest(*text);
}

std::vector<RawSessionRecord> scanClaudeSessions(const HostFilePaths& paths, WorkBudget budget) {
  std::vector<RawSessionRecord> records;
  forEachLine(paths.home / ".claude" / "history.jsonl", budget, [&](std::string_view line) {
    if (auto record = parseClaudeHistoryLine(line)) records.push_back(std::move(*record));
  });
  if (budget.spent()) return records;
  if (auto text = wholeFile(paths.home / ".claude.json")) {
    auto projects = parseClaudeJsonProjects(*text);
    records.insert(records.end(), std::make_move_iterator(projects.begin()), std::make_move_iterator(projects.end()));
  }
  return records;
}

std::vector<RawSessionRecord> scanCodexSessions(const HostFilePaths& paths, WorkBudget budget) {
  auto configured = trimmedVariable(paths, "CODEX_HOME");
  const fs::path codexHome = configured && !configured->empty() ? fs::path(*configured) : paths.home / ".codex";
  if (auto rows = readCodexThreadRows(codexHome / "state_5.sqlite")) {
    std::vector<RawSessionRecord> records;
    for (const auto& row : *rows) {
      if (auto record = codexDatabaseRecord(row)) records.push_back(std::move(*record));
    }
    return records;
  }
  return scanCodexRollouts(codexHome / "sessions", budget);
}

std::vector<RawSessionRecord> scanGrokSessions(const HostFilePaths& paths, WorkBudget budget) {
  auto grokHome = paths.variable("GROK_HOME");
  const fs::path directory = grokHome ? fs::path(*grokHome + "/sessions") : paths.home / ".grok" / "sessions";
  std::vector<RawSessionRecord> records;
  if (!isDirectory(directory)) return records;
  listFiles(
      directory, budget, [](const fs::path& path) { return path.filename() == "summary.json"; },
      [&](const fs::path& path, std::int64_t) {
        if (budget.spent()) return;
        auto text = wholeFile(path);
        if (!text) return;
        if (auto record = parseGrokSummary(*text)) records.push_back(std::move(*record));
      });
  return records;
}

std::vector<RawSessionRecord> scanPiSessions(const HostFilePaths& paths, const std::vector<AgentCliProfile>& profiles,
                                             WorkBudget budget) {
  const auto pi = piRoots(paths, profiles);
  const auto omp = ompRoots(paths, profiles);
  std::vector<PiRoot> roots;
  for (const auto& root : pi) roots.push_back({root, "pi"});
  auto configured = trimmedVariable(paths, "PI_CODING_AGENT_DIR");
  if (configured && !configured->empty()) {
    const bool known = std::find(pi.begin(), pi.end(), *configured) != pi.end() ||
                       std::find(omp.begin(), omp.end(), *configured) != omp.end();
    const std::string ompProfiles = homeText(paths) + "/.omp/profiles/";
    const bool ompProfile = configured->starts_with(ompProfiles) && configured->ends_with("/agent");
    if (!known && !ompProfile) roots.push_back({*configured, ""});
  }
  return scanPiFamily(roots, paths.variable("PI_CODING_AGENT_SESSION_DIR"), budget);
}

std::vector<RawSessionRecord> scanOmpSessions(const HostFilePaths& paths, const std::vector<AgentCliProfile>& profiles,
                                              WorkBudget budget) {
  std::vector<std::string> roots = ompRoots(paths, profiles);
  const fs::path profilesDirectory = paths.home / ".omp" / "profiles";
  if (isDirectory(profilesDirectory)) {
    std::error_code error;
    std::vector<std::string> found;
    for (fs::directory_iterator it(profilesDirectory, error); !error && it != fs::directory_iterator(); it.increment(error)) {
      std::error_code statusError;
      if (it->symlink_status(statusError).type() != fs::file_type::directory) continue;
      found.push_back((it->path() / "agent").string());
    }
    std::sort(found.begin(), found.end());
    for (auto& root : found) {
      if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(std::move(root));
    }
  }
  std::vector<PiRoot> withSource;
  for (const auto& root : roots) withSource.push_back({root, "omp"});
  return scanPiFamily(withSource, std::nullopt, budget);
}

Task<std::vector<RecentProjectCandidate>> scanRecentProjects(std::set<std::string> existingPaths) {
  std::optional<HostFilePaths> paths;
  try {
    paths = resolveHostFilePaths();
  } catch (const HostHomeUnavailableError&) {
    co_return std::vector<RecentProjectCandidate>{};
  }
  co_return co_await scanRecentProjects(std::move(existingPaths), std::move(*paths));
}

Task<std::vector<RecentProjectCandidate>> scanRecentProjects(std::set<std::string> existingPaths, HostFilePaths paths,
                                                             RecentProjectScanBudget limits) {
  if (paths.home.empty()) co_return std::vector<RecentProjectCandidate>{};
  Clock& clock = EventLoop::current().clock();
  const MonoTime started = clock.monotonicNow();
  auto readingProfiles = profilesOnWorker(paths.home);
  const auto profiles = co_await std::move(readingProfiles);

  const auto sources = recentSources(paths, profiles);
  std::vector<RawSessionRecord> records;
  for (std::size_t index = 0; index < sources.size(); ++index) {
    // Claude always runs; a later source only while the scan has time left.
    if (index > 0 && clock.monotonicNow() - started >= limits.whole) break;
    const RecentSource& source = sources[index];
    const auto sourceBudget = WorkBudget::lasting(std::chrono::duration_cast<Duration>(limits.perSource));
    std::optional<std::vector<RawSessionRecord>> found;
    std::string failure;
    try {
      auto reading = readOnWorker(source, sourceBudget);
      found = co_await withTimeout(std::move(reading), std::chrono::duration_cast<Duration>(limits.perSource + kOutsideGrace),
                                   std::string("recent project scan"));
    } catch (const TimeoutError&) {
      // Overran its budget: contributes nothing, and says nothing.
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (!failure.empty()) logLine("Recent project " + source.label + " scan failed: " + failure);
    if (found) records.insert(records.end(), std::make_move_iterator(found->begin()), std::make_move_iterator(found->end()));
  }
  const Instant now = EventLoop::current().clock().now();
  auto finishing = finishOnWorker(std::move(records), now, homeText(paths), std::move(existingPaths));
  co_return co_await std::move(finishing);
}

}  // namespace vessa
