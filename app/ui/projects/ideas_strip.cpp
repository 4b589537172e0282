/*
 * Paints idea cards and a summary row and feeds them to a list that grows upward from its bottom
 * end. The model's listener runs refresh(), which turns the current layout into keyed rows; the
 * list then gets its widgets from buildRow() through callbacks that read those rows. A card
 * measures and draws with the same cached Pango layouts, so sizing and painting agree on one
 * placement. Taps, keys and long presses go from a card to the strip by callback and on to the
 * model.
 */
#include "ui/projects/ideas_strip.h"

#include <algorithm>
#include <cmath>

#include <glibmm/main.h>
#include <pangomm/layout.h>

#include "core/async/task.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit_input/activation_keys.h"

namespace vessa::ui {
namespace {

constexpr double kCardRadius = 12;
constexpr int kCardPaddingX = 12;
constexpr int kCardPaddingY = 10;
constexpr int kCardGap = 8;
constexpr double kBodyText = 14;
constexpr double kDetailText = 12;
constexpr double kIconSize = 16;
constexpr double kSummaryText = 13;
// Locked ideas read as a hint, not as content.
constexpr double kLockedOpacity = 0.7;

constexpr int kMarkGap = 6;
constexpr int kLineGap = 4;

void setGlyph(Gtk::Label& label, KitIcon icon, Argb color) {
  setIconGlyph(label, icon);
  setLabelAttributes(label, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kIconSize}, color);
  label.get_accessible()->set_role(Atk::ROLE_ICON);
  label.set_valign(Gtk::ALIGN_START);
}

// A layout's logical extents in whole pixels, rounded outwards, as a label
// measures its text.
Pango::Rectangle logicalPixels(const Glib::RefPtr<Pango::Layout>& layout) {
  // Only the logical box is used: the ink box hugs the visible strokes, so placing by it would
  // shift a text with its letters.
  Pango::Rectangle ink, logical;
  layout->get_pixel_extents(ink, logical);
  return logical;
}

void setLayoutWidth(const Glib::RefPtr<Pango::Layout>& layout, int width) {
  // Pango counts in fractions of a pixel, and a negative width means no limit at all. Clamping to
  // 1 keeps a card narrower than its own padding from turning wrapping and ellipsizing off: a
  // width of -20 becomes one pixel, not an endless line.
  const int wanted = std::max(width, 1) * PANGO_SCALE;
  // A new width lays the text out again; the same width keeps its lines.
  if (layout->get_width() != wanted) layout->set_width(wanted);
}

// Draws `layout` where a label of that text would, at `x`, `y` in a box
// `height` tall: one line centred in the height, more lines from the top.
void showLayout(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Layout>& layout, int x, int y,
                int height) {
  const Pango::Rectangle logical = logicalPixels(layout);
  // Half of the space left over goes above the text: a 16 pixel line in a height of 21 gives 2.5,
  // floored to 2. One line taller than the height gives a negative value and sticks out above and
  // below, while several lines are held at 0 or more so that the first is not pushed out at the
  // top.
  const double spare = (height - logical.get_height()) * 0.5;
  const double top = layout->get_line_count() == 1 ? spare : std::max(spare, 0.0);
  // The logical box may start away from the layout's origin, so its offset is taken out to land
  // the box itself on the wanted point.
  cr->move_to(x - logical.get_x(), y + std::floor(top) - logical.get_y());
  layout->show_in_cairo_context(cr);
}

}  // namespace

// The card's texts, laid out from the card's own Pango context on first use
// (a layout notices a change of that context by itself). The body keeps its
// lines while the width stays: a wrapped, ellipsized label lays its whole
// text out anew for every size it is asked about.
struct IdeaCardView::Layouts {
  Glib::RefPtr<Pango::Layout> ideaMark;
  // Null unless the idea counts as pinned.
  Glib::RefPtr<Pango::Layout> pinMark;
  Glib::RefPtr<Pango::Layout> text;
  Glib::RefPtr<Pango::Layout> detail;
};

// Where the parts of a card of some width go, as the column of the marks and
// text above the detail places them.
struct IdeaCardView::Placement {
  int pinMarkX = 0;
  int textX = 0;
  int lineHeight = 0;
  int detailX = 0;
  int detailY = 0;
  int height = 0;
};

IdeaCardView::IdeaCardView(IdeaCard card, std::function<AppTheme()> theme,
                           std::function<void(const std::string&)> onUse,
                           std::function<void(const std::string&)> onActions)
    : Glib::ObjectBase("IdeaCardView"),
      card_(std::move(card)),
      theme_(std::move(theme)),
      use_(std::move(onUse)),
      openActions_(std::move(onActions)) {
  set_name(card_.key);
  setAccessibleId(*this, card_.key);
  // Without a visible window the card paints onto its parent's, so what lies behind shows at the
  // corners outside the rounded panel.
  set_visible_window(false);
  set_can_focus(true);
  set_app_paintable(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK |
             Gdk::KEY_PRESS_MASK);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  get_accessible()->set_name(card_.text);
  get_accessible()->set_description(card_.detail);

  longPress_ = Gtk::GestureLongPress::create(*this);
  // Ahead of the card's own press handler, which takes the press: else the
  // gesture never hears it and a held press opens nothing.
  longPress_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  // Clearing `pressed_` makes the release that ends the hold leave on_button_release_event()
  // early, so a hold does not also use the idea. `longPressed_` is a second bar there until the
  // next primary press resets it.
  longPress_->signal_pressed().connect([this](double, double) {
    longPressed_ = true;
    pressed_ = false;
    openActions();
  });
  // The widget's key bindings raise it for the context-menu key and Shift+F10.
  signal_popup_menu().connect([this] {
    openActions();
    return true;
  });
}

// Runs from the const size queries as well as from drawing, so the cache is mutable and whichever
// comes first builds it. The text and the detail have no width yet at this point: placeAt() sets
// it before measuring them.
IdeaCardView::Layouts& IdeaCardView::layouts() const {
  if (layouts_) return *layouts_;
  // Creating a layout is a non-const call on the widget, even from a size query.
  auto* self = const_cast<IdeaCardView*>(this);
  const auto look = theme_();
  const auto& colors = look.colorScheme;
  const KitTextStyle iconStyle{.family = std::string(kitIconFontFamily), .size = kIconSize};
  const auto layoutOf = [self](const std::string& text, Pango::AttrList attributes) {
    auto layout = self->create_pango_layout(text);
    layout->set_attributes(attributes);
    return layout;
  };
  layouts_ = std::make_unique<Layouts>();
  const Argb ideaMarkColor = card_.creatingSession ? colors.primary : colors.onSurfaceVariant;
  layouts_->ideaMark = layoutOf(kitIconText(KitIcon::lightbulb), labelAttributes(iconStyle, ideaMarkColor));
  // From here on the presence of this layout, not the flag, tells placement and drawing whether
  // there is a pin.
  if (card_.pinned) {
    layouts_->pinMark = layoutOf(kitIconText(KitIcon::pushPin), labelAttributes(iconStyle, colors.primary));
  }
  const Argb textColor = card_.locked ? withOpacity(colors.onSurfaceVariant, kLockedOpacity) : colors.onSurface;
  auto textAttributes = labelAttributes({.family = look.fontFamily, .size = kBodyText, .lineHeight = 1.3}, textColor);
  if (card_.locked) {
    // The attribute is given no range, so it covers the whole text.
    auto italic = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
    textAttributes.insert(italic);
  }
  // Plain text: a body is the user's own and never markup.
  layouts_->text = layoutOf(card_.text, textAttributes);
  // Breaks between words where it can and inside one where it must, so a long word without spaces
  // does not run past the panel.
  layouts_->text->set_wrap(Pango::WRAP_WORD_CHAR);
  layouts_->text->set_ellipsize(Pango::ELLIPSIZE_END);
  // A negative height is a count of lines, not a size: with `maxLines` at 3, a paragraph that
  // needs more than three lines is cut there with an ellipsis.
  layouts_->text->set_height(-card_.maxLines);
  layouts_->detail = layoutOf(card_.detail, labelAttributes({.family = look.fontFamily, .size = kDetailText},
                                                            colors.onSurfaceVariant));
  // Pango's default height allows one line per paragraph, so a detail that is too long is cut at
  // its end instead of wrapping.
  layouts_->detail->set_ellipsize(Pango::ELLIPSIZE_END);
  return *layouts_;
}

// Needs no card width, so the width request can use it. With glyphs 16 pixels wide the text starts
// at 12 + 16 + 6 = 34, and behind a pin at 34 + 16 + 6 = 56.
IdeaCardView::Placement IdeaCardView::placeMarks() const {
  auto& parts = layouts();
  Placement place;
  const Pango::Rectangle ideaMark = logicalPixels(parts.ideaMark);
  place.lineHeight = ideaMark.get_height();
  place.textX = kCardPaddingX + ideaMark.get_width() + kMarkGap;
  if (parts.pinMark) {
    const Pango::Rectangle pinMark = logicalPixels(parts.pinMark);
    place.pinMarkX = place.textX;
    place.textX += pinMark.get_width() + kMarkGap;
    place.lineHeight = std::max(place.lineHeight, pinMark.get_height());
  }
  return place;
}

// Sets the widths of the cached layouts as it goes, so their line breaks belong to the latest
// call, const or not. At width 300 with one 16 pixel mark the text gets 300 - 12 - 34 = 254
// pixels.
IdeaCardView::Placement IdeaCardView::placeAt(int width) const {
  auto& parts = layouts();
  Placement place = placeMarks();
  setLayoutWidth(parts.text, width - kCardPaddingX - place.textX);
  // Measured only now that the width is set, since the width decides how many lines the text
  // takes. The taller of the text and the marks pushes the detail down.
  place.lineHeight = std::max(place.lineHeight, logicalPixels(parts.text).get_height());
  // Under the text, past the marks.
  const int markStep = static_cast<int>(kIconSize) + kMarkGap;
  // Steps by the nominal icon size, not by the measured glyphs: 12 + 22 = 34 without a pin, 56
  // with one.
  place.detailX = kCardPaddingX + markStep + (parts.pinMark ? markStep : 0);
  place.detailY = kCardPaddingY + place.lineHeight + kLineGap;
  setLayoutWidth(parts.detail, width - kCardPaddingX - place.detailX);
  place.height = place.detailY + logicalPixels(parts.detail).get_height() + kCardPaddingY;
  laidOutWidth_ = width;
  return place;
}

// Makes GTK settle the width first and then ask for the height that goes with it, since wrapping
// ties the height to the width.
Gtk::SizeRequestMode IdeaCardView::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void IdeaCardView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // The marks and the padding; the text wraps into any width it is given.
  minimum = natural = placeMarks().textX + 1 + kCardPaddingX;
}

void IdeaCardView::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = placeAt(width).height;
}

void IdeaCardView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // Until a width has been placed this answers for the initial 400.
  get_preferred_height_for_width_vfunc(laidOutWidth_, minimum, natural);
}

void IdeaCardView::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

// Defined here, where Layouts is a complete type, because destroying the unique_ptr needs it.
IdeaCardView::~IdeaCardView() = default;

// Waits for the main loop to be idle, so the key or button handler that called it has returned
// before the callback runs. If the card is destroyed in between, the weak reference is empty and
// the call is dropped.
void IdeaCardView::use() {
  // Using an idea may change the strip, and this card with it.
  Glib::signal_idle().connect_once([view = weak_.weakRef()] {
    if (view && view->use_) view->use_(view->card_.idea.id);
  });
}

// Deferred and held weakly as in use(); a long press calls this from inside the gesture's own
// signal.
void IdeaCardView::openActions() {
  Glib::signal_idle().connect_once([view = weak_.weakRef()] {
    if (view && view->openActions_) view->openActions_(view->card_.idea.id);
  });
}

bool IdeaCardView::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const auto& colors = theme_().colorScheme;
  const double width = get_allocated_width(), height = get_allocated_height();
  const KitRect panel{0.5, 0.5, width - 1.0, height - 1.0};
  roundedRectangle(cr, panel, kCardRadius);
  // A card being turned into a session keeps this fill under the pointer too; hover and press
  // change only the ordinary one.
  if (card_.creatingSession) {
    setSourceArgb(cr, colors.primaryContainer, 0.55);
  } else {
    setSourceArgb(cr, colors.surfaceContainerHighest, hovered_ || pressed_ ? 0.7 : 0.45);
  }
  cairo_fill(cr);
  const Argb border = card_.creatingSession ? colors.primary : withOpacity(colors.outlineVariant, 0.6);
  strokeRoundedBorder(cr, {0, 0, width, height}, kCardRadius, border, card_.creatingSession ? 1.5 : 1);
  if (has_visible_focus()) {
    strokeRoundedBorder(cr, {1, 1, width - 2, height - 2}, kCardRadius - 1, colors.primary, 2);
  }
  // The last size query may have been for another width, so the layouts are set to the allocated
  // one before their lines are drawn.
  const Placement place = placeAt(get_allocated_width());
  const auto& parts = layouts();
  showLayout(context, parts.ideaMark, kCardPaddingX, kCardPaddingY, logicalPixels(parts.ideaMark).get_height());
  if (parts.pinMark) {
    showLayout(context, parts.pinMark, place.pinMarkX, kCardPaddingY, logicalPixels(parts.pinMark).get_height());
  }
  // The height passed is that of the tallest part of the line, so a single line of text is centred
  // against the marks while a longer text starts level with them.
  showLayout(context, parts.text, place.textX, kCardPaddingY, place.lineHeight);
  showLayout(context, parts.detail, place.detailX, place.detailY, logicalPixels(parts.detail).get_height());
  return true;
}

bool IdeaCardView::on_key_press_event(GdkEventKey* event) {
  if (isActivationKey(event->keyval)) {
    use();
    return true;
  }
  // Other keys must reach the base class, whose bindings raise the popup-menu signal connected in
  // the constructor.
  return Gtk::EventBox::on_key_press_event(event);
}

bool IdeaCardView::on_button_press_event(GdkEventButton* event) {
  // A double click sends an extra event after its plain presses; it is taken here without touching
  // the press state.
  if (event->type != GDK_BUTTON_PRESS) return true;
  if (event->button == GDK_BUTTON_SECONDARY) {
    openActions();
    return true;
  }
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  grab_focus();
  pressed_ = true;
  longPressed_ = false;
  queue_draw();
  return true;
}

bool IdeaCardView::on_button_release_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY || !pressed_) return false;
  pressed_ = false;
  queue_draw();
  // The pointer may have left the card while the button was held, and letting go outside cancels
  // the tap. On a card 200 wide, x = 199 still counts and 200 does not.
  const bool inside =
      event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() && event->y < get_allocated_height();
  if (inside && !longPressed_) use();
  return true;
}

bool IdeaCardView::on_enter_notify_event(GdkEventCrossing* event) {
  hovered_ = true;
  queue_draw();
  return Gtk::EventBox::on_enter_notify_event(event);
}

bool IdeaCardView::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  queue_draw();
  return Gtk::EventBox::on_leave_notify_event(event);
}

IdeasSummaryRowView::IdeasSummaryRowView(IdeasSummaryRow row, std::function<AppTheme()> theme)
    : row_(std::move(row)), theme_(std::move(theme)) {
  const auto look = theme_();
  set_name("ideas-summary-row");
  setAccessibleId(*this, "ideas-summary-row");
  set_relief(Gtk::RELIEF_NONE);
  set_app_paintable(true);
  text_.set_text(row_.text);
  setLabelAttributes(text_, {.family = look.fontFamily, .size = kSummaryText, .weight = 500},
                     look.colorScheme.onSurfaceVariant);
  setGlyph(chevron_, row_.collapsed ? KitIcon::expandLess : KitIcon::expandMore, look.colorScheme.onSurfaceVariant);
  // Has to follow setGlyph(), which aligns the label to the start.
  chevron_.set_valign(Gtk::ALIGN_CENTER);
  line_.set_spacing(4);
  line_.set_halign(Gtk::ALIGN_CENTER);
  line_.pack_start(text_, Gtk::PACK_SHRINK);
  line_.pack_start(chevron_, Gtk::PACK_SHRINK);
  add(line_);
  get_accessible()->set_name(row_.text);
  show_all();
}

bool IdeasSummaryRowView::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  // The kit's look rather than the stock button's frame; only the children
  // and the focus ring are drawn.
  if (has_visible_focus()) {
    const double width = get_allocated_width(), height = get_allocated_height();
    strokeRoundedBorder(context->cobj(), {1, 1, width - 2, height - 2}, 8, theme_().colorScheme.primary, 2);
  }
  // The base handler is not called, so the child has to be drawn explicitly.
  propagate_draw(line_, context);
  return true;
}

namespace {

// A card's usual height, for the cards not built yet.
constexpr double kEstimatedRowHeight = 90;

// The view a list row holds: rows are wrapped, so the list's row role does
// not replace the card's own.
template <class View>
View* viewIn(Gtk::Widget* row) {
  // A null row stays null through the cast, and a row holding the other kind of view ends as null
  // too.
  auto* box = dynamic_cast<Gtk::Box*>(row);
  if (box == nullptr) return nullptr;
  const auto children = box->get_children();
  return children.empty() ? nullptr : dynamic_cast<View*>(children.front());
}

}  // namespace

// The list knows the strip only through these callbacks, which answer from `rows_` and
// `rowIndex_`; an index or key not found there gives an empty answer.
IdeasStrip::IdeasStrip(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                       UnifiedOverlay& overlay, std::string projectId, IdeasStripModel::UseIdea useIdea)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      overlays_(std::make_shared<UnifiedOverlayContext>(overlay)),
      model_(container, l10n.l10n(), std::move(projectId), std::move(useIdea)),
      list_(VirtualList::Rows{[this](int index) { return buildRow(index); },
                              [this](int index) -> std::optional<std::string> {
                                if (index < 0 || index >= static_cast<int>(rows_.size())) return std::nullopt;
                                return rows_[static_cast<std::size_t>(index)].key;
                              },
                              [this](const std::string& key) -> std::optional<int> {
                                const auto found = rowIndex_.find(key);
                                if (found == rowIndex_.end()) return std::nullopt;
                                return found->second;
                              }},
            VirtualList::Options{.reversed = true,
                                 .center = true,
                                 .estimatedExtent = kEstimatedRowHeight,
                                 .overlayScrollbar = true}) {
  set_name("ideas-strip");
  pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
  listening_ = model_.addListener([this] { refresh(); });
  // Fills the strip from the model as it stands, without waiting for a change.
  refresh();
}

// Dropping the strip's reference does not end the context while another holder shares it, so it is
// unmounted explicitly.
IdeasStrip::~IdeasStrip() { overlays_->unmount(); }

// With one pinned card p and one other card o, the first pass makes the keys summary#0, p#1 and
// o#2. If then only o changes and the summary stays equal, the next pass makes o#3 and leaves the
// other two alone.
void IdeasStrip::refresh() {
  const auto& layout = model_.layout();
  // No space while there are no ideas, and a window's show_all leaves it so.
  set_visible(layout.summary.has_value());
  set_no_show_all(!layout.summary.has_value());
  std::unordered_map<std::string, Row> before;
  // Sets the old cards aside under their own key, without the number, so they can be found again.
  // The summary row is left out because `summaryKey_` holds its key.
  for (auto& row : rows_) {
    if (row.card) before.emplace(row.card->key, std::move(row));
  }
  rows_.clear();
  rowIndex_.clear();
  if (layout.summary) {
    // `nextKey_` only counts up, so a dropped key does not come back for different content.
    if (summary_ != layout.summary) summaryKey_ = "summary#" + std::to_string(nextKey_++);
    summary_ = layout.summary;
    rows_.push_back({summaryKey_, std::nullopt});
    // Bottom up: the pinned group, then the others.
    for (const auto* group : {&layout.pinned, &layout.others}) {
      // The groups run top to bottom while rows count from the bottom, hence the reverse walk.
      // Pinned a, b and others c, d give the rows summary, b, a, d, c, which read c, d, a, b,
      // summary down the screen.
      for (auto card = group->rbegin(); card != group->rend(); ++card) {
        auto kept = before.find(card->key);
        // The card itself is compared, not just its key: one that differs gets a new row key.
        if (kept != before.end() && kept->second.card == *card) {
          rows_.push_back(std::move(kept->second));
        } else {
          rows_.push_back({card->key + "#" + std::to_string(nextKey_++), *card});
        }
      }
    }
  } else {
    // Forgetting the old summary gives the row a new key when ideas return, even if it reads the
    // same.
    summary_.reset();
  }
  // The index has to be complete before the item count is set, since the list's callbacks look
  // rows up in it.
  for (std::size_t index = 0; index < rows_.size(); ++index) rowIndex_[rows_[index].key] = static_cast<int>(index);
  list_.setItemCount(static_cast<int>(rows_.size()));
  // Back to the bottom end, where the newest edits sit.
  if (!rows_.empty()) list_.jumpTo(0, 0, 0);
}

// The widgets are managed, so the box owns the view, and the container that takes the box owns
// both.
Gtk::Widget* IdeasStrip::buildRow(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
  const Row& row = rows_[static_cast<std::size_t>(index)];
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  if (!row.card) {
    // `summary_` is set whenever this branch runs: refresh() adds the one row without a card only
    // together with it.
    auto* summary = Gtk::make_managed<IdeasSummaryRowView>(*summary_, theme_);
    summary->signal_clicked().connect([this] { model_.toggleCollapsed(); });
    box->pack_start(*summary, Gtk::PACK_SHRINK);
  } else {
    auto use = [this](const std::string& id) { model_.use(id); };
    auto actions = [this](const std::string& id) { openActions(id); };
    auto* card = Gtk::make_managed<IdeaCardView>(*row.card, theme_, use, actions);
    // Captures the row key, not the index: the index shifts as rows come and go, while an
    // unchanged card keeps its key. Returning false lets the focus event go on.
    card->signal_focus_in_event().connect([this, key = row.key](GdkEventFocus*) {
      reveal(key);
      return false;
    });
    // Below the card, so the lowest one also stands clear of the summary row.
    box->set_margin_bottom(kCardGap);
    box->pack_start(*card, Gtk::PACK_SHRINK);
  }
  box->show_all();
  return box;
}

void IdeasStrip::reveal(const std::string& rowKey) {
  const auto found = rowIndex_.find(rowKey);
  if (found == rowIndex_.end()) return;
  const int index = found->second;
  // With a viewport of 300 and a row of 90, a leading margin of 250 ends at 340, past the far
  // edge, so the row's far end is brought to 300. A margin of -20 brings its near end to 0. A row
  // between both edges stays put, and one not displayed goes to the middle.
  const SelectedRowPlace place = list_.placeOf(index);
  // Leading edges are the bottom ones: the list is built from its end.
  if (!place.displayed) {
    list_.jumpTo(index, 0.5, place.viewportExtent / 2);
  } else if (place.leadingMargin < 0) {
    list_.jumpTo(index, 0, 0);
  } else if (place.leadingMargin + place.extent > place.viewportExtent) {
    list_.jumpTo(index, 1, place.viewportExtent);
  }
}

std::vector<IdeaCardView*> IdeasStrip::cards() const {
  std::vector<IdeaCardView*> built;
  // Counts down because higher rows sit further up, and stops at 1 because row 0 is the summary.
  // Rows the list has not built are skipped, so there can be fewer cards than ideas.
  for (int index = static_cast<int>(rows_.size()) - 1; index >= 1; --index) {
    if (auto* card = viewIn<IdeaCardView>(list_.builtRow(index))) built.push_back(card);
  }
  return built;
}

// Also null for an idea that has a row whose card is not built at the moment.
IdeaCardView* IdeasStrip::cardOf(const std::string& ideaId) const {
  for (auto* card : cards()) {
    if (card->card().idea.id == ideaId) return card;
  }
  return nullptr;
}

IdeasSummaryRowView* IdeasStrip::summaryRow() const {
  return rows_.empty() ? nullptr : viewIn<IdeasSummaryRowView>(list_.builtRow(0));
}

void IdeasStrip::openActions(const std::string& ideaId) {
  spawn(model_.openActions(ideaId, overlays_), "idea actions");
}

}  // namespace vessa::ui
