#include "ui/projects/ideas_strip.h"

#include <glibmm/main.h>
#include <gtkmm/viewport.h>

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

void setGlyph(Gtk::Label& label, KitIcon icon, Argb color) {
  setIconGlyph(label, icon);
  setLabelAttributes(label, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kIconSize}, color);
  label.get_accessible()->set_role(Atk::ROLE_ICON);
  label.set_valign(Gtk::ALIGN_START);
}

void addItalic(Gtk::Label& label) {
  auto attributes = label.get_attributes();
  auto italic = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
  attributes.insert(italic);
  label.set_attributes(attributes);
}

}  // namespace

IdeaCardView::IdeaCardView(IdeaCard card, std::function<AppTheme()> theme,
                           std::function<void(const std::string&)> onUse,
                           std::function<void(const std::string&)> onActions)
    : Glib::ObjectBase("IdeaCardView"),
      card_(std::move(card)),
      theme_(std::move(theme)),
      use_(std::move(onUse)),
      openActions_(std::move(onActions)) {
  const auto look = theme_();
  const auto& colors = look.colorScheme;
  set_name(card_.key);
  setAccessibleId(*this, card_.key);
  set_visible_window(false);
  set_can_focus(true);
  set_app_paintable(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK |
             Gdk::KEY_PRESS_MASK);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  get_accessible()->set_name(card_.text);
  get_accessible()->set_description(card_.detail);

  const Argb textColor = card_.locked ? withOpacity(colors.onSurfaceVariant, kLockedOpacity) : colors.onSurface;
  setGlyph(ideaMark_, KitIcon::lightbulb, card_.creatingSession ? colors.primary : colors.onSurfaceVariant);
  line_.set_spacing(6);
  line_.pack_start(ideaMark_, Gtk::PACK_SHRINK);
  if (card_.pinned) {
    pinMark_ = Gtk::make_managed<Gtk::Label>();
    setGlyph(*pinMark_, KitIcon::pushPin, colors.primary);
    line_.pack_start(*pinMark_, Gtk::PACK_SHRINK);
  }
  // Plain text: a body is the user's own and never markup.
  text_.set_text(card_.text);
  setLabelAttributes(text_, {.family = look.fontFamily, .size = kBodyText, .lineHeight = 1.3}, textColor);
  if (card_.locked) addItalic(text_);
  text_.set_xalign(0);
  text_.set_line_wrap(true);
  text_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  text_.set_lines(card_.maxLines);
  text_.set_ellipsize(Pango::ELLIPSIZE_END);
  text_.set_max_width_chars(1);
  line_.pack_start(text_, Gtk::PACK_EXPAND_WIDGET);

  detail_.set_text(card_.detail);
  setLabelAttributes(detail_, {.family = look.fontFamily, .size = kDetailText}, colors.onSurfaceVariant);
  detail_.set_xalign(0);
  detail_.set_ellipsize(Pango::ELLIPSIZE_END);
  // Under the text, past the marks.
  detail_.set_margin_start(static_cast<int>(kIconSize) + 6 + (card_.pinned ? static_cast<int>(kIconSize) + 6 : 0));

  column_.set_spacing(4);
  column_.set_margin_start(kCardPaddingX);
  column_.set_margin_end(kCardPaddingX);
  column_.set_margin_top(kCardPaddingY);
  column_.set_margin_bottom(kCardPaddingY);
  column_.pack_start(line_, Gtk::PACK_SHRINK);
  column_.pack_start(detail_, Gtk::PACK_SHRINK);
  add(column_);

  longPress_ = Gtk::GestureLongPress::create(*this);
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
  show_all();
}

IdeaCardView::~IdeaCardView() = default;

void IdeaCardView::use() {
  // Using an idea may change the strip, and this card with it.
  Glib::signal_idle().connect_once([view = weak_.weakRef()] {
    if (view && view->use_) view->use_(view->card_.idea.id);
  });
}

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
  return Gtk::EventBox::on_draw(context);
}

bool IdeaCardView::on_key_press_event(GdkEventKey* event) {
  if (isActivationKey(event->keyval)) {
    use();
    return true;
  }
  return Gtk::EventBox::on_key_press_event(event);
}

bool IdeaCardView::on_button_press_event(GdkEventButton* event) {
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
  propagate_draw(line_, context);
  return true;
}

IdeasStrip::IdeasStrip(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                       UnifiedOverlay& overlay, std::string projectId, IdeasStripModel::UseIdea useIdea)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      overlays_(std::make_shared<UnifiedOverlayContext>(overlay)),
      model_(container, l10n.l10n(), std::move(projectId), std::move(useIdea)) {
  set_name("ideas-strip");
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.set_shadow_type(Gtk::SHADOW_NONE);
  content_.set_spacing(kCardGap);
  content_.set_valign(Gtk::ALIGN_CENTER);
  scroller_.add(content_);
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(scroller_.get_child())) viewport->set_shadow_type(Gtk::SHADOW_NONE);
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  // A new height keeps the bottom end in view, as a list anchored there does.
  scroller_.get_vadjustment()->signal_changed().connect([this] { keepBottom(); });
  listening_ = model_.addListener([this] { rebuild(); });
  rebuild();
}

IdeasStrip::~IdeasStrip() {
  pendingScroll_.disconnect();
  overlays_->unmount();
}

void IdeasStrip::rebuild() {
  // Taken out of the box, a managed part is this view's to free.
  for (auto* child : content_.get_children()) {
    content_.remove(*child);
    delete child;
  }
  cards_.clear();
  summary_ = nullptr;
  const auto& layout = model_.layout();
  set_visible(layout.summary.has_value());
  set_no_show_all(!layout.summary.has_value());
  if (!layout.summary) return;
  auto use = [this](const std::string& id) { model_.use(id); };
  auto actions = [this](const std::string& id) { openActions(id); };
  for (const auto* group : {&layout.others, &layout.pinned}) {
    for (const auto& card : *group) {
      auto* view = Gtk::make_managed<IdeaCardView>(card, theme_, use, actions);
      content_.pack_start(*view, Gtk::PACK_SHRINK);
      cards_.push_back(view);
    }
  }
  summary_ = Gtk::make_managed<IdeasSummaryRowView>(*layout.summary, theme_);
  summary_->signal_clicked().connect([this] { model_.toggleCollapsed(); });
  content_.pack_start(*summary_, Gtk::PACK_SHRINK);
  // Hidden while empty, the strip kept its parts from the window's show_all.
  set_no_show_all(false);
  show_all();
  keepBottom();
}

void IdeasStrip::keepBottom() {
  if (pendingScroll_.connected()) return;
  pendingScroll_ = Glib::signal_idle().connect([this] {
    auto adjustment = scroller_.get_vadjustment();
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    return false;
  });
}

IdeaCardView* IdeasStrip::cardOf(const std::string& ideaId) const {
  for (auto* card : cards_) {
    if (card->card().idea.id == ideaId) return card;
  }
  return nullptr;
}

void IdeasStrip::openActions(const std::string& ideaId) {
  spawn(model_.openActions(ideaId, overlays_), "idea actions");
}

}  // namespace vessa::ui
