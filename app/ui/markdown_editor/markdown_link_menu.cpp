#include "ui/markdown_editor/markdown_link_menu.h"

#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

#include <memory>

#include "domain/markdown/markdown_node.h"
#include "state/markdown_editor/markdown_editor_views.h"
#include "ui/kit_input/answered_menu.h"

namespace vessa::ui {
namespace {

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
  auto* shown = new AnsweredMenu<MarkdownLinkAction>;
  Future<std::optional<MarkdownLinkAction>> future = shown->future();
  for (const MarkdownLinkMenuEntry& entry : markdownLinkMenuEntries(texts, path, href, sourceSpan.has_value())) {
    if (!entry.action) {
      shown->menu.append(*titleItem(entry.label));
      continue;
    }
    auto* item = Gtk::make_managed<Gtk::MenuItem>(entry.label);
    const MarkdownLinkAction action = *entry.action;
    item->signal_activate().connect([shown, action] { shown->choose(action); });
    shown->menu.append(*item);
  }
  shown->popUp(*toplevel, Gdk::Rectangle(x, y, 1, 1));
  return future;
}

}  // namespace vessa::ui
