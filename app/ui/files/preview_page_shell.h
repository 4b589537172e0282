#pragma once

#include <gtkmm/box.h>
#include <gtkmm/revealer.h>

#include <functional>
#include <optional>

#include "core/memory/weak_ref.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class OperationBar;
class OutlinedClipBox;

// The bar's minimum height, top padding and least bottom padding.
struct PreviewPageBar {
  double minHeight = 0;
  double topPadding = 4;
  std::optional<double> minBottomPadding = 8;
};

// A preview as a full page on the page background: the top safe inset, the
// body filling the rest clipped to radius 24 on `surface`, the accessory
// when given, then the bar slot. With the bar shown the slot holds the
// frame's bottom operation bar ("preview-op-bar") around the bar content,
// else an empty full-width box ("preview-op-bar-hidden"); switching slides
// and fades over 180 ms, anchored at the bottom.
class PreviewPageShell : public Gtk::Box {
 public:
  // `body`, `barContent` and `accessory` are managed: the shell owns them.
  PreviewPageShell(Gtk::Widget& body, Gtk::Widget& barContent, Gtk::Widget* accessory, Argb surface,
                   std::function<AppTheme()> theme, bool showBar, PreviewPageBar bar = {});
  ~PreviewPageShell() override;

  void setShowBar(bool showBar);
  bool showsBar() const { return showBar_; }
  OperationBar& operationBar() { return *operationBar_; }
  Gtk::Widget& hiddenBar() { return hiddenBar_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void followReveal();

  std::function<AppTheme()> theme_;
  bool showBar_;
  int topInsetPixels_ = 0;
  guint revealTick_ = 0;
  Gtk::Box topInset_;
  OutlinedClipBox* body_ = nullptr;
  Gtk::Revealer barReveal_;
  OperationBar* operationBar_ = nullptr;
  Gtk::Box hiddenBar_;
  WeakRefFactory<PreviewPageShell> weak_{this};
};

}  // namespace vessa::ui
