#pragma once

#include <gtkmm/overlay.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/files/file_dock_view_model.h"
#include "theme/app_theme.h"
#include "ui/files/file_dock_content.h"
#include "ui/files/file_dock_instance_view.h"
#include "ui/kit/keyboard_focus_carry.h"

namespace vessa {
class SnackBarSlot;
}  // namespace vessa

namespace vessa::ui {

class CustomSnackBarOverlay;

// The layer of host files above the app frame: every instance of the dock
// (`fileDockProvider`) as a `FileDockInstanceView` keyed by its serial, those
// not presented below and the presented one on top. Hidden instances keep
// their views but leave the widget tree, so they take no size, pointer,
// focus or accessibility. The composer's rectangle is followed into this
// layer's coordinates; while something is presented, a snack bar host on
// top keeps bars visible above it. Elsewhere the pointer passes through to
// the frame beneath.
class FileDock : public Gtk::Overlay {
 public:
  struct Options {
    std::function<AppTheme()> theme;
    L10nContext l10n;
    FileDockContentFactory content;
    // Buttons beside-chat bars add for the shown path.
    std::function<std::vector<Gtk::Widget*>(const FileBarTarget&)> barExtraActions;
    std::string dismissLabel;
  };
  // `container` and `snackBars` outlive the dock.
  FileDock(ProviderContainer& container, SnackBarSlot& snackBars, Options options);
  ~FileDock() override;

  // The view of the instance with that serial, mapped or not.
  FileDockInstanceView* instanceView(std::int64_t serial) const;
  // The instances' views in stacking order, hidden ones left out.
  std::vector<FileDockInstanceView*> shownViews() const;
  CustomSnackBarOverlay* snackBarHost() const { return snackBars_.get(); }
  // The back action for the presented instance; false when none takes it.
  bool back();

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void rebuild();
  std::optional<KitRect> composerRect();
  void followToplevel();
  bool onKey(GdkEventKey* event);
  // The presented sheet takes the keyboard and gives it back when it goes.
  void followKeyboard();
  FileDockInstanceView* keyboardSheet() const;

  ProviderContainer& container_;
  SnackBarSlot& snackBarSlot_;
  Options options_;
  FileDockInstanceView::Context context_;
  std::map<std::int64_t, std::unique_ptr<FileDockInstanceView>> views_;
  std::vector<FileDockInstanceView*> shown_;
  std::unique_ptr<CustomSnackBarOverlay> snackBars_;
  FileDockRectRule rectRule_;
  ProviderSubscription dock_;
  ListenerRegistration composer_;
  sigc::connection hierarchy_;
  sigc::connection keys_;
  std::optional<std::int64_t> keyboardSerial_;
  RememberedFocus focusBefore_;
  WeakRefFactory<FileDock> weak_{this};
};

}  // namespace vessa::ui
