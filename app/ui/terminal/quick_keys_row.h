#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>

#include <functional>
#include <string>
#include <vector>

#include "l10n/l10n_context.h"
#include "state/terminal/quick_keys_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// The strip of small key caps under the terminal: the swap cap on the left,
// then the eighteen caps, centred when they fit and scrolled when they do
// not. Taps, holds and the Ctrl latch are the model's; the row only draws
// it and hands it the pointer.
class QuickKeysRow : public Gtk::Box {
 public:
  static constexpr int kHeight = 42;
  static constexpr int kCapWidth = 48;

  QuickKeysRow(QuickKeysModel::Handlers handlers, std::function<AppTheme()> theme, L10nContext l10n);
  ~QuickKeysRow() override;

  QuickKeysModel& model() { return model_; }
  Gtk::Widget& swapCap();
  // The cap of quickKeys()[index].
  Gtk::Widget& cap(std::size_t index);

 private:
  class Cap;
  void forgetCap(Cap* cap);
  void redraw();

  std::function<AppTheme()> theme_;
  QuickKeysModel model_;
  // Managed by the row.
  Cap* swap_ = nullptr;
  std::vector<Cap*> caps_;
};

}  // namespace vessa::ui
