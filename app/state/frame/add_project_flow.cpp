#include "state/frame/add_project_flow.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "domain/files/project_folder_choice.h"
#include "domain/projects/project_path_utils.h"
#include "domain/projects/project_rules.h"
#include "l10n/gen/app_localizations.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/project_discovery.h"
#include "state/host_setup/host_home.h"
#include "state/host_setup/setup_assistant.h"
#include "state/hosts/hosts_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/navigation/shell_nav.h"
#include "state/projects/general_project.h"
#include "state/projects/projects_provider.h"
#include "state/projects/recent_projects_import.h"
#include "state/settings/device_preferences.h"

namespace vessa {

std::string normalizeProjectBasePath(std::string_view base) {
  std::string trimmed(trimAsciiSpace(base));
  if (trimmed.empty()) return "~";
  if (trimmed == "/") return trimmed;
  if (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return trimmed;
}

std::string resolveProjectBasePath(const std::optional<std::string>& home, std::string_view configuredBase) {
  const auto base = normalizeProjectBasePath(configuredBase);
  if (base.front() != '~') return base;
  if (!home || home->empty()) return "/";
  if (base == "~") return *home;
  return *home + base.substr(1);
}

AddProjectDialogModel AddProjectDialogModel::choose(const std::string& hostId) const {
  const bool listed =
      std::any_of(hosts.begin(), hosts.end(), [&](const HostConfig& host) { return host.id == hostId; });
  if (!listed) return *this;
  auto chosen = *this;
  chosen.selectedHostId = hostId;
  return chosen;
}

// One start of the flow: the host chosen so far and the projects as they
// were when it began.
struct AddProjectFlow::Run {
  std::string selectedHostId;
  std::vector<ProjectConfig> snapshot;
};

AddProjectFlow::AddProjectFlow(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                               std::shared_ptr<AddProjectSurface> surface)
    : container_(container), texts_(std::move(texts)), surface_(std::move(surface)) {}

void AddProjectFlow::warn(std::string message) const {
  AppSnackBars::showWarning(*container_.read(snackBarSlotProvider), std::move(message));
}

std::vector<ProjectConfig> AddProjectFlow::currentProjectSnapshot(std::vector<ProjectConfig> fallback) const {
  const auto projects = container_.read(projectsProvider);
  if (const auto* stored = projects.valueOrNull()) return *stored;
  const auto discovered = container_.read(discoveryProvider);
  if (const auto* entries = discovered.valueOrNull()) {
    std::vector<ProjectConfig> found;
    for (const auto& entry : *entries) {
      if (entry.project.id != "unsorted") found.push_back(entry.project);
    }
    return found;
  }
  return fallback;
}

std::string AddProjectFlow::hostLabel(const std::string& hostId) const {
  const auto hosts = container_.read(hostsProvider);
  if (const auto* listed = hosts.valueOrNull()) {
    for (const auto& host : *listed) {
      if (host.id == hostId && !host.name.empty()) return host.name;
    }
  }
  return hostId;
}

Task<void> AddProjectFlow::addProject() {
  auto self = shared_from_this();
  const auto hostsValue = container_.read(hostsProvider);
  const auto* listed = hostsValue.valueOrNull();
  const std::vector<HostConfig> hosts = listed ? *listed : std::vector<HostConfig>{};
  if (hosts.empty()) {
    auto& container = container_;
    std::function<void()> showMeHow = [&container] {
      spawn(container.read(shellNavProvider.notifier())->closeProfile(), "leave the profile for the host guide");
    };
    co_await surface_->showNeedHost(std::move(showMeHow));
    co_return;
  }
  auto run = std::make_shared<Run>();
  run->snapshot = currentProjectSnapshot();
  run->selectedHostId = hosts.front().id;

  std::optional<std::string> result;
  if (hosts.size() == 1) {
    auto home = co_await projectPickerHome(run->selectedHostId);
    if (!mounted()) co_return;
    result = co_await pickProjectFolder(std::move(home), run->selectedHostId);
  } else {
    AddProjectDialogModel model{hosts, run->selectedHostId};
    AddProjectDialogHandlers handlers;
    auto& relay = container_;
    handlers.choose = [run, model, &relay](const std::string& hostId) mutable {
      model = model.choose(hostId);
      run->selectedHostId = model.selectedHostId;
      relay.read(relayUsageActivationProvider.notifier())->activate(model.selectedHostId);
      return model;
    };
    std::weak_ptr<AddProjectFlow> weak = self;
    handlers.pick = [weak](std::string hostId) -> Task<std::optional<std::string>> {
      auto flow = weak.lock();
      if (!flow) co_return std::nullopt;
      auto home = co_await flow->projectPickerHome(hostId);
      if (!flow->mounted()) co_return std::nullopt;
      co_return co_await flow->pickProjectFolder(std::move(home), std::move(hostId));
    };
    result = co_await surface_->showDialog(std::move(model), std::move(handlers));
  }
  co_await handleResult(run, std::move(result));
}

Task<void> AddProjectFlow::handleResult(std::shared_ptr<Run> run, std::optional<std::string> result) {
  auto self = shared_from_this();
  if (!result) co_return;
  if (*result == kFindRecentProjectsMarker) {
    if (mounted()) co_await startRecentProjectsImport(true);
    co_return;
  }
  if (*result == kUseGeneralProjectMarker) {
    co_await startInGeneral(run->selectedHostId);
    co_return;
  }
  co_await addFolder(std::move(run), std::move(*result));
}

Task<void> AddProjectFlow::addFolder(std::shared_ptr<Run> run, std::string folder) {
  auto self = shared_from_this();
  const auto path = project_path_utils::projectPathFromInput(folder);
  const auto name = project_path_utils::projectNameFromPath(path);
  if (path.empty() || name.empty()) co_return;
  const auto projects = currentProjectSnapshot(run->snapshot);
  if (project_path_utils::projectPathExists(projects, run->selectedHostId, path)) {
    if (mounted()) warn(std::string(texts_->shellProjectAlreadyAddedChoose()));
    co_return;
  }
  ProjectConfig project{"", name, run->selectedHostId, path, std::nullopt, std::nullopt};
  std::exception_ptr failure;
  try {
    co_await container_.read(projectsNotifierProvider)->upsert(std::move(project));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logFailure("frame", "add project " + path, failure);
}

Task<bool> AddProjectFlow::startInGeneral(std::string hostId) {
  auto self = shared_from_this();
  std::optional<ProjectConfig> general;
  std::string errorText;
  try {
    general = co_await ensureGeneralProject(container_, hostId);
  } catch (const StateError&) {
    errorText = generalProjectErrorText(*texts_, std::current_exception());
  } catch (const std::exception& error) {
    errorText = error.what();
  }
  if (!general) {
    if (mounted()) warn(texts_->shellGeneralProjectCreateFailed(hostLabel(hostId), errorText));
    co_return false;
  }
  if (mounted()) co_await container_.read(shellNavProvider.notifier())->selectProject(general->id);
  co_return true;
}

Task<void> AddProjectFlow::startRecentProjectsImport(bool announceEmpty) {
  if (!mounted()) co_return;
  std::weak_ptr<AddProjectFlow> weak = shared_from_this();
  std::function<void()> addByHand = [weak] {
    auto flow = weak.lock();
    if (flow && flow->mounted()) spawn(flow->addProject(), "add a project by hand");
  };
  co_await runRecentProjectsImport(container_, texts_, announceEmpty, std::move(addByHand), surface_);
}

Task<std::optional<std::string>> AddProjectFlow::projectPickerHome(std::string hostId) {
  auto self = shared_from_this();
  container_.read(relayUsageActivationProvider.notifier())->activate(hostId);
  co_return co_await hostHomeWithin(container_, std::move(hostId), kProjectPickerHomeWait);
}

Task<std::optional<std::string>> AddProjectFlow::pickProjectFolder(std::optional<std::string> home,
                                                                    std::string hostId) {
  auto self = shared_from_this();
  co_return co_await surface_->pickFolder(std::move(hostId), resolveProjectBasePath(home));
}

bool AddProjectFlow::maybeConsumePendingAddProjects() {
  if (pendingConsumed_) return false;
  const auto pending = container_.read(pendingAddProjectsProvider);
  const auto* flag = pending.valueOrNull();
  if (flag == nullptr || !*flag || *container_.read(setupAssistantVisibleProvider)) return false;
  pendingConsumed_ = true;
  return true;
}

namespace {

// The General project's id once the list holds it: the list may still be
// loading, or not yet show a project written just before the flag.
Task<std::optional<std::string>> generalProjectIdWithin(ProviderContainer& container, Duration limit) {
  const auto generalIn = [](const AsyncValue<std::vector<ProjectConfig>>& value) -> std::optional<std::string> {
    if (const auto* listed = value.valueOrNull()) {
      for (const auto& project : *listed) {
        if (project_rules::isGeneralProjectPath(project.path)) return project.id;
      }
    }
    return std::nullopt;
  };
  if (auto id = generalIn(container.read(projectsProvider))) co_return id;
  Completer<std::string> found;
  const ProviderSubscription listening =
      container.listen(projectsProvider, [found, generalIn](const auto&, const auto& next) {
        if (auto id = generalIn(next)) found.tryComplete(*id);
      });
  try {
    co_return co_await withTimeout(found.future(), limit, "the General project");
  } catch (const TimeoutError&) {
    co_return std::nullopt;
  }
}

}  // namespace

Task<void> AddProjectFlow::consumePendingAddProjects() {
  auto self = shared_from_this();
  co_await container_.read(devicePreferencesProvider.notifier())->setPendingAddProjects();
  if (!mounted()) co_return;
  const auto general = co_await generalProjectIdWithin(container_, kGeneralProjectWait);
  if (!general || !mounted()) co_return;
  co_await container_.read(shellNavProvider.notifier())->selectProject(*general);
}

}  // namespace vessa
