/*
 * Orders projects, ranks new pins, finds names used on several hosts and decides which project
 * holds a directory. Sorting first reduces each item to a SortKey, so the comparators don't
 * rebuild names or slots on every comparison. For ownership, hostProjectPaths collects one host's
 * paths, nestedProjectPaths keeps those inside a project, and projectOwnsPath uses that list to
 * leave out directories a nested project holds. Nothing is kept between calls.
 */
#include "domain/projects/project_rules.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "domain/projects/project_path_utils.h"

namespace vessa::project_rules {
namespace {

constexpr std::int64_t kActivitySlotMilliseconds = 300000;

// Start of the activity's slot in milliseconds: 1,000,000 and 1,199,999 both give 3 * 300,000 =
// 900,000, so such projects tie and the name decides. No activity gives 0 and sorts behind any
// slot after the epoch's.
std::int64_t activityKey(const std::optional<Instant>& lastActivity) {
  if (!lastActivity) return 0;
  const std::int64_t micros = lastActivity->microsecondsSinceEpoch();
  std::int64_t millis = micros / 1000;
  if (micros % 1000 != 0 && micros < 0) --millis;  // towards minus infinity
  return millis / kActivitySlotMilliseconds * kActivitySlotMilliseconds;
}

// A NaN rank is still a rank: it pins, so the order stays a strict weak one.
bool isPinned(const ProjectListItem& item) { return item.config.pinRank.has_value(); }

// `item` points into the vector sortProjects holds, which must not grow or move while keys exist.
struct SortKey {
  bool pinned = false;
  bool general = false;
  bool local = false;
  std::int64_t activity = 0;
  std::u16string lowerName;
  const ProjectListItem* item = nullptr;
};

bool byActivityThenName(const SortKey& a, const SortKey& b) {
  if (a.activity != b.activity) return a.activity > b.activity;
  return a.lowerName < b.lowerName;
}

// Both comparators answer false for equal keys, as std::sort requires. Only the presence of a pin
// rank counts here; its value isn't read.
bool before(const SortKey& a, const SortKey& b) {
  if (a.pinned != b.pinned) return a.pinned;
  if (!a.pinned) return byActivityThenName(a, b);
  // Exactly one of the two is General; `a` goes first when that one is `b`.
  if (a.general != b.general) return b.general;
  if (a.general) {
    if (a.local != b.local) return a.local;
    return a.item->config.hostId < b.item->config.hostId;
  }
  return byActivityThenName(a, b);
}

}  // namespace

std::vector<ProjectListItem> sortProjects(std::vector<ProjectListItem> items) {
  std::vector<SortKey> keys;
  keys.reserve(items.size());
  for (const auto& item : items) {
    keys.push_back({isPinned(item), isGeneralProjectPath(item.config.path), item.config.hostId == "local",
                    activityKey(item.lastActivity), toUtf16(lowerCaseText(item.config.name)), &item});
  }
  std::sort(keys.begin(), keys.end(), before);
  std::vector<ProjectListItem> sorted;
  sorted.reserve(items.size());
  for (const auto& key : keys) sorted.push_back(*key.item);
  return sorted;
}

// Needs the order sortProjects gives: with the pinned items in front, the index is also their
// number.
int firstUnpinnedIndex(std::span<const ProjectListItem> sorted) {
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (!isPinned(sorted[i])) return static_cast<int>(i);
  }
  return -1;
}

// Ranks 1000 and 500 give 250. Zero, negative and NaN ranks are passed over, as halving them could
// not give a smaller positive rank.
double nextPinRank(std::span<const double> ranks) {
  std::optional<double> smallest;
  for (double rank : ranks) {
    if (!(rank > 0)) continue;  // also drops NaN
    if (!smallest || rank < *smallest) smallest = rank;
  }
  return smallest ? *smallest / 2 : 1000;
}

double nextPinRank(std::span<const ProjectConfig> projects) {
  std::vector<double> ranks;
  for (const auto& project : projects) {
    if (project.pinRank) ranks.push_back(*project.pinRank);
  }
  return nextPinRank(ranks);
}

// Two passes, since a project can't know whether a later one shares its name. "API" on one host
// and " api " on another are both reported; the same name twice on one host is not, because the
// set holds that host once.
std::set<std::string> projectIdsWithNameSharedAcrossHosts(std::span<const ProjectConfig> projects,
                                                          const std::optional<std::string>& installationId) {
  std::map<std::string, std::set<std::string>> hostsByName;
  std::vector<std::pair<std::string, const ProjectConfig*>> named;
  for (const auto& project : projects) {
    std::string name = lowerCaseText(trimWhiteSpace(project.name));
    if (name.empty()) continue;
    const bool local = installationId && project.hostId == *installationId;
    hostsByName[name].insert(local ? std::string("local") : project.hostId);
    // The name is moved only after the map has used it.
    named.emplace_back(std::move(name), &project);
  }
  std::set<std::string> ids;
  for (const auto& [name, project] : named) {
    if (hostsByName[name].size() > 1) ids.insert(project->id);
  }
  return ids;
}

bool isGeneralProjectPath(std::string_view path) {
  const std::string normalised = project_path_utils::projectPathFromInput(path);
  const std::string_view text = normalised;
  // The leading slash makes the first folder match as a whole segment:
  // "/home/u/MyVessaLink/General" is no match.
  return text.ends_with("/VessaLink/General") || text.ends_with("/.vessalink/general");
}

bool pathIsWithin(std::string_view path, std::string_view root) {
  if (path == root) return true;
  // The general test below would look for a second slash after "/", so this root needs its own
  // case.
  if (root == "/") return path.starts_with('/');
  // The slash after the prefix keeps "/a/bc" out of "/a/b"; the size test keeps that index in
  // range.
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

bool projectOwnsPath(std::string_view cwd, std::string_view projectPath, std::span<const std::string> nested) {
  if (!pathIsWithin(cwd, projectPath)) return false;
  return std::none_of(nested.begin(), nested.end(), [cwd](const std::string& n) { return pathIsWithin(cwd, n); });
}

std::vector<std::string> nestedProjectPaths(std::string_view hostId, std::span<const ProjectConfig> projects,
                                            std::string_view path) {
  return nestedProjectPaths(hostProjectPaths(hostId, projects), path);
}

std::vector<std::string> nestedProjectPaths(std::span<const std::string> projectPaths, std::string_view path) {
  std::set<std::string> paths;
  for (const std::string& other : projectPaths) {
    // The project's own path must stay out: in the nested list it would make projectOwnsPath
    // refuse every directory.
    if (other != path && pathIsWithin(other, path)) paths.insert(other);
  }
  return {paths.begin(), paths.end()};
}

std::vector<std::string> hostProjectPaths(std::string_view hostId, std::span<const ProjectConfig> projects) {
  std::set<std::string> paths;
  for (const auto& project : projects) {
    if (project.hostId == hostId) paths.insert(project.path);
  }
  return {paths.begin(), paths.end()};
}

}  // namespace vessa::project_rules
