/*
 * Lays a text view under a placeholder label with two buttons below, and reports what the user
 * does through the callbacks kept in options_. A buffer change runs onBufferChanged, which updates
 * the placeholder and then passes on the text and caret. Key presses reach onKey before the text
 * view handles them, and the buttons call the same callbacks as the keys. The widget does not
 * close itself or start a save: the caller does that and calls setSaving.
 */
#include "ui/markdown_editor/markdown_block_edit_field.h"

#include <gdk/gdkkeysyms.h>
#include <pangomm/fontdescription.h>

#include <cmath>

#include "core/text/utf16.h"
#include "l10n/gen/app_localizations.h"
#include "state/markdown_editor/markdown_editor_views.h"

namespace vessa::ui {
namespace {

Pango::FontDescription fontOf(const MarkdownTextStyle& style) {
  std::string families = style.family.value_or("monospace");
  for (const std::string& fallback : style.familyFallback) families += "," + fallback;
  Pango::FontDescription font;
  font.set_family(families);
  // An absolute size is in device units rather than points, in Pango's steps of 1/1024: 14 becomes
  // 14336.
  font.set_absolute_size(style.size.value_or(14) * PANGO_SCALE);
  return font;
}

}  // namespace

MarkdownBlockEditField::MarkdownBlockEditField(const AppLocalizations& texts, Options options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), options_(std::move(options)) {
  set_name("markdown-block-edit");
  const MarkdownTextStyle style = markdownBlockEditFieldStyle(options_.style);
  const double size = style.size.value_or(14);
  input_.set_name("markdown-block-edit-field");
  input_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // Tab moves the focus on instead of going into the text.
  input_.set_accepts_tab(false);
  input_.override_font(fontOf(style));
  // GTK 3 text views have no line height: the extra 0.4 of the size goes
  // around each line.
  const int leading = static_cast<int>(std::lround(size * (style.lineHeight.value_or(1.4) - 1)));
  // Size 14 at line height 1.4 gives 5.6, rounded to 6: 3 above, 3 below and 6 between wrapped
  // rows. An odd leading puts its spare pixel below, so the two parts still add up.
  input_.set_pixels_above_lines(leading / 2);
  input_.set_pixels_below_lines(leading - leading / 2);
  input_.set_pixels_inside_wrap(leading);
  input_.set_left_margin(8);
  input_.set_right_margin(8);
  input_.set_top_margin(6);
  input_.set_bottom_margin(6);
  // Filled before the changed handler is connected, so the initial text is not reported as an
  // edit.
  input_.get_buffer()->set_text(options_.text);
  const auto caretOffset = static_cast<int>(utf16Length(std::string_view(options_.text).substr(
      0, std::min(options_.caret, options_.text.size()))));
  input_.get_buffer()->place_cursor(input_.get_buffer()->get_iter_at_offset(caretOffset));
  input_.get_buffer()->signal_changed().connect(sigc::mem_fun(*this, &MarkdownBlockEditField::onBufferChanged));
  // The false connects onKey ahead of the text view's own handler, so a key it takes does not also
  // edit the text.
  input_.signal_key_press_event().connect(sigc::mem_fun(*this, &MarkdownBlockEditField::onKey), false);
  // Autofocus: the editor opens in place of the body the user tapped.
  input_.signal_map().connect([this] { input_.grab_focus(); });

  hint_.set_text(std::string(texts.markdownEditorPlaceholder()));
  hint_.set_halign(Gtk::ALIGN_START);
  hint_.set_valign(Gtk::ALIGN_START);
  hint_.set_margin_start(8);
  hint_.set_margin_top(6);
  hint_.override_font(fontOf(style));
  hint_.get_style_context()->add_class("dim-label");
  // Keeps the show_all below from laying the hint over existing text; its visibility is set by
  // hand afterwards.
  hint_.set_no_show_all(true);
  field_.add(input_);
  field_.add_overlay(hint_);
  field_.set_overlay_pass_through(hint_, true);
  pack_start(field_, Gtk::PACK_SHRINK);

  cancel_.set_label(std::string(texts.commonCancel()));
  cancel_.set_name("markdown-block-edit-cancel");
  cancel_.signal_clicked().connect([this] {
    if (options_.onCancel) options_.onCancel();
  });
  done_.set_label(std::string(texts.markdownEditDone()));
  done_.set_name("markdown-block-edit-done");
  done_.get_style_context()->add_class("suggested-action");
  done_.signal_clicked().connect([this] {
    if (options_.onSubmit) options_.onSubmit();
  });
  buttons_.set_halign(Gtk::ALIGN_END);
  buttons_.pack_start(cancel_, Gtk::PACK_SHRINK);
  buttons_.pack_start(done_, Gtk::PACK_SHRINK);
  pack_start(buttons_, Gtk::PACK_SHRINK);

  show_all();
  hint_.set_visible(options_.text.empty());
  setSaving(options_.saving);
}

void MarkdownBlockEditField::setSaving(bool saving) {
  options_.saving = saving;
  input_.set_sensitive(!saving);
  cancel_.set_sensitive(!saving);
  done_.set_sensitive(!saving);
}

std::string MarkdownBlockEditField::text() const {
  return input_.get_buffer()->get_text(true);
}

void MarkdownBlockEditField::onBufferChanged() {
  const std::string current = text();
  hint_.set_visible(current.empty());
  if (!options_.onChanged) return;
  const auto buffer = input_.get_buffer();
  // Counted in UTF-8 bytes, the unit of Options::caret: with the caret after "aé" this reports 3,
  // not 2.
  const Glib::ustring before = buffer->get_text(buffer->begin(), buffer->get_iter_at_mark(buffer->get_insert()), true);
  options_.onChanged(current, before.bytes());
}

bool MarkdownBlockEditField::onKey(GdkEventKey* event) {
  // Masks out Caps Lock and Num Lock, so Escape still counts as unmodified while either is on.
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (event->keyval == GDK_KEY_Escape && modifiers == 0) {
    if (options_.onCancel) options_.onCancel();
    return true;
  }
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
  const bool submitModifier = (modifiers & (GDK_CONTROL_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  if (enter && submitModifier) {
    if (options_.onSubmit) options_.onSubmit();
    return true;
  }
  return false;
}

}  // namespace vessa::ui
