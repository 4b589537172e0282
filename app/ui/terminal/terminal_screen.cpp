#include "ui/terminal/terminal_screen.h"

#include <pango/pango.h>
#include <vte/vte.h>

#include <array>
#include <cstdint>
#include <string>

#include "state/kit/pango_owned.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/terminal_session_controller.h"
#include "terminal/terminal_themes.h"
#include "ui/terminal/vte_terminal_model.h"

namespace vessa::ui {
namespace {

GdkRGBA rgbaOf(Argb color) {
  return GdkRGBA{((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                 ((color >> 24) & 0xFF) / 255.0};
}

// The terminal face and its fallbacks, at the device's size.
std::string fontDescription(const std::optional<std::string>& family, double size) {
  std::string families = family ? *family + "," : std::string();
  families += "JetBrains Mono,Symbols Nerd Font Mono,Noto Sans SC,Menlo,monospace";
  return families + " " + std::to_string(static_cast<int>(size));
}

}  // namespace

TerminalScreen::TerminalScreen(ProviderContainer& container, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), theme_(std::move(theme)) {
  set_name("terminal-screen");
  set_margin_start(12);
  set_margin_end(12);
  prefs_ = container_.listen(devicePreferencesProvider, [this](const auto&, const auto&) { style(); });
}

TerminalScreen::~TerminalScreen() {
  prefs_.close();
  if (model_ != nullptr && model_->view().get_parent() == this) remove(model_->view());
}

void TerminalScreen::showTab(std::shared_ptr<const OpenTab> tab) {
  auto* model = tab && tab->controller ? dynamic_cast<VteTerminalModel*>(&tab->controller->terminal()) : nullptr;
  tab_ = std::move(tab);
  if (model == model_) return;
  if (model_ != nullptr && model_->view().get_parent() == this) remove(model_->view());
  model_ = model;
  if (model_ == nullptr) return;
  Gtk::Widget& view = model_->view();
  if (auto* parent = view.get_parent()) parent->remove(view);
  pack_start(view, Gtk::PACK_EXPAND_WIDGET);
  style();
  view.show();
  if (active_) view.grab_focus();
}

void TerminalScreen::setActive(bool active) {
  active_ = active;
  if (active_ && model_ != nullptr) model_->view().grab_focus();
}

void TerminalScreen::style() {
  if (model_ == nullptr) return;
  const AppTheme theme = theme_();
  const auto& scheme = theme.colorScheme;
  auto* terminal = model_->terminal();
  // The palette of the surface's brightness; its background is never
  // painted (the surface shows through), it only answers what the text
  // is read against.
  const TerminalPalette& palette = AppTerminalThemes::forBrightness(scheme.isDark());
  const std::array<std::uint32_t, 16> ansi{palette.black,       palette.red,         palette.green,
                                           palette.yellow,      palette.blue,        palette.magenta,
                                           palette.cyan,        palette.white,       palette.brightBlack,
                                           palette.brightRed,   palette.brightGreen, palette.brightYellow,
                                           palette.brightBlue,  palette.brightMagenta, palette.brightCyan,
                                           palette.brightWhite};
  std::array<GdkRGBA, 16> colors{};
  for (std::size_t i = 0; i < ansi.size(); ++i) colors[i] = rgbaOf(ansi[i] | 0xFF000000u);
  const GdkRGBA foreground = rgbaOf(palette.foreground | 0xFF000000u);
  const GdkRGBA background = rgbaOf(scheme.surface);
  vte_terminal_set_colors(terminal, &foreground, &background, colors.data(), colors.size());
  const GdkRGBA cursor = rgbaOf(palette.cursor | 0xFF000000u);
  vte_terminal_set_color_cursor(terminal, &cursor);
  const GdkRGBA selection = rgbaOf(palette.selection);
  vte_terminal_set_color_highlight(terminal, &selection);
  const auto prefs = container_.read(devicePreferencesProvider);
  const std::string description = fontDescription(prefs->terminalFontFamily, prefs->terminalFontSize);
  const PangoFontDescriptionPtr font(pango_font_description_from_string(description.c_str()));
  vte_terminal_set_font(terminal, font.get());
}

}  // namespace vessa::ui
