#include "state/frame/frame_docks.h"

#include <algorithm>
#include <utility>

#include "core/base/log.h"
#include "state/browser/browser_dock.h"
#include "state/browser/web_landing.h"
#include "state/discovery/project_discovery.h"
#include "state/hosts/hosts_provider.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/shell_nav.h"
#include "state/projects/projects_provider.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

std::optional<ProjectConfig> discovered(ProviderContainer& container, const std::string& projectId) {
  const auto entries = container.read(discoveryProvider);
  if (const auto* list = entries.valueOrNull()) {
    for (const auto& entry : *list) {
      if (entry.project.id == projectId) return entry.project;
    }
  }
  return std::nullopt;
}

std::optional<ProjectConfig> listed(ProviderContainer& container, const std::string& projectId) {
  const auto projects = container.read(projectsProvider);
  if (const auto* list = projects.valueOrNull()) {
    for (const auto& project : *list) {
      if (project.id == projectId) return project;
    }
  }
  return std::nullopt;
}

void logFailedWrite(Future<void> written, const char* what) {
  written.onCompleteWith([what](const Future<void>& done) {
    if (done.hasError()) logFailure("docks", what, done.error());
  });
}

}  // namespace

FilePinContext filePinContextFor(const std::string& projectId, const std::optional<std::string>& navProjectId,
                                 const std::optional<std::string>& sessionKind,
                                 const std::optional<std::string>& sessionId) {
  FilePinContext context;
  context.projectId = projectId;
  if (navProjectId == projectId && sessionKind && *sessionKind != "new" && sessionId && !sessionId->empty()) {
    context.sessionKind = sessionKind;
    context.sessionId = sessionId;
  }
  return context;
}

FrameDocks::FrameDocks(ProviderContainer& container, std::function<std::optional<std::string>()> focusHost)
    : container_(container),
      focusHost_(std::move(focusHost)),
      presentationSync_(container, [this](const std::string&) { return leavingProject_; }) {
  // A new selected session sends a stacked file dock out of its way.
  using Selection = std::pair<std::optional<std::string>, std::optional<std::string>>;
  watches_.push_back(container_.listen(
      navFinalProvider.select([](const auto& nav) { return Selection{nav->selectedSessionId, nav->selectedSessionKind}; }),
      std::function<void(const std::optional<Selection>&, const Selection&)>(
          [this](const std::optional<Selection>& previous, const Selection& next) {
            if (!previous || *previous == next) return;
            const auto* presented = container_.read(fileDockProvider)->presentedInstance();
            if (presented != nullptr && presented->geometry == FileDockGeometry::stack) {
              container_.read(fileDockProvider.notifier())->parkPresented();
            }
          })));
  // Docks of a host that left the list have nothing to show any more.
  watches_.push_back(container_.listen(hostsProvider, [this](const auto& previous, const auto& next) {
    if (!previous) return;
    const auto* before = previous->valueOrNull();
    const auto* after = next.valueOrNull();
    if (before == nullptr || after == nullptr) return;
    for (const auto& host : *before) {
      const bool kept = std::any_of(after->begin(), after->end(), [&](const auto& each) { return each.id == host.id; });
      if (kept) continue;
      logFailedWrite(container_.read(fileDockProvider.notifier())->closeForHost(host.id), "close a host's docks");
    }
  }));
  using Presentation = std::pair<bool, bool>;
  watches_.push_back(container_.listen(
      devicePreferencesProvider.select(
          [](const auto& prefs) { return Presentation{prefs->webBrowserFullscreen, prefs->webBrowserOpen}; }),
      std::function<void(const std::optional<Presentation>&, const Presentation&)>(
          [this](const auto&, const auto&) { checkBrowserRestore(); }),
      true));
  watches_.push_back(container_.listen(effectiveWebLandingProvider, [](const auto&, const auto&) {}));
}

FrameDocks::~FrameDocks() = default;

void FrameDocks::follow(const std::optional<std::string>& activeProjectId, bool hasEntry) {
  hasEntry_ = activeProjectId.has_value() && hasEntry;
  if (activeProjectId != activeProjectId_) {
    activeProjectId_ = activeProjectId;
    watchProject(activeProjectId);
  }
  checkReconcile();
}

void FrameDocks::watchProject(const std::optional<std::string>& projectId) {
  projectWatches_.clear();
  if (!projectId) return;
  auto changed = [this](const auto&, const auto&) { checkReconcile(); };
  projectWatches_.push_back(container_.listen(fileBrowserNavStateProvider(*projectId), changed));
  projectWatches_.push_back(container_.listen(localFileBrowserPresentationProvider(*projectId), changed));
  // At start the stored browser may be known before its project is found.
  projectWatches_.push_back(container_.listen(discoveryProvider, changed));
}

void FrameDocks::checkReconcile() {
  FileBrowserReconcileInputs inputs;
  inputs.projectId = activeProjectId_;
  inputs.hasEntry = hasEntry_;
  if (activeProjectId_) {
    inputs.navigation = *container_.read(fileBrowserNavStateProvider(*activeProjectId_));
    inputs.presentation = *container_.read(localFileBrowserPresentationProvider(*activeProjectId_));
    inputs.projectFound = discovered(container_, *activeProjectId_).has_value();
  }
  if (reconciledInputs_ == inputs) return;
  reconciledInputs_ = inputs;
  // After the frame that changed it, as the view that reacts is built.
  reconcileSoon_ = Timer::oneShot(Duration::zero(), [this, weak = weak_.weakRef(), inputs] {
    if (!weak) return;
    reconcileFileBrowser(inputs.projectId, inputs.navigation, inputs.presentation);
  });
}

FilePinContext FrameDocks::pinContextFor(const std::string& projectId) {
  const auto nav = container_.read(navFinalProvider);
  return filePinContextFor(projectId, nav->activeProjectId, nav->selectedSessionKind, nav->selectedSessionId);
}

void FrameDocks::reconcileFileBrowser(const std::optional<std::string>& projectId,
                                      const std::optional<FileBrowserNavState>& navigation,
                                      const FileBrowserPresentation& presentation) {
  std::optional<ProjectConfig> project;
  if (projectId) project = discovered(container_, *projectId);
  const std::optional<std::string> hostId = project ? std::optional(project->hostId) : std::nullopt;
  auto dock = container_.read(fileDockProvider.notifier());
  const bool projectChanged = fileBrowserReconciled_ && projectId != fileBrowserProjectId_;
  if (projectChanged) {
    leavingProject_ = true;
    dock->parkPresented();
    leavingProject_ = false;
  }
  if (fileBrowserReconciled_ && fileBrowserHostId_ && hostId && *hostId != *fileBrowserHostId_) {
    // Its docks go on their own, each after its editor saved.
    logFailedWrite(dock->closeForHost(*fileBrowserHostId_), "close a host's docks");
  }
  // Until the project's browser is shown, its stored presentation may still
  // be on its way.
  if (projectChanged || !fileBrowserReconciled_) returnPending_ = true;
  fileBrowserProjectId_ = projectId;
  if (hostId) fileBrowserHostId_ = hostId;
  fileBrowserReconciled_ = true;

  if (!projectId || !presentation.open) return;
  const RootOrigin origin{*projectId};
  const auto* existing = container_.read(fileDockProvider)->find(origin);
  if (existing != nullptr && existing->phase == FileDockPhase::presented) {
    returnPending_ = false;
    return;
  }
  // A parked browser comes back only with its project: a later change of
  // what it shows must not undo the user's parking it.
  if (existing != nullptr && !returnPending_) return;
  if (existing == nullptr && (!project || project->hostId.empty() || project->path.empty())) return;
  returnPending_ = false;
  FileDockRequest request;
  request.geometry = presentation.geometry;
  if (project) {
    request.hostId = project->hostId;
    request.rootPath = project->path;
  }
  request.pinContext = pinContextFor(*projectId);
  request.projectId = *projectId;
  request.seed = FileBrowserSeed::fromState(navigation);
  dock->present(origin, std::move(request));
}

Task<void> FrameDocks::openFilesForSelectedProject() {
  const auto projectId = container_.read(shellNavProvider)->activeProjectId;
  if (projectId) co_await presentFilesForProject(*projectId);
}

Task<void> FrameDocks::presentFilesForProject(std::string projectId) {
  auto project = discovered(container_, projectId);
  if (!project) project = listed(container_, projectId);
  if (!project || project->hostId.empty() || project->path.empty()) co_return;
  co_await presentProjectFilesSheet(container_, project->hostId, projectId, project->path, pinContextFor(projectId));
}

Task<void> FrameDocks::openWebBrowser(std::optional<std::string> hostId) {
  if (webBrowserPresented_) co_return;
  const auto self = weak_.weakRef();
  co_await container_.read(devicePreferencesProvider.notifier())->setWebBrowserPresentation(true, std::nullopt);
  if (!self) co_return;
  presentWebBrowser(std::move(hostId), *container_.read(effectiveWebLandingProvider));
}

void FrameDocks::presentWebBrowser(std::optional<std::string> hostId, std::optional<std::string> landingUrl) {
  if (webBrowserPresented_) return;
  webBrowserPresented_ = true;
  auto closed = [this, weak = weak_.weakRef()] {
    if (!weak) return;
    webBrowserPresented_ = false;
    webBrowserClosing_ = true;
    auto written = container_.read(devicePreferencesProvider.notifier())->setWebBrowserPresentation(false, std::nullopt);
    logFailedWrite(written, "store the web browser as closed");
    written.onCompleteWith([this, weak](const Future<void>&) {
      if (weak) webBrowserClosing_ = false;
    });
  };
  showWebBrowser(container_, hostId.value_or(""), closed, std::move(landingUrl));
}

void FrameDocks::checkBrowserRestore() {
  if (!container_.read(devicePreferencesProvider)->webBrowserOpen) return;
  if (webBrowserPresented_ || webBrowserClosing_) return;
  webBrowserClosing_ = true;
  restoreSoon_ = Timer::oneShot(Duration::zero(), [this, weak = weak_.weakRef()] {
    if (!weak) return;
    webBrowserClosing_ = false;
    if (webBrowserPresented_) return;
    presentWebBrowser(focusHost_ ? focusHost_() : std::nullopt, *container_.read(effectiveWebLandingProvider));
  });
}

}  // namespace vessa
