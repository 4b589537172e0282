#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "state/files/project_folder_picker.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

class UnifiedOverlay;

// The host's folders one level at a time: the folder's path, a button to
// its parent, its folders to open, and "Select", which closes the route it
// sits in with the folder's path. On this computer it also offers "Find
// recent projects", which closes with the find-recent-projects marker.
class ProjectFolderPickerPane : public Gtk::Box {
 public:
  ProjectFolderPickerPane(ProviderContainer& container, const AppLocalizations& texts,
                          std::function<AppTheme()> theme, std::string hostId, std::string startPath);
  ~ProjectFolderPickerPane() override;

  const ProjectFolderPicker& picker() const { return *picker_; }

 private:
  void showState();
  void enter(std::string name);

  std::unique_ptr<ProjectFolderPicker> picker_;
  std::function<AppTheme()> theme_;
  std::string emptyText_;
  std::string failedText_;
  Gtk::Box header_;
  Gtk::Button* up_ = nullptr;
  Gtk::Label path_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box folders_;
  Gtk::Label status_;
  Gtk::Box actions_;
};

// Shows the pane over the window, filling its height; resolves with the
// chosen path, the marker, or none when dismissed.
Future<std::optional<std::string>> showProjectFolderPicker(UnifiedOverlay& overlay, ProviderContainer& container,
                                                           const AppLocalizations& texts,
                                                           std::function<AppTheme()> theme, std::string hostId,
                                                           std::string startPath);

}  // namespace vessa::ui
