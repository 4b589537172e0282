#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/files/file_dock.h"
#include "state/files/file_dock_view_model.h"
#include "theme/app_theme.h"
#include "ui/files/file_dock_content.h"

namespace vessa {
class SnackBarSlot;
}  // namespace vessa

namespace vessa::ui {

class DockChrome;

// One instance of the file dock: its frame and the pane inside it. It fades
// in over 220 ms when presented; leaving by its own controls it fades out
// over 160 ms, then parks (minimise, the barrier) or closes the instance. A
// presented beside-chat instance that finds no composer after the frame
// parks itself. Full screen applies to sheets; a root browser starts as its
// project's stored presentation left it and stores each toggle.
class FileDockInstanceView : public Gtk::Box {
 public:
  struct Context {
    ProviderContainer& container;
    std::function<AppTheme()> theme;
    L10nContext l10n;
    SnackBarSlot& snackBars;
    // After whose frames the instance looks for the composer again: the
    // dock, which stays in the window while this view may not.
    Gtk::Widget& frameAnchor;
    // Extra bar buttons for beside-chat panes (inserting the shown path).
    std::function<std::vector<Gtk::Widget*>(const FileBarTarget&)> barExtraActions;
  };

  FileDockInstanceView(const Context& context, const FileDockInstance& instance, const FileDockContentFactory& content);
  ~FileDockInstanceView() override;

  // `composerRect` is in the dock's coordinates, none when unknown.
  void update(const FileDockInstance& instance, bool presented, std::optional<KitRect> composerRect);

  const FileDockInstance& instance() const { return instance_; }
  const FileDockInstanceLook& look() const { return look_; }
  bool presented() const { return presented_; }
  bool exiting() const { return exiting_; }
  bool fullscreen() const { return fullscreen_; }
  DockChrome& chrome() { return *chrome_; }
  FileDockContent& content() { return *content_; }

  // The controls' exits: fade out, then park or close.
  void leave(bool close);
  void toggleFullscreen(const FileBrowserSeed& seed);
  void toggleGeometry();
  // The system back action while active; false when not taken.
  bool back();

 private:
  FileDockPaneInputs paneInputs() const;
  FileDockPaneActions paneActions();
  void refreshContent();
  void fadeTo(double target, double seconds);
  void parkUnlessComposerAfterFrame();
  void storeFullscreen();

  const Context& context_;
  FileDockInstance instance_;
  bool presented_ = false;
  std::optional<KitRect> composerRect_;
  FileDockInstanceLook look_;
  bool exiting_ = false;
  bool fullscreen_ = false;
  std::unique_ptr<FileDockContent> content_;
  std::unique_ptr<DockChrome> chrome_;
  guint fade_ = 0;
  Timer exitTimer_;
  ProviderSubscription storedPresentation_;
  WeakRefFactory<FileDockInstanceView> weak_{this};
};

}  // namespace vessa::ui
