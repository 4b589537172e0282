/*
 * Filters what enters a code field down to ASCII digits, and keeps an error row on screen only
 * while it has a text.
 */
#include "ui/devices/dialog_fields.h"

namespace vessa::ui {

void setUpCodeField(Gtk::Entry& field, int maxDigits) {
  field.set_max_length(maxDigits);
  field.set_alignment(Gtk::ALIGN_CENTER);
  field.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  field.signal_insert_text().connect(
      [&field](const Glib::ustring& text, int* position) {
        Glib::ustring digits;
        for (gunichar c : text) {
          if (c >= '0' && c <= '9') digits += c;
        }
        if (digits == text) return;
        g_signal_stop_emission_by_name(field.gobj(), "insert-text");
        // Emits insert-text again: the nested run finds only digits, returns at the check above
        // and lets the entry insert them. Pasting "12-34" is thus stopped, and "1234" goes in at
        // the same position.
        if (!digits.empty()) field.insert_text(digits, static_cast<int>(digits.bytes()), *position);
      },
      false);
}

DialogErrorRow::DialogErrorRow() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
  icon_.set_from_icon_name("dialog-error-symbolic", Gtk::ICON_SIZE_BUTTON);
  text_.set_line_wrap(true);
  text_.set_lines(3);
  text_.set_ellipsize(Pango::ELLIPSIZE_END);
  text_.get_style_context()->add_class("error");
  pack_start(icon_, Gtk::PACK_SHRINK);
  pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
}

void DialogErrorRow::setText(const std::optional<std::string>& text) {
  text_.set_text(text.value_or(""));
  set_visible(text.has_value());
}

}  // namespace vessa::ui
