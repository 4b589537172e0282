#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/text/utf16.h"
#include "state/composer/chat_composer_controller.h"

namespace vessa::test {

// A composer's field as a string and a caret, the way the view's buffer
// reports it; `onChange` runs after every change, as the buffer's signal.
class StringTextField : public ComposerTextField {
 public:
  std::string text() const override { return text_; }
  std::ptrdiff_t selectionStart() const override { return caret_; }
  std::ptrdiff_t selectionEnd() const override { return caret_; }
  void setText(const std::string& text, std::size_t caret) override {
    text_ = text;
    caret_ = static_cast<std::ptrdiff_t>(caret);
    if (onChange) onChange();
  }
  // The user types at the end.
  void type(const std::string& more) { setText(text_ + more, utf16Length(text_ + more)); }

  std::function<void()> onChange;

 private:
  std::string text_;
  std::ptrdiff_t caret_ = 0;
};

}  // namespace vessa::test
