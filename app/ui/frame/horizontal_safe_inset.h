#pragma once

#include <gtkmm/eventbox.h>

#include <memory>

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
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vessa::ui
