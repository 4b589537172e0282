#pragma once

#include <gtkmm/box.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "domain/keyboard/ime_composition.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// The strip above the app's own keyboard while an input method composes:
// the composing text, muted, then the numbered candidates in a row that
// scrolls sideways. A tap on a candidate selects it; a wheel turned past
// either end of the row turns the page. On this desktop no input method
// ever composes, so the keyboard never shows it.
class CandidateBar : public Gtk::Box {
 public:
  CandidateBar(ImeComposition composition, std::function<void(std::size_t index)> onSelect,
               std::function<void(bool backward)> onPage, std::function<AppTheme()> theme);

  // The candidate's item, in order.
  Gtk::Widget& candidate(std::size_t index);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override;

 private:
  class Item;
  bool onScroll(GdkEventScroll* event);

  std::function<void(bool)> onPage_;
  std::function<AppTheme()> theme_;
  Glib::RefPtr<Gtk::Adjustment> scrolled_;
  std::vector<Item*> candidates_;
};

}  // namespace vessa::ui
