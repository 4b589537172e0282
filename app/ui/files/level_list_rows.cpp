#include "ui/files/level_list_rows.h"

#include "l10n/gen/app_localizations.h"
#include "state/files/level_list_model.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {
namespace {

constexpr double kTextSize = 13;

// A flat button whose label reads as a link in the primary colour.
void makeTextButton(Gtk::Button& button, const AppTheme& theme, const std::string& text) {
  button.set_relief(Gtk::RELIEF_NONE);
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(text);
  setLabelAttributes(*label, {.family = theme.fontFamily, .size = kTextSize, .weight = 500},
                     theme.colorScheme.primary);
  button.add(*label);
}

}  // namespace

Spinner::Spinner(std::function<AppTheme()> theme) : PulseSpinner(nullptr, std::move(theme), 16, std::nullopt, 1200) {}

ErrorRow::ErrorRow(std::function<AppTheme()> theme, const AppLocalizations& texts, const std::exception_ptr& error,
                   std::function<void()> retry, std::optional<std::string> message)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
  const auto look = theme();
  const Argb errorColor = look.colorScheme.error;
  setIconGlyph(glyph_, KitIcon::errorOutline);
  setLabelAttributes(glyph_, {.family = std::string(kitIconFontFamily), .size = 18}, errorColor);
  // Folder names reach the message through the host: never markup.
  message_.set_use_markup(false);
  message_.set_text(message.value_or(levelListErrorText(texts, error)));
  message_.set_xalign(0);
  message_.set_line_wrap(true);
  setLabelAttributes(message_, {.family = look.fontFamily, .size = kTextSize}, errorColor);
  makeTextButton(retry_, look, std::string(texts.commonRetry()));
  retry_.signal_clicked().connect([retry = std::move(retry)] {
    if (retry) retry();
  });
  pack_start(glyph_, Gtk::PACK_SHRINK);
  pack_start(message_, Gtk::PACK_SHRINK);
  pack_start(retry_, Gtk::PACK_SHRINK);
  show_all();
}

LoadMoreRow::LoadMoreRow(std::function<AppTheme()> theme, const AppLocalizations& texts, bool loading,
                         std::function<void()> action)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
  const auto look = theme();
  if (loading) {
    pack_start(*Gtk::make_managed<Spinner>(theme), Gtk::PACK_SHRINK);
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_text(std::string(texts.filesLoadingOlderItems()));
    setLabelAttributes(*label, {.family = look.fontFamily, .size = kTextSize}, look.colorScheme.onSurfaceVariant);
    pack_start(*label, Gtk::PACK_SHRINK);
  } else {
    button_ = Gtk::make_managed<Gtk::Button>();
    makeTextButton(*button_, look, std::string(texts.filesLoadOlderItems()));
    button_->signal_clicked().connect([action = std::move(action)] {
      if (action) action();
    });
    pack_start(*button_, Gtk::PACK_SHRINK);
  }
  show_all();
}

EmptyRow::EmptyRow(std::function<AppTheme()> theme, const AppLocalizations& texts) {
  const auto look = theme();
  set_text(std::string(texts.filesEmptyFolder()));
  setLabelAttributes(*this, {.family = look.fontFamily, .size = 14}, look.colorScheme.onSurfaceVariant);
}

}  // namespace vessa::ui
