#pragma once

#include <gtkmm/eventbox.h>

#include "core/memory/weak_ref.h"
#include "domain/frame/ui_scale.h"

namespace vessa::ui {

// Pads the app frame by the side insets its SafeAreaFrame keeps, so the
// frame lays out in the width between them.
class HorizontalSafeInset : public Gtk::EventBox {
 public:
  // `child` is managed.
  explicit HorizontalSafeInset(Gtk::Widget& child);
  ~HorizontalSafeInset() override;

  HorizontalInsets insets() const { return applied_; }

 private:
  void follow();
  void apply();

  Gtk::Widget& child_;
  HorizontalInsets applied_;
  sigc::connection frameChanged_;
  WeakRefFactory<HorizontalSafeInset> weak_{this};
};

}  // namespace vessa::ui
