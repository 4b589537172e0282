#pragma once

// A composer's text buffer as its state reads and rewrites it, in UTF-16
// code units where the buffer counts characters.

#include <gtkmm/textbuffer.h>

#include <string>

#include "state/composer/chat_composer_controller.h"

namespace vessa::ui {

class TextBufferField : public ComposerTextField {
 public:
  explicit TextBufferField(Glib::RefPtr<Gtk::TextBuffer> buffer) : buffer_(std::move(buffer)) {}

  const Glib::RefPtr<Gtk::TextBuffer>& buffer() const { return buffer_; }

  std::string text() const override;
  std::ptrdiff_t selectionStart() const override;
  std::ptrdiff_t selectionEnd() const override;
  void setText(const std::string& text, std::size_t caret) override;

 private:
  std::ptrdiff_t unitsBefore(const Gtk::TextIter& at) const;

  Glib::RefPtr<Gtk::TextBuffer> buffer_;
};

}  // namespace vessa::ui
