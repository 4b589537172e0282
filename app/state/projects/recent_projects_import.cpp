/*
 * Takes the user from a scan for project folders to stored projects. The run picks the host the
 * projects belong to, gathers the paths that host already has, awaits the scan and hands its
 * candidates to the sheet, then stores what was chosen through the projects notifier. Hosts and
 * projects are read from the container when they are needed. The surface can go away during an
 * await, so it is asked again before anything is shown; the container is held by reference and
 * must outlive the tasks.
 */
#include "state/projects/recent_projects_import.h"

#include <exception>
#include <set>

#include "core/base/log.h"
#include "domain/hosts/host_config.h"
#include "domain/projects/project_config.h"
#include "domain/projects/project_path_utils.h"
#include "l10n/gen/app_localizations.h"
#include "state/hosts/hosts_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/projects/projects_provider.h"
#include "state/projects/recent_project_scanner_provider.h"
#include "state/projects/recent_projects_sheet_model.h"

namespace vessa {

namespace {

// Gives an empty list while the provider has no value, in which case no path counts as a project
// already.
std::vector<ProjectConfig> storedProjects(ProviderContainer& container) {
  const auto projects = container.read(projectsProvider);
  if (const auto* stored = projects.valueOrNull()) return *stored;
  return {};
}

std::vector<HostConfig> knownHosts(ProviderContainer& container) {
  const auto hosts = container.read(hostsProvider);
  if (const auto* listed = hosts.valueOrNull()) return *listed;
  return {};
}

// A missing installation id does not end the import: the error is logged and localProjectHostId
// goes on without that step.
Task<std::optional<std::string>> installationIdOrNone(ProviderContainer& container) {
  std::optional<std::string> id;
  try {
    id = co_await container.read(installationIdProvider.future());
  } catch (const std::exception& error) {
    logLine(std::string("recent projects: no installation id: ") + error.what());
  }
  co_return id;
}

}  // namespace

// "local" wins wherever it stands in the list, hence its own loop first. For hosts [a, b] and
// installation id b the answer is b; with id c, or without one, it is a.
std::optional<std::string> localProjectHostId(const std::vector<HostConfig>& hosts,
                                              const std::optional<std::string>& installationId) {
  if (hosts.empty()) return std::nullopt;
  for (const auto& host : hosts) {
    if (host.id == "local") return host.id;
  }
  if (installationId) {
    for (const auto& host : hosts) {
      if (host.id == *installationId) return host.id;
    }
  }
  return hosts.front().id;
}

Task<void> runRecentProjectsImport(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                   bool announceEmpty, std::function<void()> addByHand,
                                   std::shared_ptr<RecentProjectsSheetSurface> surface) {
  // Capturing by reference holds because this is called only inside the coroutine, whose frame
  // keeps the parameters. An empty addByHand is skipped.
  const auto fallback = [&] {
    if (surface->mounted() && addByHand) addByHand();
  };
  const auto hosts = knownHosts(container);
  std::optional<std::string> installationId;
  // Without hosts the id could not change the answer, so the wait is spared.
  if (!hosts.empty()) installationId = co_await installationIdOrNone(container);
  const auto hostId = localProjectHostId(hosts, installationId);
  if (!hostId) {
    fallback();
    co_return;
  }
  std::set<std::string> existing;
  for (const auto& project : storedProjects(container)) {
    // Stored paths go through the same conversion as the imported ones, so that both are compared
    // in one form.
    if (project.hostId == *hostId) existing.insert(project_path_utils::projectPathFromInput(project.path));
  }
  std::vector<RecentProjectCandidate> candidates;
  // A failed scan leaves the list empty and goes on like one that found nothing.
  try {
    const auto scanner = container.read(recentProjectScannerProvider);
    candidates = co_await (*scanner)(std::move(existing));
  } catch (const std::exception& error) {
    logLine(std::string("recent projects: scan failed: ") + error.what());
  }
  if (!surface->mounted()) co_return;
  auto model = RecentProjectsSheetModel::offering(candidates);
  if (!model) {
    // Only weak folders count as none found too, but are not announced.
    if (candidates.empty() && announceEmpty) {
      AppSnackBars::showInfo(*container.read(snackBarSlotProvider), std::string(texts->shellRecentProjectsNoneFound()));
    }
    fallback();
    co_return;
  }
  auto result = co_await surface->showRecentProjectsSheet(std::move(*model));
  if (!surface->mounted()) co_return;
  // A dismissed sheet, or an import without paths, ends the run with nothing stored.
  if (result.outcome == RecentProjectsSheetOutcome::chooseFolder) {
    fallback();
  } else if (result.outcome == RecentProjectsSheetOutcome::import && !result.paths.empty()) {
    co_await importRecentProjects(container, texts, surface, *hostId, std::move(result.paths));
  }
}

Task<void> importRecentProjects(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                std::shared_ptr<RecentProjectsSheetSurface> surface, std::string hostId,
                                std::vector<std::string> paths) {
  int added = 0;
  int failed = 0;
  for (const auto& raw : paths) {
    const std::string path = project_path_utils::projectPathFromInput(raw);
    const std::string name = project_path_utils::projectNameFromPath(path);
    if (path.empty() || name.empty()) continue;
    // The list is read afresh for each path, so that projects stored meanwhile count. A skipped
    // path enters neither total.
    if (project_path_utils::projectPathExists(storedProjects(container), hostId, path)) continue;
    bool stored = false;
    ProjectConfig project;
    project.name = name;
    project.hostId = hostId;
    project.path = path;
    try {
      co_await container.read(projectsNotifierProvider)->upsert(std::move(project));
      stored = true;
    } catch (const std::exception& error) {
      // The folder name is the user's; the log says only what failed.
      logLine(std::string("recent projects: a project could not be added: ") + error.what());
    }
    stored ? ++added : ++failed;
  }
  if (!surface->mounted()) co_return;
  auto& bars = *container.read(snackBarSlotProvider);
  // At most one bar appears: with 3 added and 1 failed, the error bar gets the 1 and the success
  // bar is left out.
  if (failed > 0) {
    AppSnackBars::showError(bars, texts->shellRecentProjectsImportFailed(failed));
  } else if (added > 0) {
    AppSnackBars::showSuccess(bars, texts->shellRecentProjectsAdded(added));
  }
}

const NotifierProvider<RecentProjectsImportRequest> recentProjectsImportRequestProvider(
    "recentProjectsImportRequest");

}  // namespace vessa
