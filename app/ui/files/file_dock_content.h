#pragma once

// What the file dock puts inside an instance's frame, and the bar slot's
// real type. The content is built once per instance by a factory from the
// instance and the pane inputs, then told of every later change of them;
// the project files pane is such a content.
//
// A bar slot (`FileDockBarSlot`) holds a `std::shared_ptr<Gtk::Widget>`:
// the bar of the view that fills it, not managed, shared by that view and
// whichever view shows it (the pinned-paths row above the composer). Only
// `publishBar` fills it and `publishedBar` reads it.

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/memory/weak_ref.h"
#include "state/files/file_dock.h"
#include "state/files/file_dock_view_model.h"

namespace vessa::ui {

// The dock's actions for the pane of one instance: each leaves through the
// instance's exit fade.
struct FileDockPaneActions {
  // Sheet only: the pane's current position, which a root browser stores.
  std::function<void(const FileBrowserSeed& seed)> onToggleFullscreen;
  std::function<void()> onToggleGeometry;
  // Park the instance (its barrier, dismiss and minimise), or close it.
  std::function<void()> onDismiss;
  std::function<void()> onMinimize;
  std::function<void()> onClose;
  // Beside chat only: buttons for the bar that act on the shown folder or
  // file (managed, new on every call).
  std::function<std::vector<Gtk::Widget*>(const FileBarTarget& target)> barExtraActions;
};

class FileDockContent {
 public:
  virtual ~FileDockContent() = default;
  // Owned by the content; the dock's frame holds it while presented.
  virtual Gtk::Widget& widget() = 0;
  // The same instance with new inputs (geometry, full screen, activity):
  // the content keeps its own state.
  virtual void update(const FileDockPaneInputs& inputs, const FileDockPaneActions& actions) = 0;
  // The system's back action (Escape, the pointer's back button) while the
  // instance is active; false when the content has nothing to step back
  // from.
  virtual bool back() = 0;
  // A sheet just presented takes the keyboard: its list's bottom row, or
  // the open file.
  virtual void takeFocus() = 0;
};

using FileDockContentFactory = std::function<std::unique_ptr<FileDockContent>(
    const FileDockInstance& instance, const FileDockPaneInputs& inputs, const FileDockPaneActions& actions)>;

void publishBar(FileDockBarSlot& slot, std::shared_ptr<Gtk::Widget> bar);
// None while the slot is empty.
Gtk::Widget* publishedBar(const FileDockBarSlot& slot);

// Where one view's bar is: in a box of its own view, or beside chat in the
// bar slot, handed over after the next frame while the view is there. It
// is taken back from the slot when it moves or when the placement goes.
class BarPlacement {
 public:
  explicit BarPlacement(std::shared_ptr<Gtk::Widget> bar);
  ~BarPlacement();
  BarPlacement(const BarPlacement&) = delete;
  BarPlacement& operator=(const BarPlacement&) = delete;

  // `anchor` is the owning view, whose frame the handing over follows.
  void inSlot(Gtk::Widget& anchor, const std::shared_ptr<FileDockBarSlot>& slot);
  void inBox(Gtk::Box& box);
  // Out of the slot and out of any box.
  void withdraw();
  const std::shared_ptr<Gtk::Widget>& bar() const { return bar_; }

 private:
  void leaveSlot();

  std::shared_ptr<Gtk::Widget> bar_;
  std::weak_ptr<FileDockBarSlot> slot_;
  Gtk::Box* box_ = nullptr;
  WeakRefFactory<BarPlacement> weak_{this};
};

// Moves `bar` into `into` from wherever it is now; GTK allows one parent.
void adoptBar(Gtk::Box& into, Gtk::Widget& bar);
// Takes `bar` out of `from` when it is there.
void releaseBar(Gtk::Box& from, Gtk::Widget* bar);

}  // namespace vessa::ui
