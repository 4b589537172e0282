#pragma once

#include <gtkmm/box.h>
#include <gtkmm/separator.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/files/project_files_pane_controller.h"
#include "theme/app_theme.h"
#include "ui/files/file_dock_content.h"

namespace vessa {
class SnackBarSlot;
}  // namespace vessa

namespace vessa::ui {

class FilePreviewView;
class FileTransferBar;
class TransferNotices;
class LevelList;
class PreviewPageShell;
class UnifiedOverlay;

// The host file browser inside a dock instance: one folder of its root at
// a time, drawn from the bottom, under a bar of the breadcrumb and the
// folder's actions; an open file replaces the folder with its preview. A
// project's root browser stores where the user is and follows other
// devices; a pin's pane does the same inside the pin. Beside chat the bar
// goes to the row above the composer; full screen the folder is a page of
// its own.
class ProjectFilesPane : public FileDockContent {
 public:
  struct Context {
    ProviderContainer& container;
    std::function<AppTheme()> theme;
    L10nContext l10n;
    SnackBarSlot& snackBars;
    // Where the create flows and the pin scope ask.
    UnifiedOverlay& overlay;
  };
  ProjectFilesPane(const Context& context, const FileDockPaneInputs& inputs, const FileDockPaneActions& actions);
  ~ProjectFilesPane() override;

  Gtk::Widget& widget() override { return root_; }
  void update(const FileDockPaneInputs& inputs, const FileDockPaneActions& actions) override;
  bool back() override;
  void takeFocus() override;

  const ProjectFilesPaneController& controller() const { return *controller_; }
  ProjectFilesPaneController& controller() { return *controller_; }
  LevelList& list() { return *list_; }
  FilePreviewView* preview() const { return preview_.get(); }
  // The folder bar's box, wherever it is placed.
  const std::shared_ptr<Gtk::Box>& bar() const { return bar_; }
  // The bar's buttons as built last, by their place in the bar.
  const std::vector<Gtk::Widget*>& barButtons() const { return barButtons_; }

  static FileDockContentFactory factory(Context context);

 private:
  void changed();
  void showFile();
  void buildBar();
  void placeFolderView();
  void placeBar();
  // The padding around the pane follows the window's width, easing out.
  void applyMargins();
  void setMargins(double margin);
  Gtk::Widget* pinButton(const std::string& path, bool isDirectory);
  Gtk::Widget* barButton(PaneBarButton button);
  void togglePin(std::string path, bool isDirectory);
  void newFolder();
  void newFile();
  void uploadHere();
  // Runs `step` once the click being handled is over: it may take the
  // clicked button away.
  void afterClick(std::function<void(ProjectFilesPane&)> step);

  Context context_;
  FileDockPaneActions actions_;
  std::unique_ptr<ProjectFilesPaneController> controller_;
  bool moreOpen_ = false;
  Gtk::Box root_;
  Gtk::Box folderView_;
  Gtk::Box listPlace_;
  Gtk::Separator divider_;
  Gtk::Box barPlace_;
  std::unique_ptr<LevelList> list_;
  std::shared_ptr<Gtk::Box> bar_;
  std::vector<Gtk::Widget*> barButtons_;
  std::unique_ptr<BarPlacement> barPlacement_;
  std::unique_ptr<FilePreviewView> preview_;
  // Full screen: the page holding the list and the bar.
  std::unique_ptr<PreviewPageShell> page_;
  // Below the folder, the page or the preview, whichever shows.
  std::unique_ptr<FileTransferBar> transferBar_;
  std::unique_ptr<TransferNotices> transferNotices_;
  Gtk::Box* pageBody_ = nullptr;
  Gtk::Box* pageBar_ = nullptr;
  ProviderSubscription sortMode_;
  ProviderSubscription pins_;
  std::optional<std::string> sortModeValue_;
  std::optional<double> marginTarget_;
  bool marginBottom_ = true;
  double marginFrom_ = 0;
  std::optional<gint64> marginStart_;
  guint marginTick_ = 0;
  WeakRefFactory<ProjectFilesPane> weak_{this};

  std::vector<std::string> galleryFor(const std::string& path, const ProjectFilesPaneState& state) const;
};

}  // namespace vessa::ui
