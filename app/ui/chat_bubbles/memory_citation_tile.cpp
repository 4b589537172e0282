/*
 * Lists the sources behind a reply in a collapsible tile, with rows that can open their file or
 * rollout. A tap or activation key on the header goes through the anchored toggle, flips the
 * expanded flag and refreshes, which rebuilds the panel from the citation or empties it. Rows
 * learn at that point whether the surrounding scope can open them, and on a tap they look the
 * scope up again to call it. The panel's widgets belong to a vector in the tile, and the heading
 * and row lists merely point into it.
 */
#include "ui/chat_bubbles/memory_citation_tile.h"

#include <pangomm/attrlist.h>

#include "state/kit/kit_icon.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit_input/activation_keys.h"
#include "ui/chat_links/file_path_link_scope.h"
#include "ui/timeline_scroll/toggle_keeping_anchor.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

void setGlyph(Gtk::Label& label, KitIcon icon, double size, Argb colour) {
  setIconGlyph(label, icon);
  setLabelAttributes(label, KitTextStyle{std::string(kitIconFontFamily), size, 400, 0}, colour);
}

// Figures of one width, so line numbers of the rows line up.
void useTabularFigures(Gtk::Label& label) {
  // Adds to the attributes the label already has, so it is called after setLabelAttributes.
  auto attributes = label.get_attributes();
  PangoAttribute* features = pango_attr_font_features_new("tnum");
  // The list takes ownership of the attribute, so it is not freed here.
  pango_attr_list_insert(attributes.gobj(), features);
  label.set_attributes(attributes);
}

Argb tileColour(const AppTheme& theme) { return theme.colorScheme.onSurfaceVariant; }

// Rollout rows also need the scope to have a rollout handler; other rows just need a scope.
bool rowOpens(const MemoryRefRow& row, const FilePathLinkScope* scope) {
  if (!scope) return false;
  if (row.kind == MemoryRefRow::Kind::rollout) return static_cast<bool>(scope->callbacks().openRollout);
  return true;
}

}  // namespace

// The row stays plain text unless `opens` is set: only then does it get the arrow, take focus and
// ask for release and key events. A rollout's text is cut to one line with an ellipsis, while
// other text wraps, inside a word if that is too long for the line.
MemoryRefRowView::MemoryRefRowView(MemoryRefRow row, bool opens, const AppTheme& theme, Argb colour)
    : row_(std::move(row)), opens_(opens) {
  set_visible_window(false);
  text_.set_text(row_.text);
  setLabelAttributes(text_, KitTextStyle{AppTheme::monoFamilyList(), 12, 400, 0}, colour);
  useTabularFigures(text_);
  text_.set_xalign(0);
  if (row_.kind == MemoryRefRow::Kind::rollout) {
    text_.set_ellipsize(Pango::ELLIPSIZE_END);
    text_.set_lines(1);
  } else {
    text_.set_line_wrap(true);
    text_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  }
  column_.pack_start(text_, Gtk::PACK_SHRINK);
  if (row_.note) {
    note_.set_text(*row_.note);
    setLabelAttributes(note_, KitTextStyle{theme.fontFamily, 11, 400, 1.3}, colour);
    note_.set_line_wrap(true);
    note_.set_xalign(0);
    column_.pack_start(note_, Gtk::PACK_SHRINK);
  }
  line_.pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
  if (opens_) {
    arrow_ = Gtk::make_managed<Gtk::Label>();
    setGlyph(*arrow_, KitIcon::openInNew, 14, colour);
    arrow_->set_valign(Gtk::ALIGN_END);
    line_.pack_start(*arrow_, Gtk::PACK_SHRINK);
    add_events(Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
    set_can_focus(true);
  }
  add(line_);
  show_all_children();
}

void MemoryRefRowView::tap() {
  if (!opens_) return;
  // Looked up at each tap, because `opens_` was settled when the row was built and the scope may
  // have gone since.
  auto* scope = FilePathLinkScope::maybeOf(*this);
  if (!scope) return;
  const auto& callbacks = scope->callbacks();
  if (row_.kind == MemoryRefRow::Kind::rollout) {
    if (callbacks.openRollout) callbacks.openRollout(row_.target);
    return;
  }
  // The first line even when a range is shown.
  std::optional<int> line;
  if (row_.line) line = static_cast<int>(*row_.line);
  if (callbacks.openPath) callbacks.openPath(row_.target, line, FilePathOpenOptions{});
}

bool MemoryRefRowView::on_button_release_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY || !opens_) return false;
  tap();
  return true;
}

bool MemoryRefRowView::on_key_press_event(GdkEventKey* event) {
  if (!opens_ || !isActivationKey(event->keyval)) return Gtk::EventBox::on_key_press_event(event);
  tap();
  return true;
}

MemoryCitationTile::MemoryCitationTile(MemoryCitation citation, std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      citation_(std::move(citation)),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      title_(memoryCitationTitle(citation_, *l10n_.l10n())) {
  const AppTheme shown = theme_();
  const Argb colour = tileColour(shown);
  set_app_paintable(true);
  setGlyph(icon_, KitIcon::psychology, 14, colour);
  titleLabel_.set_text(title_);
  setLabelAttributes(titleLabel_, KitTextStyle{shown.fontFamily, 12, 500, 0}, colour);
  titleLabel_.set_ellipsize(Pango::ELLIPSIZE_END);
  titleLabel_.set_lines(1);
  titleLabel_.set_xalign(0);
  headerRow_.set_margin_start(10);
  headerRow_.set_margin_end(10);
  headerRow_.set_margin_top(6);
  headerRow_.set_margin_bottom(6);
  headerRow_.pack_start(icon_, Gtk::PACK_SHRINK);
  headerRow_.pack_start(titleLabel_, Gtk::PACK_EXPAND_WIDGET);
  headerRow_.pack_start(chevron_, Gtk::PACK_SHRINK);
  header_.set_visible_window(false);
  header_.set_can_focus(true);
  header_.add_events(Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  header_.add(headerRow_);
  header_.signal_button_release_event().connect([this](GdkEventButton* event) {
    if (event->button != GDK_BUTTON_PRIMARY) return false;
    tapHeader();
    return true;
  });
  // Returning false passes other keys on, so Tab can still move the focus.
  header_.signal_key_press_event().connect([this](GdkEventKey* event) {
    if (!isActivationKey(event->keyval)) return false;
    tapHeader();
    return true;
  });
  panel_.set_margin_start(10);
  panel_.set_margin_end(10);
  panel_.set_margin_top(8);
  panel_.set_margin_bottom(6);
  // Packed above the header, which is what makes the tile open upwards.
  pack_start(panel_, Gtk::PACK_SHRINK);
  pack_start(header_, Gtk::PACK_SHRINK);
  show_all_children();
  // Set after the children were shown once: from here a show-all from outside cannot reveal a shut
  // panel, and refresh() decides.
  panel_.set_no_show_all(true);
  refresh();
}

std::vector<std::string> MemoryCitationTile::headings() const {
  std::vector<std::string> texts;
  for (const auto* heading : headings_) texts.push_back(heading->get_text());
  return texts;
}

std::vector<MemoryRefRowView*> MemoryCitationTile::rows() const { return rows_; }

void MemoryCitationTile::tapHeader() {
  toggleKeepingAnchor(header_, [this] { toggleExpanded(); });
}

void MemoryCitationTile::toggleExpanded() {
  expanded_ = !expanded_;
  refresh();
}

template <class W>
W* MemoryCitationTile::own(std::unique_ptr<W> widget) {
  // The raw pointer is taken before the move empties `widget`; it stays valid until panelChildren_
  // is cleared.
  W* shown = widget.get();
  panelChildren_.push_back(std::move(widget));
  return shown;
}

// Rebuilds the panel from nothing. The widgets leave the box before they are destroyed, and the
// pointer lists are cleared with them, so headings() and rows() do not return freed widgets. A
// shut tile stops there with an empty panel.
void MemoryCitationTile::buildPanel() {
  for (const auto& child : panelChildren_) panel_.remove(*child);
  panelChildren_.clear();
  headings_.clear();
  rows_.clear();
  if (!expanded_) return;
  const AppTheme shown = theme_();
  const Argb colour = tileColour(shown);
  // Looked up on opening: the tile may be built before it is placed.
  const auto* scope = FilePathLinkScope::maybeOf(*this);
  for (const auto& section : memoryCitationSections(citation_, *l10n_.l10n())) {
    auto* heading = own(std::make_unique<Gtk::Label>(section.heading));
    setLabelAttributes(*heading, KitTextStyle{shown.fontFamily, 11, 700, 0}, colour);
    heading->set_xalign(0);
    if (!headings_.empty()) heading->set_margin_top(8);
    panel_.pack_start(*heading, Gtk::PACK_SHRINK);
    headings_.push_back(heading);
    for (const auto& row : section.rows) {
      auto* view = own(std::make_unique<MemoryRefRowView>(row, rowOpens(row, scope), shown, colour));
      panel_.pack_start(*view, Gtk::PACK_SHRINK);
      rows_.push_back(view);
    }
  }
  panel_.show_all_children();
}

void MemoryCitationTile::refresh() {
  const AppTheme shown = theme_();
  // Points the way the tile will move: up to open, down to close.
  setGlyph(chevron_, expanded_ ? KitIcon::keyboardArrowDown : KitIcon::keyboardArrowUp, 16, tileColour(shown));
  buildPanel();
  panel_.set_visible(expanded_);
  queue_draw();
}

bool MemoryCitationTile::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Reads the theme afresh, so a repaint is enough to pick up a new primary colour.
  const Argb primary = theme_().colorScheme.primary;
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  cr->save();
  roundedRectangle(cr->cobj(), KitRect{0, 0, width, height}, 10);
  cr->clip();
  setSourceArgb(cr->cobj(), primary, 0.06);
  cr->paint();
  if (expanded_) {
    Gtk::Allocation panel = panel_.get_allocation();
    Gtk::Allocation own = get_allocation();
    // Both allocations share the parent's coordinates, so the tile's own top is taken off, and the
    // bottom margin is added because allocations leave margins out. A tile at y 100 with a panel
    // at 108 that is 60 high gives 8 + 60 + 6 = 74.
    const double panelBottom = panel.get_y() - own.get_y() + panel.get_height() + panel_.get_margin_bottom();
    setSourceArgb(cr->cobj(), primary, 0.05);
    cr->rectangle(0, 0, width, panelBottom);
    cr->fill();
  }
  // Drops the rounded clip before the children paint on top of the tint.
  cr->restore();
  return Gtk::Box::on_draw(cr);
}

}  // namespace vessa::ui
