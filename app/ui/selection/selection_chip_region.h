#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/gesturedrag.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/kit/context_menu_items.h"
#include "state/selection/select_all_preparations.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class SelectionChipToolbar;
struct SelectionChipAnchors;

// Makes the read-only text below it (selectable labels, read-only text
// views, widgets painting `SelectableText`) a document to select in: as soon as a selection gesture ends,
// the chips show next to a selection that is not blank; a right click shows
// the same chips in place of the widget's own menu. A press, a scroll of
// the enclosing list or a blank selection removes them. Select-all (Ctrl+A,
// or its chip) selects the whole document once every registered
// preparation agreed; inside an editable field Ctrl+A stays the field's.
// GTK keeps one text selection per display (the primary selection), so a
// document of several text widgets is selected whole in the one that holds
// the focus, else its first: a document meant to be taken whole is one view.
class SelectionChipRegion : public Gtk::EventBox {
 public:
  // Leases the embedded browser's own context menu; answers with the
  // callback that gives it back.
  using LeaseRequest = std::function<Future<std::function<void()>>()>;

  // `child` is managed. Without `requestLease`, the engine's lease.
  SelectionChipRegion(Gtk::Widget& child, std::function<AppTheme()> theme, LeaseRequest requestLease = {});
  ~SelectionChipRegion() override;

  // Adds `preparation` to the nearest region above `inside` and returns the
  // callback that takes it out again; none outside any region.
  static std::optional<std::function<void()>> registerSelectAllPreparation(
      const Gtk::Widget& inside, SelectAllPreparations::Preparation preparation);

  // The plain text selected in the document, none without a selection.
  std::optional<std::string> selectedText() const;
  // The chips this region shows now, if any.
  SelectionChipToolbar* shownChips() const;
  // What the chips offer: "Quote" inside a quote scope with a target, copy
  // while something is selected, then select-all.
  std::vector<ContextMenuItem> items();
  // Runs the preparations in order, then selects the document unless one
  // refused.
  Task<void> selectAll();

 private:
  struct Lease;
  void onPressed(double x, double y);
  void onReleased();
  void selectionChanged();
  void showChips(const SelectionChipAnchors& anchors);
  void showChipsAfterFrame();
  void followScroller();
  void followToplevel();
  bool onKey(GdkEventKey* event);
  std::optional<SelectionChipAnchors> selectionAnchors() const;
  Gtk::Widget* selectAllTarget();

  std::function<AppTheme()> theme_;
  SelectAllPreparations preparations_;
  std::shared_ptr<Lease> lease_;
  Glib::RefPtr<Gtk::GestureDrag> press_;
  bool secondaryPress_ = false;
  std::vector<sigc::connection> scrolled_;
  sigc::connection keys_;
  sigc::connection keysUp_;
  sigc::connection hierarchy_;
  WeakRefFactory<SelectionChipRegion> weak_{this};
};

}  // namespace vessa::ui
