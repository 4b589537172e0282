#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "domain/files/file_browser_nav_state.h"
#include "state/files/file_browser_nav_writer.h"
#include "state/files/file_dock.h"
#include "state/files/file_dock_presentation.h"

namespace vessa {

// What one file browser reconciliation was given; it runs again only when
// one of these changed.
struct FileBrowserReconcileInputs {
  std::optional<std::string> projectId;
  std::optional<FileBrowserNavState> navigation;
  FileBrowserPresentation presentation;
  bool hasEntry = false;
  // Discovery lists the project: only then can its browser be shown.
  bool projectFound = false;
  bool operator==(const FileBrowserReconcileInputs&) const = default;
};

// The pin context of a dock of `projectId`: the selected session belongs
// to it only when the navigation is on that project and names a real one.
FilePinContext filePinContextFor(const std::string& projectId, const std::optional<std::string>& navProjectId,
                                 const std::optional<std::string>& sessionKind,
                                 const std::optional<std::string>& sessionId);

// When the frame presents the file dock and the web browser: the project's
// file browser follows the selected project (parked when the user moves to
// another, shown again on return), the files shortcut opens them as a
// sheet, and a browser left open comes back at the next start.
class FrameDocks {
 public:
  // `focusHost`: the host of the current tab, else of the selected project.
  FrameDocks(ProviderContainer& container, std::function<std::optional<std::string>()> focusHost);
  ~FrameDocks();
  FrameDocks(const FrameDocks&) = delete;
  FrameDocks& operator=(const FrameDocks&) = delete;

  // The frame's build: the project it shows and whether its entry is known.
  void follow(const std::optional<std::string>& activeProjectId, bool hasEntry);

  void reconcileFileBrowser(const std::optional<std::string>& projectId,
                            const std::optional<FileBrowserNavState>& navigation,
                            const FileBrowserPresentation& presentation);
  Task<void> openFilesForSelectedProject();
  Task<void> presentFilesForProject(std::string projectId);
  Task<void> openWebBrowser(std::optional<std::string> hostId);
  void presentWebBrowser(std::optional<std::string> hostId, std::optional<std::string> landingUrl);

  const std::optional<std::string>& fileBrowserProjectId() const { return fileBrowserProjectId_; }
  const std::optional<std::string>& fileBrowserHostId() const { return fileBrowserHostId_; }
  bool webBrowserPresented() const { return webBrowserPresented_; }
  bool webBrowserClosing() const { return webBrowserClosing_; }

  // The pins of a dock of the project go to the selected session when it is
  // one of that project's.
  FilePinContext pinContextFor(const std::string& projectId);

 private:
  void watchProject(const std::optional<std::string>& projectId);
  void checkReconcile();
  void checkBrowserRestore();

  ProviderContainer& container_;
  std::function<std::optional<std::string>()> focusHost_;
  std::optional<std::string> activeProjectId_;
  bool hasEntry_ = false;
  std::vector<ProviderSubscription> projectWatches_;
  std::vector<ProviderSubscription> watches_;
  std::optional<FileBrowserReconcileInputs> reconciledInputs_;
  Timer reconcileSoon_;
  Timer restoreSoon_;

  std::optional<std::string> fileBrowserProjectId_;
  std::optional<std::string> fileBrowserHostId_;
  bool fileBrowserReconciled_ = false;
  // While the frame parks the browser of the project the user left, which
  // stays stored open so that it comes back with the project.
  bool leavingProject_ = false;
  // The project was just entered: its parked browser may come back.
  bool returnPending_ = false;
  FileDockPresentationSync presentationSync_;
  bool webBrowserPresented_ = false;
  bool webBrowserClosing_ = false;
  WeakRefFactory<FrameDocks> weak_{this};
};

}  // namespace vessa
