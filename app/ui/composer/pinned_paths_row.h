#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"
#include "core/async/task.h"
#include "state/composer/pinned_paths_row_model.h"
#include "state/files/file_dock.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// One chip of the row: an icon and a one-line label at most 200 px wide,
// the full path as its tooltip; tinted while the dock presents it, with a
// green dot while the dock keeps it parked.
class FolderChip : public Gtk::EventBox {
 public:
  FolderChip(FolderChipFace face, std::function<void()> onTap, std::function<void()> onLongPress,
             std::function<AppTheme()> theme);
  const FolderChipFace& face() const { return face_; }
  const Gtk::Label& label() const { return label_; }
  void activate();
  void longPress();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  FolderChipFace face_;
  std::function<void()> onTap_;
  std::function<void()> onLongPress_;
  std::function<AppTheme()> theme_;
  Gtk::Box content_;
  Gtk::Label icon_;
  Gtk::Label label_;
  Glib::RefPtr<Gtk::GestureLongPress> press_;
  bool pressedLong_ = false;
};

// What opening and unpinning a pin does; left empty, the project's browser
// opens in the dock at the pin and the pin store removes it.
struct PinnedPathsRowActions {
  std::function<void(const PinnedPathChipSource&)> openPin;
  std::function<void(const PinnedPathChipSource&)> unpin;
};

// Above the composer's field: the project's root and its pins as chips in
// a strip 18 px tall that scrolls sideways from its end, then a divider.
// While a file is stacked in the dock the slot holds that file's bar
// instead; with the folders preference off it takes no space.
class PinnedPathsRow : public Gtk::Box {
 public:
  // `sessionKind` and `sessionId` are none in the new-session launcher.
  PinnedPathsRow(ProviderContainer& container, std::string projectId, std::optional<std::string> sessionKind,
                 std::optional<std::string> sessionId, PinnedPathsRowActions actions, std::function<AppTheme()> theme,
                 L10nContext l10n);
  ~PinnedPathsRow() override;

  // The pins to show, session pins first, each group by rank.
  void setPins(std::vector<PinnedPathChipSource> pins);
  // Shows the pins of the pinned paths provider from now on.
  void followPins();

  const PinnedPathsRowPlan& plan() const { return plan_; }
  const std::vector<FolderChip*>& chips() const { return chips_; }
  Gtk::ScrolledWindow& strip() { return strip_; }
  // The slot of the dock's bar: the bar the presented beside-chat instance
  // holds in its bar slot, empty while it holds none.
  Gtk::Box& barSlot() { return barSlot_; }
  Gtk::Widget& divider() { return divider_; }
  // As the root chip's tap does.
  void openRoot();
  // The unpin question for a pin, as a long press asks it.
  void confirmUnpin(const PinnedPathChipSource& pin);

 private:
  void refresh();
  // The bar slot of the presented beside-chat instance, or none.
  void followDockBarSlot(std::shared_ptr<FileDockBarSlot> slot);
  void showDockBar();
  void keepEndInView();
  void openPin(const PinnedPathChipSource& pin);
  static void togglePin(ProviderContainer& container, const PinnedPathChipSource& pin, const PinOrigin& origin,
                        const FilePinContext& context);
  // Holds no row: the row may go while the host answers.
  static Task<void> locateThenToggle(ProviderContainer& container, PinnedPathChipSource pin, PinOrigin origin,
                                     FilePinContext context, std::string projectRoot);
  void unpin(const PinnedPathChipSource& pin);

  ProviderContainer& container_;
  std::string projectId_;
  std::optional<std::string> sessionKind_;
  std::optional<std::string> sessionId_;
  PinnedPathsRowActions actions_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::vector<PinnedPathChipSource> pins_;
  std::optional<ProjectConfig> project_;
  PinnedPathsRowPlan plan_;
  Gtk::ScrolledWindow strip_;
  Gtk::Box chipsBox_;
  Gtk::Box barSlot_;
  Gtk::DrawingArea divider_;
  std::vector<FolderChip*> chips_;
  std::shared_ptr<FileDockBarSlot> dockBarSlot_;
  ListenerRegistration dockBarChanged_;
  // The shown bar, held while it is in the slot's box.
  std::shared_ptr<void> dockBar_;
  std::vector<ProviderSubscription> watched_;
  WeakRefFactory<PinnedPathsRow> weak_{this};
};

// Shows or hides the composer's project folders (the row above), a 28 px
// icon button that never takes the keyboard focus; locked while a file is
// stacked in the dock, since the row then holds that file's bar.
class ComposerFoldersButton : public Gtk::Button {
 public:
  ComposerFoldersButton(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n);
  bool locked() const { return locked_; }

 protected:
  void on_clicked() override;

 private:
  void refresh();

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  Gtk::Label icon_;
  bool locked_ = false;
  bool expanded_ = false;
  std::vector<ProviderSubscription> watched_;
};

}  // namespace vessa::ui
