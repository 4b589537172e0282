/*
 * Builds one widget for each entry of a list of row items and reports clicks through the callbacks
 * in choices_. When a new list differs from the last one, setItems discards the whole row and has
 * itemView make each widget again; aspectMenuButton adds the size menu to the virtual display's
 * pill. The click and draw handlers hold copies of the item's values, not references into the
 * list.
 */
#include "ui/virtual_display/mac_apps_display_row_view.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/separator.h>

#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

// Has to cover every field that itemView reads: one left out could change without the row being
// rebuilt. Busy, for example, is captured by the wake handler when the pill is made, so a change
// in it must make the items differ.
bool sameItem(const MacAppsRowItem& a, const MacAppsRowItem& b) {
  return a.kind == b.kind && a.label == b.label && a.key == b.key && a.icon == b.icon && a.selected == b.selected &&
         a.dimmed == b.dimmed && a.filled == b.filled && a.busy == b.busy && a.displayId == b.displayId;
}

bool sameItems(const std::vector<MacAppsRowItem>& a, const std::vector<MacAppsRowItem>& b) {
  // The four-iterator form treats lists of different length as unequal instead of reading past the
  // shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameItem);
}

void paintDisplayPill(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& pill, const AppTheme& look,
                      const MacAppsRowItem& item) {
  const auto& colors = look.colorScheme;
  // Half a pixel in from each edge, so a border one pixel wide fills whole pixels. A pill of 96 by
  // 52 gives a rectangle of 95 by 51 and a radius of 25.5, which makes the ends half circles.
  const KitRect rect{0.5, 0.5, pill.get_allocated_width() - 1.0, pill.get_allocated_height() - 1.0};
  const double radius = rect.height / 2;
  auto* c = cr->cobj();
  if (item.filled) {
    roundedRectangle(c, rect, radius);
    setSourceArgb(c, colors.primary);
    cairo_fill(c);
  } else if (item.selected) {
    roundedRectangle(c, rect, radius);
    setSourceArgb(c, colors.primaryContainer);
    cairo_fill(c);
    strokeRoundedBorder(c, rect, radius, colors.primary, 1.5);
  } else {
    strokeRoundedBorder(c, rect, radius, colors.outlineVariant, 1);
  }
}

}  // namespace

MacAppsDisplayRowView::MacAppsDisplayRowView(std::function<AppTheme()> theme,
                                             std::shared_ptr<const AppLocalizations> texts,
                                             MacAppsDisplayRowChoices choices)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      theme_(std::move(theme)),
      texts_(std::move(texts)),
      choices_(std::move(choices)) {
  set_name("mac-apps-display-row");
  row_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row_->set_halign(Gtk::ALIGN_CENTER);
  row_->set_valign(Gtk::ALIGN_CENTER);
  auto* scroll = Gtk::make_managed<HorizontalPointerScroll>(*row_);
  scroll->hideScrollbar();
  scroll->set_size_request(-1, 54);
  pack_start(*scroll, Gtk::PACK_SHRINK);
}

void MacAppsDisplayRowView::setItems(std::vector<MacAppsRowItem> items) {
  // shown_ has no value until the first call, so even an empty first list is recorded.
  if (shown_ && sameItems(*shown_, items)) return;
  // The old widgets are managed, so taking them out of the row destroys them, an open aspect menu
  // included.
  for (auto* child : row_->get_children()) row_->remove(*child);
  for (const auto& item : items) row_->pack_start(*itemView(item), Gtk::PACK_SHRINK);
  row_->show_all();
  // Moved only now, because the loop above still reads the list.
  shown_ = std::move(items);
}

Gtk::Widget* MacAppsDisplayRowView::itemView(const MacAppsRowItem& item) {
  // Read once here: the pill's colours stay as they are until the next rebuild, while the spinners
  // get the theme callback itself.
  const auto look = theme_();
  switch (item.kind) {
    case MacAppsRowItemKind::progress: {
      auto* ring = Gtk::make_managed<PulseSpinner>(nullptr, theme_, 18);
      ring->set_name("displays-loading");
      ring->set_valign(Gtk::ALIGN_CENTER);
      return ring;
    }
    case MacAppsRowItemKind::unavailableNotice: {
      auto* notice = Gtk::make_managed<Gtk::Label>(item.label);
      notice->set_name("displays-unavailable");
      notice->set_line_wrap(true);
      notice->set_justify(Gtk::JUSTIFY_CENTER);
      notice->set_max_width_chars(28);
      setLabelAttributes(*notice, KitTextStyle{.family = look.fontFamily, .size = 12},
                         look.colorScheme.onSurfaceVariant);
      return notice;
    }
    default:
      break;
  }
  auto* pill = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  pill->set_size_request(96, 52);
  pill->set_valign(Gtk::ALIGN_CENTER);
  if (item.dimmed) pill->set_opacity(0.6);
  // Connected ahead of the box's own drawing, and returning false lets that go on, so the pill's
  // shape lies beneath its button and text. The raw pill pointer is good for as long as the
  // handler, which belongs to the pill.
  pill->signal_draw().connect(
      [pill, look, item](const Cairo::RefPtr<Cairo::Context>& cr) {
        paintDisplayPill(cr, *pill, look, item);
        return false;
      },
      false);
  const Argb foreground = item.filled ? look.colorScheme.onPrimary : look.colorScheme.onSurface;
  auto* main = Gtk::make_managed<Gtk::Button>();
  main->set_relief(Gtk::RELIEF_NONE);
  main->set_focus_on_click(false);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  if (item.busy) {
    auto* ring = Gtk::make_managed<PulseSpinner>(nullptr, theme_, 18, foreground);
    ring->set_valign(Gtk::ALIGN_CENTER);
    content->pack_start(*ring, Gtk::PACK_SHRINK);
  } else {
    auto* glyph = Gtk::make_managed<Gtk::Label>();
    setIconGlyph(*glyph, item.icon);
    setLabelAttributes(*glyph, KitTextStyle{.family = std::string(kitIconFontFamily), .size = 20}, foreground);
    content->pack_start(*glyph, Gtk::PACK_SHRINK);
  }
  // Display names come from the host: plain text.
  auto* label = Gtk::make_managed<Gtk::Label>(item.label);
  label->set_halign(Gtk::ALIGN_START);
  label->set_xalign(0);
  label->set_line_wrap(true);
  // GTK applies the line limit only to a label that both wraps and ellipsizes, so these three
  // settings belong together.
  label->set_lines(2);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  label->set_max_width_chars(18);
  setLabelAttributes(*label, KitTextStyle{.family = look.fontFamily, .size = 13, .weight = item.selected ? 600 : 500},
                     foreground);
  content->pack_start(*label, Gtk::PACK_SHRINK);
  main->add(*content);
  main->get_accessible()->set_name(item.label);
  if (!item.key.empty()) {
    main->set_name(item.key);
    setAccessibleId(*main, item.key);
  }
  switch (item.kind) {
    case MacAppsRowItemKind::wake:
      // A busy wake pill stays clickable but does nothing, so a wake under way is not asked for
      // twice.
      main->signal_clicked().connect([this, busy = item.busy] {
        if (!busy && choices_.wake) choices_.wake();
      });
      break;
    case MacAppsRowItemKind::virtualDisplay:
      main->signal_clicked().connect([this] {
        // The pill itself passes no aspect; only the menu's entries do.
        if (choices_.selectVirtual) choices_.selectVirtual(std::nullopt);
      });
      break;
    default:
      main->signal_clicked().connect([this, id = item.displayId] {
        if (choices_.selectDisplay) choices_.selectDisplay(id);
      });
      break;
  }
  pill->pack_start(*main, Gtk::PACK_EXPAND_WIDGET);
  if (item.kind == MacAppsRowItemKind::virtualDisplay) {
    pill->pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_VERTICAL), Gtk::PACK_SHRINK);
    pill->pack_start(*aspectMenuButton(look, item.selected), Gtk::PACK_SHRINK);
  }
  return pill;
}

Gtk::Widget* MacAppsDisplayRowView::aspectMenuButton(const AppTheme& look, bool virtualMode) {
  auto* button = Gtk::make_managed<Gtk::MenuButton>();
  button->set_relief(Gtk::RELIEF_NONE);
  button->set_name("displays-virtual-aspect");
  setAccessibleId(*button, "displays-virtual-aspect");
  const std::string tooltip(texts_->appsChooseVirtualDisplaySize());
  button->set_tooltip_text(tooltip);
  button->get_accessible()->set_name(tooltip);
  auto* arrow = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*arrow, KitIcon::expandMore);
  setLabelAttributes(*arrow, KitTextStyle{.family = std::string(kitIconFontFamily), .size = 20},
                     virtualMode ? look.colorScheme.primary : look.colorScheme.onSurfaceVariant);
  // A menu button comes with an arrow of its own and can hold one child, so that one has to go
  // before add.
  button->remove();
  button->add(*arrow);
  auto* menu = Gtk::make_managed<Gtk::Popover>(*button);
  menu->set_name("displays-virtual-aspect-menu");
  menu->set_position(Gtk::POS_BOTTOM);
  auto* items = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  for (const auto aspect : macAppsVirtualAspects()) {
    auto* entry = Gtk::make_managed<Gtk::Button>(std::string(vdVirtualAspectLabel(aspect)));
    entry->set_relief(Gtk::RELIEF_NONE);
    entry->set_size_request(120, 48);
    entry->signal_clicked().connect([this, menu, aspect] {
      // Closed before the callback, because a callback that leads to setItems with a changed list
      // would destroy this menu.
      menu->popdown();
      if (choices_.selectVirtual) choices_.selectVirtual(aspect);
    });
    items->pack_start(*entry, Gtk::PACK_SHRINK);
  }
  // The popover is not among the row's children, so show_all in setItems does not reach its
  // contents.
  items->show_all();
  menu->add(*items);
  button->set_popover(*menu);
  return button;
}

}  // namespace vessa::ui
