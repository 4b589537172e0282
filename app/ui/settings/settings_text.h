#pragma once

// The text styles and small helpers the settings views share.

#include <gtkmm/label.h>

#include <string>

#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {

enum class SettingsText { heading, title, body, label, small };

inline KitTextStyle settingsTextStyle(const AppTheme& theme, SettingsText text) {
  switch (text) {
    case SettingsText::heading:
      return {theme.fontFamily, 20, 600, 1.25};
    case SettingsText::title:
      return {theme.fontFamily, 15, 500, 1.3};
    case SettingsText::body:
      return {theme.fontFamily, 13, 400, 0};
    case SettingsText::label:
      return {theme.fontFamily, 12, 600, 0};
    case SettingsText::small:
      return {theme.fontFamily, 11, 500, 0};
  }
  return {theme.fontFamily, 13, 400, 0};
}

inline void styleLabel(Gtk::Label& label, const AppTheme& theme, SettingsText text, Argb color) {
  setLabelAttributes(label, settingsTextStyle(theme, text), color);
}

// A glyph of the icon font at `size` pixels; it says nothing read out.
inline void styleGlyph(Gtk::Label& label, KitIcon icon, double size, Argb color) {
  setIconGlyph(label, icon);
  setLabelAttributes(label, KitTextStyle{std::string(kitIconFontFamily), size, 400, 0}, color);
}

}  // namespace vessa::ui
