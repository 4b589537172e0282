#include "ui/markdown_editor/markdown_link_menu.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

#include <memory>

#include "domain/markdown/markdown_node.h"
#include "state/markdown_editor/markdown_editor_views.h"

namespace vessa::ui {
namespace {

// Lives from the popup until the menu has answered.
struct ShownLinkMenu {
  Gtk::Menu menu;
  Completer<std::optional<MarkdownLinkAction>> answer;
  std::optional<MarkdownLinkAction> chosen;
  bool finishing = false;
};

Gtk::MenuItem* titleItem(const std::string& target) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  // Hrefs come from transcripts: plain text, never markup.
  label->set_text(target);
  label->set_lines(2);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  label->set_max_width_chars(48);
  label->set_xalign(0);
  label->get_style_context()->add_class("dim-label");
  auto* item = Gtk::make_managed<Gtk::MenuItem>();
  item->add(*label);
  item->set_sensitive(false);
  item->set_name("markdown-link-menu-title");
  return item;
}

void answerSoon(ShownLinkMenu* shown) {
  if (shown->finishing) return;
  shown->finishing = true;
  Glib::signal_idle().connect_once([shown] {
    shown->answer.complete(shown->chosen);
    delete shown;
  });
}

}  // namespace

Future<std::optional<MarkdownLinkAction>> showMarkdownLinkMenu(Gtk::Widget& context, const AppLocalizations& texts,
                                                               const std::optional<std::string>& path,
                                                               Gdk::Point position, const MarkdownNode* link,
                                                               const std::optional<MarkdownLinkSpan>& sourceSpan) {
  Gtk::Widget* toplevel = context.get_toplevel();
  int x = 0;
  int y = 0;
  if (!toplevel || !toplevel->get_is_toplevel() || !toplevel->get_window() ||
      !context.translate_coordinates(*toplevel, position.get_x(), position.get_y(), x, y)) {
    return Future<std::optional<MarkdownLinkAction>>::fromValue(std::nullopt);
  }
  std::optional<std::string> href;
  if (link) {
    if (const std::string* value = link->attribute("href")) href = *value;
  }
  auto* shown = new ShownLinkMenu;
  Future<std::optional<MarkdownLinkAction>> future = shown->answer.future();
  for (const MarkdownLinkMenuEntry& entry : markdownLinkMenuEntries(texts, path, href, sourceSpan.has_value())) {
    if (!entry.action) {
      shown->menu.append(*titleItem(entry.label));
      continue;
    }
    auto* item = Gtk::make_managed<Gtk::MenuItem>(entry.label);
    const MarkdownLinkAction action = *entry.action;
    item->signal_activate().connect([shown, action] { shown->chosen = action; });
    shown->menu.append(*item);
  }
  // An item is activated after the menu deactivates, so the answer waits
  // for the idle after both.
  shown->menu.signal_deactivate().connect([shown] { answerSoon(shown); });
  shown->menu.attach_to_widget(*toplevel);
  shown->menu.show_all();
  const Gdk::Rectangle at(x, y, 1, 1);
  // A menu opened by a timer (hover, long press) has no event to grab the
  // pointer with; it gets a press of its own.
  GdkEvent* trigger = gtk_get_current_event();
  if (!trigger) {
    GdkWindow* window = toplevel->get_window()->gobj();
    trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(window));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
  }
  shown->menu.popup_at_rect(toplevel->get_window(), at, Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  // Another client holding the pointer keeps the menu from showing.
  if (!shown->menu.get_visible()) answerSoon(shown);
  return future;
}

}  // namespace vessa::ui
