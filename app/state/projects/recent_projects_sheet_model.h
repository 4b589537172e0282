#pragma once

// What the recent projects sheet shows and which folders it imports, apart
// from any widget, so that the view only draws it.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/async/task.h"
#include "domain/projects/recent_project_rules.h"

namespace vessa {

class AppLocalizations;

// The labels of the sources to show: the known agents in a fixed order,
// then any other source as it is, alphabetically.
std::vector<std::string> orderedSources(const std::set<std::string>& sources);

struct RecentProjectRowModel {
  std::string path;
  std::string name;
  std::string age;
  std::vector<std::string> sourceLabels;
  std::string sessions;
  bool selected = false;

  bool operator==(const RecentProjectRowModel&) const = default;
};

class RecentProjectsSheetModel {
 public:
  // None when no candidate is strong or further (tier c is never offered).
  static std::optional<RecentProjectsSheetModel> offering(const std::vector<RecentProjectCandidate>& candidates);

  const std::vector<RecentProjectCandidate>& strong() const { return strong_; }
  const std::vector<RecentProjectCandidate>& further() const { return further_; }
  const std::set<std::string>& selection() const { return selection_; }
  bool expanded() const { return expanded_; }

  void toggle(const std::string& path);
  void toggleExpanded() { expanded_ = !expanded_; }

  // Strong ones, then the shown further ones.
  std::vector<RecentProjectRowModel> strongRows(const AppLocalizations& texts, Instant now) const;
  std::vector<RecentProjectRowModel> furtherRows(const AppLocalizations& texts, Instant now) const;
  // "More found (n)"; none without further candidates.
  std::optional<std::string> moreFoundLabel(const AppLocalizations& texts) const;
  std::string importLabel(const AppLocalizations& texts) const;
  bool canImport() const { return !selection_.empty(); }
  // The selected paths, strong ones first, each list in the scan's order.
  std::vector<std::string> pathsToImport() const;

 private:
  std::vector<RecentProjectCandidate> strong_;
  std::vector<RecentProjectCandidate> further_;
  std::set<std::string> selection_;
  bool expanded_ = false;
};

enum class RecentProjectsSheetOutcome { dismissed, chooseFolder, import };

struct RecentProjectsSheetResult {
  RecentProjectsSheetOutcome outcome = RecentProjectsSheetOutcome::dismissed;
  // The paths to import when the outcome is import.
  std::vector<std::string> paths;
};

// The screen that shows the sheet; it resolves when the sheet closed.
class RecentProjectsSheetSurface {
 public:
  virtual ~RecentProjectsSheetSurface() = default;
  virtual bool mounted() const = 0;
  virtual Task<RecentProjectsSheetResult> showRecentProjectsSheet(RecentProjectsSheetModel model) = 0;
};

}  // namespace vessa
