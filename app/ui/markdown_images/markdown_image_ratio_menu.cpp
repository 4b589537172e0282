#include "ui/markdown_images/markdown_image_ratio_menu.h"

#include <glibmm/main.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include "state/markdown_images/markdown_image_box.h"

namespace vessa::ui {
namespace {

// Lives from the popup until the menu has answered.
struct ShownRatioMenu {
  Gtk::Menu menu;
  Completer<std::optional<double>> answer;
  std::optional<double> chosen;
  bool finishing = false;
};

void answerSoon(ShownRatioMenu* shown) {
  if (shown->finishing) return;
  shown->finishing = true;
  Glib::signal_idle().connect_once([shown] {
    shown->answer.complete(shown->chosen);
    delete shown;
  });
}

}  // namespace

Future<std::optional<double>> showMarkdownImageRatioMenu(Gtk::Widget& context, double windowX, double windowY) {
  Gtk::Widget* toplevel = context.get_toplevel();
  if (!toplevel || !toplevel->get_is_toplevel() || !toplevel->get_window()) {
    return Future<std::optional<double>>::fromValue(std::nullopt);
  }
  auto* shown = new ShownRatioMenu;
  auto future = shown->answer.future();
  for (const auto& choice : kMarkdownImageRatioChoices) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(choice.label);
    const double ratio = choice.ratio;
    item->signal_activate().connect([shown, ratio] { shown->chosen = ratio; });
    shown->menu.append(*item);
  }
  // An item is activated after the menu deactivates; the answer waits for
  // the idle after both.
  shown->menu.signal_deactivate().connect([shown] { answerSoon(shown); });
  shown->menu.attach_to_widget(*toplevel);
  shown->menu.show_all();
  const Gdk::Rectangle at(static_cast<int>(windowX), static_cast<int>(windowY), 1, 1);
  // Opened from a release; the menu grabs the pointer with that event.
  GdkEvent* trigger = gtk_get_current_event();
  shown->menu.popup_at_rect(toplevel->get_window(), at, Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST, trigger);
  if (trigger) gdk_event_free(trigger);
  if (!shown->menu.get_visible()) answerSoon(shown);
  return future;
}

}  // namespace vessa::ui
