#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/textview.h>

#include <functional>
#include <optional>
#include <string>

#include "state/markdown/markdown_text_style.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

// The in-place editor of one markdown block's source: a multi-line field in
// the code font that takes the focus when shown, with Cancel and Done below.
// Escape cancels; Control+Enter and Meta+Enter submit.
class MarkdownBlockEditField : public Gtk::Box {
 public:
  struct Options {
    std::string text;
    // Byte offset of the caret in `text`.
    std::size_t caret = 0;
    bool saving = false;
    std::function<void()> onSubmit;
    std::function<void()> onCancel;
    // The text and caret after every edit, for the caller's controller.
    std::function<void(std::string text, std::size_t caret)> onChanged;
    std::optional<MarkdownTextStyle> style;
  };

  MarkdownBlockEditField(const AppLocalizations& texts, Options options);

  // Disables the field and both buttons while a save runs.
  void setSaving(bool saving);
  std::string text() const;

  Gtk::TextView& input() { return input_; }
  Gtk::Button& cancelButton() { return cancel_; }
  Gtk::Button& doneButton() { return done_; }
  Gtk::Label& hint() { return hint_; }

 private:
  bool onKey(GdkEventKey* event);
  void onBufferChanged();

  Options options_;
  Gtk::Overlay field_;
  Gtk::TextView input_;
  Gtk::Label hint_;
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button cancel_;
  Gtk::Button done_;
};

}  // namespace vessa::ui
