/*
 * Builds the small views around the chat rows: date separators, banners, hints, the diagnostic
 * card, the delayed sending mark and the tool switches. Labels are coloured once, in the
 * constructors, from the theme of that moment, so a theme change does not reach those already
 * built; the card's frame asks for the theme at each draw. ToolVisibilitySetting works both ways:
 * a switch writes the preference, and the stored set comes back to the switches through follow().
 */
#include "ui/timeline/timeline_banners.h"

#include <gdk/gdkkeysyms.h>

#include "core/async/task.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "state/settings/device_preferences.h"
#include "state/timeline/chat_time_format.h"
#include "state/timeline/transcript_diagnostic_card_model.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit/child_release.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

constexpr double kSmallText = 12;
constexpr double kMonoText = 11;

KitTextStyle smallText(const AppTheme& theme) { return {.family = theme.fontFamily, .size = kSmallText}; }

KitTextStyle iconText(double size) { return {.family = std::string(kitIconFontFamily), .size = size}; }

// The mono family with its fallbacks, as Pango reads a family list.
std::string monoFamilies() {
  std::string families;
  for (const auto& family : AppTheme::monoFallbackFor(std::nullopt)) {
    // The comma goes in front of each name but the first, so {"A", "B"} gives "A,B" and an empty
    // list gives an empty string.
    if (!families.empty()) families += ",";
    families += family;
  }
  return families;
}

void setIcon(Gtk::Label& label, KitIcon icon, double size, Argb color) {
  setIconGlyph(label, icon);
  setLabelAttributes(label, iconText(size), color);
  // The icon is a glyph in a label; the role keeps assistive tools from taking it for text.
  label.get_accessible()->set_role(Atk::ROLE_ICON);
}

// Host texts are set as plain text; set_text never reads markup.
void setPlain(Gtk::Label& label, const std::string& text, const KitTextStyle& style, Argb color) {
  label.set_text(text);
  setLabelAttributes(label, style, color);
}

}  // namespace

ChatDateSeparator::ChatDateSeparator(const Instant& time, const L10nContext& l10n, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  const auto text = formatChatDateLabel(time, *l10n.l10n());
  // A date without a label returns early below with this still set, so a show_all() from above
  // leaves the separator hidden and it takes no room.
  set_no_show_all(true);
  if (text.empty()) return;
  const auto current = theme();
  setPlain(label_, text, smallText(current), withOpacity(current.colorScheme.onSurface, 0.5));
  label_.set_halign(Gtk::ALIGN_CENTER);
  label_.set_margin_top(6);
  label_.set_margin_bottom(6);
  pack_start(label_, Gtk::PACK_SHRINK);
  label_.show();
  set_no_show_all(false);
  show();
}

HeadTruncatedBanner::HeadTruncatedBanner(std::function<void()> onTap, const L10nContext& l10n,
                                         std::function<AppTheme()> theme)
    : onTap_(std::move(onTap)), row_(Gtk::ORIENTATION_HORIZONTAL, 4) {
  const auto current = theme();
  const auto color = withOpacity(current.colorScheme.onSurface, 0.5);
  setIcon(icon_, KitIcon::history, 13, color);
  setPlain(label_, std::string(l10n.l10n()->chatLoadEarlierMessages()), smallText(current), color);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  row_.pack_start(label_, Gtk::PACK_SHRINK);
  row_.set_halign(Gtk::ALIGN_CENTER);
  row_.set_margin_top(6);
  row_.set_margin_bottom(6);
  add(row_);
  set_halign(Gtk::ALIGN_CENTER);
  set_can_focus(true);
  // The event box takes releases and keys itself. With the focus, role and name it can be used
  // like a button from the keyboard and by a screen reader.
  add_events(Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  get_accessible()->set_name(label_.get_text());
  show_all_children();
}

void HeadTruncatedBanner::activate() {
  // Shared by pointer and keyboard; a banner without a callback does nothing.
  if (onTap_) onTap_();
}

bool HeadTruncatedBanner::on_button_release_event(GdkEventButton* event) {
  // Other mouse buttons return false, so the event goes on to the parents.
  if (event->button != 1) return false;
  activate();
  return true;
}

bool HeadTruncatedBanner::on_key_press_event(GdkEventKey* event) {
  // Return, keypad Enter and space act as a tap; any other key keeps its usual handling.
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_space) {
    return Gtk::EventBox::on_key_press_event(event);
  }
  activate();
  return true;
}

LoadingEarlierBanner::LoadingEarlierBanner(const L10nContext& l10n, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6) {
  const auto current = theme();
  const auto color = withOpacity(current.colorScheme.onSurface, 0.5);
  spinner_ = Gtk::make_managed<PulseSpinner>(nullptr, theme, 11, color, 1200);
  spinner_->set_valign(Gtk::ALIGN_CENTER);
  setPlain(label_, std::string(l10n.l10n()->chatLoadingEarlierMessages()), smallText(current), color);
  pack_start(*spinner_, Gtk::PACK_SHRINK);
  pack_start(label_, Gtk::PACK_SHRINK);
  set_halign(Gtk::ALIGN_CENTER);
  set_margin_bottom(2);
  show_all_children();
}

CacheStatusBanner::CacheStatusBanner(const L10nContext& l10n, std::function<AppTheme()> theme) : l10n_(l10n) {
  const auto current = theme();
  setPlain(label_, "", smallText(current), withOpacity(current.colorScheme.onSurface, 0.32));
  label_.set_halign(Gtk::ALIGN_CENTER);
  pack_start(label_, Gtk::PACK_EXPAND_WIDGET);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_END);
  // A show_all() from above passes the banner by, so only setStatus() or its owner shows it. The
  // label is shown here on its own for the same reason.
  set_no_show_all(true);
  label_.show();
}

void CacheStatusBanner::setStatus(ChatCacheStatus status) {
  status_ = status;
  // A status with no text empties the label and hides the banner.
  const auto text = chatCacheStatusText(*l10n_.l10n(), status);
  label_.set_text(text.value_or(""));
  set_visible(text.has_value());
}

CenteredHint::CenteredHint(KitIcon icon, const std::string& text, std::optional<std::function<void()>> onRetry,
                           const L10nContext& l10n, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8) {
  const auto current = theme();
  const auto color = withOpacity(current.colorScheme.onSurface, 0.5);
  setIcon(icon_, icon, 32, color);
  setPlain(text_, text, {.family = current.fontFamily, .size = kSmallText, .lineHeight = 1.4}, color);
  text_.set_justify(Gtk::JUSTIFY_CENTER);
  text_.set_line_wrap(true);
  pack_start(icon_, Gtk::PACK_SHRINK);
  pack_start(text_, Gtk::PACK_SHRINK);
  // Without a callback there is no button, only the icon and text. The callback is moved into the
  // signal, which then owns it.
  if (onRetry) {
    retry_ = Gtk::make_managed<Gtk::Button>(std::string(l10n.l10n()->commonRetry()));
    retry_->set_relief(Gtk::RELIEF_NONE);
    retry_->set_halign(Gtk::ALIGN_CENTER);
    retry_->signal_clicked().connect(std::move(*onRetry));
    pack_start(*retry_, Gtk::PACK_SHRINK);
  }
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  show_all_children();
}

// The bordered, rounded frame of the card.
class DiagnosticCardFrame : public Gtk::Box {
 public:
  explicit DiagnosticCardFrame(std::function<AppTheme()> theme)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL), theme_(std::move(theme)) {
    set_app_paintable(true);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const KitRect area{0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(get_allocated_height())};
    // The border goes down first and the children are drawn over it. Coordinates start at 0, 0
    // because GTK places the origin at the widget's own corner.
    strokeRoundedBorder(cr->cobj(), area, 12, theme_().colorScheme.outlineVariant, 1);
    return Gtk::Box::on_draw(cr);
  }

 private:
  std::function<AppTheme()> theme_;
};

TranscriptDiagnosticCard::TranscriptDiagnosticCard(const TranscriptDiagnostic& diagnostic,
                                                   std::function<void()> onRetry,
                                                   std::function<void()> onOpenTerminal, const L10nContext& l10n,
                                                   std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), content_(Gtk::ORIENTATION_VERTICAL),
      buttons_(Gtk::ORIENTATION_HORIZONTAL, 4) {
  set_name("transcript-diagnostic-card");
  const auto current = theme();
  const auto& colors = current.colorScheme;
  auto* frame = Gtk::make_managed<DiagnosticCardFrame>(theme);
  frame->set_margin_start(12);
  frame->set_margin_end(12);
  frame->set_margin_top(8);
  frame->set_margin_bottom(8);
  content_.set_margin_start(12);
  content_.set_margin_end(12);
  content_.set_margin_top(12);
  content_.set_margin_bottom(12);
  const KitTextStyle mono{.family = monoFamilies(), .size = kMonoText, .lineHeight = 1.45};
  const auto monoColor = withOpacity(colors.onSurface, 0.6);
  // Each line becomes one wrapping label, styled by its kind, in the order given; the buttons come
  // after the last.
  for (const auto& line : transcriptDiagnosticLines(diagnostic, *l10n.l10n())) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_xalign(0);
    label->set_line_wrap(true);
    // A path may have no spaces, so a break inside a word must be possible, or one long path would
    // set the card's width.
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    label->set_margin_top(line.gapAbove);
    switch (line.style) {
      case DiagnosticLineStyle::title:
        setPlain(*label, line.text, {.family = current.fontFamily, .size = 14, .weight = 600}, colors.onSurface);
        break;
      case DiagnosticLineStyle::hint:
      case DiagnosticLineStyle::label:
        setPlain(*label, line.text, smallText(current), colors.onSurfaceVariant);
        break;
      case DiagnosticLineStyle::path:
        setPlain(*label, line.text, mono, monoColor);
        // Lets the user select and copy the path.
        label->set_selectable(true);
        break;
      case DiagnosticLineStyle::fact:
        setPlain(*label, line.text, mono, monoColor);
        break;
      case DiagnosticLineStyle::emphasis:
        setPlain(*label, line.text, smallText(current), colors.primary);
        break;
    }
    // The labels belong to the boxes they are packed in; lines_ just points at them.
    lines_.push_back(label);
    // The icon is a single member and a widget has one parent, so just one title line can be
    // placed this way.
    if (line.style == DiagnosticLineStyle::title) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      setIcon(icon_, KitIcon::reportProblem, 18, colors.onSurface);
      row->pack_start(icon_, Gtk::PACK_SHRINK);
      row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
      content_.pack_start(*row, Gtk::PACK_SHRINK);
    } else {
      content_.pack_start(*label, Gtk::PACK_SHRINK);
    }
  }
  openTerminal_.set_label(std::string(l10n.l10n()->chatOpenTerminal()));
  retry_.set_label(std::string(l10n.l10n()->commonRetry()));
  for (auto* button : {&openTerminal_, &retry_}) {
    button->set_relief(Gtk::RELIEF_NONE);
    buttons_.pack_start(*button, Gtk::PACK_SHRINK);
  }
  openTerminal_.signal_clicked().connect(std::move(onOpenTerminal));
  retry_.signal_clicked().connect(std::move(onRetry));
  buttons_.set_halign(Gtk::ALIGN_END);
  buttons_.set_margin_top(4);
  content_.pack_start(buttons_, Gtk::PACK_SHRINK);
  frame->pack_start(content_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(*frame, Gtk::PACK_SHRINK);
  show_all_children();
}

std::vector<const Gtk::Label*> TranscriptDiagnosticCard::lines() const { return {lines_.begin(), lines_.end()}; }

// Holds whatever the builder makes for the present state: the builder is called with true once the
// wait is long enough to show, and with false before that.
DelayedSendIndicator::DelayedSendIndicator(std::optional<Instant> start, Builder builder)
    : builder_(std::move(builder)), model_([this] { rebuild(); }) {
  model_.setStart(start);
  rebuild();
}

DelayedSendIndicator::~DelayedSendIndicator() = default;

void DelayedSendIndicator::setStart(std::optional<Instant> start) {
  const bool was = model_.visible();
  model_.setStart(start);
  // For example, if the mark was shown and the new start hides it, `was` is true and visible()
  // false, so the child is rebuilt. With the state unchanged the child stays, unless the builder
  // gave none before and is asked again.
  if (model_.visible() != was || !child_) rebuild();
}

void DelayedSendIndicator::rebuild() {
  // The old child is released before the pointer changes. A missing builder or a null result
  // leaves the box empty.
  if (child_) releaseChild(*this, *child_);
  child_ = builder_ ? builder_(model_.visible()) : nullptr;
  if (!child_) return;
  pack_start(*child_, Gtk::PACK_EXPAND_WIDGET);
  child_->show();
}

ToolVisibilitySetting::ToolVisibilitySetting(ProviderContainer& container,
                                             std::vector<ToolVisibilityCategory> categories, const L10nContext& l10n,
                                             std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), container_(container), categories_(std::move(categories)) {
  const auto current = theme();
  for (const auto& category : categories_) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto* label = Gtk::make_managed<Gtk::Label>();
    setPlain(*label, l10n.l10n()->chatAlwaysShow(category.label), {.family = current.fontFamily, .size = 14},
             current.colorScheme.onSurface);
    label->set_xalign(0);
    auto* toggle = Gtk::make_managed<Gtk::Switch>();
    toggle->set_valign(Gtk::ALIGN_CENTER);
    toggle->get_accessible()->set_name(label->get_text());
    // This signal fires for changes made by code as well as by the user; following_ tells them
    // apart.
    toggle->property_active().signal_changed().connect([this, toggle, id = category.id] {
      if (following_) return;
      auto stored =
          container_.read(devicePreferencesProvider.notifier())->setAlwaysShowToolCategory(id, toggle->get_active());
      // The future is a parameter, not a capture: a parameter lives in the coroutine's frame,
      // while a capture would go with the temporary lambda before the write is done.
      spawn([](Future<void> written) -> Task<void> { co_await written; }(std::move(stored)), "tool visibility");
    });
    row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    row->pack_start(*toggle, Gtk::PACK_SHRINK);
    pack_start(*row, Gtk::PACK_SHRINK);
    switches_.push_back(toggle);
  }
  // Listening starts after the loop because follow() needs a switch for every category.
  shown_ = container_.listen(
      alwaysShowToolCategoryIdsProvider, [this](const auto&, const auto& ids) { follow(*ids); }, true);
  show_all_children();
}

ToolVisibilitySetting::~ToolVisibilitySetting() = default;

void ToolVisibilitySetting::follow(const std::set<std::string>& shown) {
  following_ = true;
  // switches_[i] belongs to categories_[i]. With categories a and b and a shown set of {b}, a goes
  // off and b on. The flag around the loop keeps these changes from being written back as the
  // user's choices.
  for (std::size_t i = 0; i < categories_.size(); ++i) switches_[i]->set_active(shown.contains(categories_[i].id));
  following_ = false;
}

}  // namespace vessa::ui
