/*
 * Builds a link's context menu from a list of entries and answers the chosen action through a
 * future. showMarkdownLinkMenu translates the position into the window's coordinates, turns
 * entries without an action into title rows and the others into clickable rows, and pops the menu
 * up there. Each clickable row carries a MarkdownLinkMenuIcon, which picks its glyph once from the
 * action and paints it in the row's current text colour.
 */
#include "ui/markdown_editor/markdown_link_menu.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

#include <memory>

#include "core/text/utf16.h"
#include "domain/markdown/markdown_node.h"
#include "state/kit/kit_icon.h"
#include "state/markdown_editor/markdown_editor_views.h"
#include "ui/kit_input/answered_menu.h"

namespace vessa::ui {
namespace {

constexpr int kIconSize = 18;
constexpr int kIconGap = 10;
constexpr int kTitleHeight = 30;
// Material Icons has no "link_off" in the kit's list; the font holds it.
constexpr char32_t kLinkOffCodePoint = 0xE16F;

char32_t iconOf(MarkdownLinkAction action) {
  switch (action) {
    case MarkdownLinkAction::open:
      return kitIconCodePoint(KitIcon::openInNew);
    case MarkdownLinkAction::copy:
      return kitIconCodePoint(KitIcon::contentCopy);
    case MarkdownLinkAction::edit:
      return kitIconCodePoint(KitIcon::edit);
    case MarkdownLinkAction::remove:
      return kLinkOffCodePoint;
    // The file dock's own geometries: a sheet over the app, a pane beside
    // the chat.
    case MarkdownLinkAction::openInSheet:
      return kitIconCodePoint(KitIcon::openInFull);
    case MarkdownLinkAction::openBesideChat:
      return kitIconCodePoint(KitIcon::viewSidebar);
  }
  // Reached by a value outside the cases above. The switch has no default, so a compiler can warn
  // when a new action lacks its icon.
  return kitIconCodePoint(KitIcon::openInNew);
}

Gtk::MenuItem* titleItem(const std::string& target) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  // Hrefs come from transcripts: plain text, never markup.
  label->set_text(target);
  // The limit of two lines works together with the wrapping and the ellipsis set below: a long
  // path breaks inside a word where it must, and what does not fit in two lines is cut off.
  label->set_lines(2);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  label->set_max_width_chars(48);
  label->set_xalign(0);
  label->get_style_context()->add_class("dim-label");
  Pango::AttrList small;
  // An absolute size counts in Pango units, 1024 to the pixel: 11 * 1024 = 11264. The attribute is
  // given no range, so it covers the whole text.
  auto size = Pango::Attribute::create_attr_size_absolute(11 * PANGO_SCALE);
  small.insert(size);
  label->set_attributes(small);
  auto* item = Gtk::make_managed<Gtk::MenuItem>();
  item->add(*label);
  item->set_size_request(-1, kTitleHeight);
  // Insensitive, so the title cannot be activated and gives no answer.
  item->set_sensitive(false);
  item->set_name("markdown-link-menu-title");
  return item;
}

Gtk::MenuItem* actionItem(const std::string& text, MarkdownLinkAction action) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, kIconGap);
  row->pack_start(*Gtk::make_managed<MarkdownLinkMenuIcon>(action), Gtk::PACK_SHRINK);
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  label->set_single_line_mode(true);
  label->set_xalign(0);
  row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
  auto* item = Gtk::make_managed<Gtk::MenuItem>();
  item->add(*row);
  return item;
}

}  // namespace

// The glyph and the mirroring are settled here for good; the colour and the text direction are
// read again at each drawing.
MarkdownLinkMenuIcon::MarkdownLinkMenuIcon(MarkdownLinkAction action)
    : codePoint_(iconOf(action)),
      mirrors_(action == MarkdownLinkAction::open || action == MarkdownLinkAction::copy) {
  set_size_request(kIconSize, kIconSize);
  set_valign(Gtk::ALIGN_CENTER);
}

bool MarkdownLinkMenuIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  std::string glyph;
  appendUtf8(glyph, codePoint_);
  auto layout = create_pango_layout(glyph);
  Pango::FontDescription font;
  font.set_family(std::string(kitIconFontFamily));
  font.set_absolute_size(kIconSize * PANGO_SCALE);
  layout->set_font_description(font);
  int width = 0;
  int height = 0;
  layout->get_pixel_size(width, height);
  const double allocatedWidth = get_allocated_width();
  const double allocatedHeight = get_allocated_height();
  // Moving the origin to the right edge and flipping the x axis turns x into width - x: in an area
  // 18 wide, a point at 4 lands at 14. This has to come before move_to, whose centred position is
  // then read in the flipped coordinates.
  if (mirrors_ && get_direction() == Gtk::TEXT_DIR_RTL) {
    cr->translate(allocatedWidth, 0);
    cr->scale(-1, 1);
  }
  // Asked for at each drawing, so the icon follows the row's text when it is highlighted or
  // disabled.
  const Gdk::RGBA color = get_style_context()->get_color(get_state_flags());
  cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
  // Centres the glyph: one 14 wide in an area of 18 starts at (18 - 14) / 2 = 2.
  cr->move_to((allocatedWidth - width) / 2, (allocatedHeight - height) / 2);
  layout->show_in_cairo_context(cr);
  return true;
}

Future<std::optional<MarkdownLinkAction>> showMarkdownLinkMenu(Gtk::Widget& context, const AppLocalizations& texts,
                                                               const std::optional<std::string>& path,
                                                               Gdk::Point position, const MarkdownNode* link,
                                                               const std::optional<MarkdownLinkSpan>& sourceSpan) {
  // get_toplevel() answers the topmost ancestor even when that is no window, hence the separate
  // check for a real toplevel. Its GDK window exists only once it is realized, and without it
  // there is nothing to place a menu on.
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
  // Taken before the menu pops up, as `shown` is not touched again after popUp.
  Future<std::optional<MarkdownLinkAction>> future = shown->future();
  // Just the presence of a source span counts here. `href` stays empty when there is no link or
  // the link has no such attribute.
  for (const MarkdownLinkMenuEntry& entry : markdownLinkMenuEntries(texts, path, href, sourceSpan.has_value())) {
    if (!entry.action) {
      shown->menu.append(*titleItem(entry.label));
      continue;
    }
    const MarkdownLinkAction action = *entry.action;
    auto* item = actionItem(entry.label, action);
    item->signal_activate().connect([shown, action] { shown->choose(action); });
    shown->menu.append(*item);
  }
  shown->popUp(*toplevel, Gdk::Rectangle(x, y, 1, 1));
  return future;
}

}  // namespace vessa::ui
