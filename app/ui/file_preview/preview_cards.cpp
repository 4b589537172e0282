/*
 * Builds the two cards a preview can show in place of content: one with an optional row of
 * actions, one for an error with a retry. Both use the same helpers for the icon, the wrapped
 * message and the centring. Everything is laid out once in the constructors: icon and message
 * colours are read from the theme at that moment, while the buttons receive the theme function
 * itself.
 */
#include "ui/file_preview/preview_cards.h"

#include <gtkmm/flowbox.h>

#include "ui/kit/action_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {
namespace {

constexpr double kCardIconSize = 44;
constexpr double kErrorIconSize = 40;
constexpr double kMessageSize = 14;
constexpr int kButtonSpacing = 8;

// The icon is drawn as text in the icon font. The label is managed, so it must be packed into a
// container, which then owns it.
Gtk::Label* glyph(KitIcon icon, double size, Argb color) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*label, icon);
  setLabelAttributes(*label, KitTextStyle{.family = std::string(kitIconFontFamily), .size = size}, color);
  label->set_halign(Gtk::ALIGN_CENTER);
  return label;
}

Gtk::Label* messageLabel(const std::string& text, const AppTheme& theme, Argb color, const char* name) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(text);
  label->set_name(name);
  label->set_line_wrap(true);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->set_halign(Gtk::ALIGN_CENTER);
  // Caps the natural width near 48 characters, so a long message wraps into a centred block
  // instead of stretching the card.
  label->set_max_width_chars(48);
  setLabelAttributes(*label, {.family = theme.fontFamily, .size = kMessageSize}, color);
  return label;
}

void centre(Gtk::Box& column) {
  column.set_halign(Gtk::ALIGN_CENTER);
  column.set_valign(Gtk::ALIGN_CENTER);
  column.set_margin_start(24);
  column.set_margin_end(24);
}

}  // namespace

PreviewFallbackCard::PreviewFallbackCard(std::function<AppTheme()> theme, KitIcon icon, const std::string& text,
                                         PreviewFallbackActions actions, const std::string& openText,
                                         const std::string& downloadText, const std::string& copyPathText)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), message_(text) {
  set_name("preview-fallback-card");
  centre(*this);
  const AppTheme shown = theme();
  pack_start(*glyph(icon, kCardIconSize, shown.colorScheme.onSurfaceVariant), Gtk::PACK_SHRINK);
  pack_start(*messageLabel(text, shown, shown.colorScheme.onSurface, "preview-fallback-message"), Gtk::PACK_SHRINK);
  const bool hasOpen = static_cast<bool>(actions.onOpen);
  // Collects the button without packing it, because the row below is set up from the final count.
  // The captures by reference are fine only because the lambda is not used beyond this
  // constructor.
  auto add = [&](const std::string& label, ActionStyle style, std::function<void()> run) {
    auto* button = Gtk::make_managed<AppActionButton>(label, style, theme);
    button->signal_clicked().connect(std::move(run));
    buttons_.push_back(button);
  };
  // A given openLabel replaces the general openText and has no effect without onOpen. With only
  // download and copy path given, download is the primary button and copy path a normal one.
  if (hasOpen) add(actions.openLabel.value_or(openText), ActionStyle::primary, actions.onOpen);
  if (actions.onDownload) add(downloadText, hasOpen ? ActionStyle::normal : ActionStyle::primary, actions.onDownload);
  if (actions.onCopyPath) add(copyPathText, ActionStyle::normal, actions.onCopyPath);
  if (!buttons_.empty()) {
    // The buttons wrap onto more rows when the card is narrow.
    auto* row = Gtk::make_managed<Gtk::FlowBox>();
    row->set_selection_mode(Gtk::SELECTION_NONE);
    row->set_column_spacing(kButtonSpacing);
    row->set_row_spacing(kButtonSpacing);
    row->set_halign(Gtk::ALIGN_CENTER);
    // Three buttons give a limit of three per line, and the minimum of one lets them fall to a
    // line each.
    row->set_max_children_per_line(static_cast<guint>(buttons_.size()));
    row->set_min_children_per_line(1);
    for (auto* button : buttons_) {
      row->add(*button);
      // The flow box's own children would take the keyboard focus first.
      if (auto* child = dynamic_cast<Gtk::FlowBoxChild*>(button->get_parent())) child->set_can_focus(false);
    }
    pack_start(*row, Gtk::PACK_SHRINK);
  }
  show_all_children();
}

PreviewErrorBody::PreviewErrorBody(std::function<AppTheme()> theme, const std::string& text,
                                   std::function<void()> onRetry, const std::string& retryText)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), message_(text) {
  set_name("preview-error-body");
  centre(*this);
  const AppTheme shown = theme();
  pack_start(*glyph(KitIcon::errorOutline, kErrorIconSize, shown.colorScheme.error), Gtk::PACK_SHRINK);
  pack_start(*messageLabel(text, shown, shown.colorScheme.error, "preview-error-message"), Gtk::PACK_SHRINK);
  // The box owns the managed button once it is packed, so retry_ stays valid as long as the body
  // does.
  retry_ = Gtk::make_managed<AppActionButton>(retryText, ActionStyle::normal, theme, KitIcon::refresh);
  retry_->set_halign(Gtk::ALIGN_CENTER);
  retry_->signal_clicked().connect(std::move(onRetry));
  pack_start(*retry_, Gtk::PACK_SHRINK);
  show_all_children();
}

}  // namespace vessa::ui
