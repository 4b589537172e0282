/*
 * Builds a popup menu with one item for each fixed ratio choice and returns a future that the
 * chosen item fulfils.
 */
#include "ui/markdown_images/markdown_image_ratio_menu.h"

#include <gtkmm/menuitem.h>

#include "state/markdown_images/markdown_image_box.h"
#include "ui/kit_input/answered_menu.h"

namespace vessa::ui {

Future<std::optional<double>> showMarkdownImageRatioMenu(Gtk::Widget& context, double windowX, double windowY) {
  Gtk::Widget* toplevel = context.get_toplevel();
  // A widget outside a realized toplevel gives the menu nothing to open over, so the answer is an
  // already completed none.
  if (!toplevel || !toplevel->get_is_toplevel() || !toplevel->get_window()) {
    return Future<std::optional<double>>::fromValue(std::nullopt);
  }
  auto* shown = new AnsweredMenu<double>;
  // Taken before popUp, so shown is not touched again once the menu is up.
  auto future = shown->future();
  for (const auto& choice : kMarkdownImageRatioChoices) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(choice.label);
    const double ratio = choice.ratio;
    item->signal_activate().connect([shown, ratio] { shown->choose(ratio); });
    shown->menu.append(*item);
  }
  // The tap point becomes a one-pixel anchor, with fractions cut off: 120.7 becomes 120.
  shown->popUp(*toplevel, Gdk::Rectangle(static_cast<int>(windowX), static_cast<int>(windowY), 1, 1));
  return future;
}

}  // namespace vessa::ui
