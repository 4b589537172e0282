/*
 * Turns scan candidates into the state and texts of the import sheet. Offering splits them by tier
 * into two lists that keep the scan's order; after that, toggling changes just the selected paths
 * and the expanded flag. The row methods build fresh rows from this state at each call, and
 * pathsToImport reads the same selection back.
 */
#include "state/projects/recent_projects_sheet_model.h"

#include <algorithm>
#include <array>
#include <utility>

#include "domain/hosts/account_host.h"
#include "domain/projects/project_path_utils.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

// The array's order is the display order. A source that is not listed here appears after these
// under its raw name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kKnownSources{{
    {"claude", "Claude"}, {"codex", "Codex"}, {"grok", "Grok"}, {"pi", "Pi"}, {"omp", "OMP"}}};

std::vector<RecentProjectRowModel> rowsOf(const std::vector<RecentProjectCandidate>& candidates,
                                          const std::set<std::string>& selection, const AppLocalizations& texts,
                                          Instant now) {
  std::vector<RecentProjectRowModel> rows;
  rows.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    std::string name = project_path_utils::projectNameFromPath(candidate.path);
    // A path that yields no folder name is shown whole, so that the row is not left without a
    // title.
    if (name.empty()) name = candidate.path;
    // The values are positional and must follow the field order of RecentProjectRowModel.
    rows.push_back(RecentProjectRowModel{candidate.path, std::move(name),
                                         relativeLastSeen(candidate.lastSeen, now), orderedSources(candidate.sources),
                                         texts.shellRecentProjectsSessions(candidate.sessionCount),
                                         selection.contains(candidate.path)});
  }
  return rows;
}

}  // namespace

// For example, {"claude", "codex", "zed"} gives "Claude", "Codex", "zed".
std::vector<std::string> orderedSources(const std::set<std::string>& sources) {
  std::vector<std::string> labels;
  for (const auto& [source, label] : kKnownSources) {
    if (sources.contains(std::string(source))) labels.emplace_back(label);
  }
  // The set is already in alphabetical (byte) order.
  for (const auto& source : sources) {
    const bool known = std::any_of(kKnownSources.begin(), kKnownSources.end(),
                                   [&](const auto& entry) { return entry.first == source; });
    if (!known) labels.push_back(source);
  }
  return labels;
}

std::optional<RecentProjectsSheetModel> RecentProjectsSheetModel::offering(
    const std::vector<RecentProjectCandidate>& candidates) {
  RecentProjectsSheetModel model;
  for (const auto& candidate : candidates) {
    // Tier a starts out selected, while tier b waits for the user to pick it.
    if (candidate.tier == CandidateTier::a) {
      model.strong_.push_back(candidate);
      model.selection_.insert(candidate.path);
    } else if (candidate.tier == CandidateTier::b) {
      model.further_.push_back(candidate);
    }
  }
  if (model.strong_.empty() && model.further_.empty()) return std::nullopt;
  // Without strong candidates the further ones are all there is to see, so their list starts open.
  model.expanded_ = model.strong_.empty();
  return model;
}

// erase returns the number removed, so 0 means the path was not selected and gets added. Pass the
// path of an offered candidate: importLabel counts the whole selection, but pathsToImport returns
// just what is in the two lists.
void RecentProjectsSheetModel::toggle(const std::string& path) {
  if (!selection_.erase(path)) selection_.insert(path);
}

std::vector<RecentProjectRowModel> RecentProjectsSheetModel::strongRows(const AppLocalizations& texts, Instant now) const {
  return rowsOf(strong_, selection_, texts, now);
}

std::vector<RecentProjectRowModel> RecentProjectsSheetModel::furtherRows(const AppLocalizations& texts, Instant now) const {
  // Collapsing hides the rows but keeps their selection, so importLabel and pathsToImport still
  // include them.
  if (!expanded_) return {};
  return rowsOf(further_, selection_, texts, now);
}

std::optional<std::string> RecentProjectsSheetModel::moreFoundLabel(const AppLocalizations& texts) const {
  if (further_.empty()) return std::nullopt;
  return texts.shellRecentProjectsMoreFound(static_cast<std::int64_t>(further_.size()));
}

std::string RecentProjectsSheetModel::importLabel(const AppLocalizations& texts) const {
  return texts.shellRecentProjectsImport(static_cast<std::int64_t>(selection_.size()));
}

std::vector<std::string> RecentProjectsSheetModel::pathsToImport() const {
  std::vector<std::string> paths;
  for (const auto* list : {&strong_, &further_}) {
    for (const auto& candidate : *list) {
      if (selection_.contains(candidate.path)) paths.push_back(candidate.path);
    }
  }
  return paths;
}

}  // namespace vessa
