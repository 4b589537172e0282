#pragma once

#include <cstdint>
#include <string_view>

namespace vessa {

// One step of a template, tokenised when the catalogue is generated: a
// literal (`length` bytes at `offset` of the table's text), an argument
// spliced as it stands, an argument in the locale's decimal format, or a
// plural choice. A plural token is followed by `length` tokens of forms; a
// form (`argument` is its category, zero to other) by `length` tokens of
// its body.
struct MessageToken {
  enum Kind : std::uint8_t { literal, spliced, number, plural, form };
  Kind kind;
  std::uint8_t argument;
  std::uint16_t length;
  std::uint32_t offset;
};

// A locale's messages as constant data. `text` holds the fixed texts, each
// NUL-terminated at `fixedOffsets[id]`, then the literals of the templates;
// template `id` is tokens [templateOffsets[id], templateOffsets[id + 1]).
struct MessageTable {
  const char* text;
  std::uint32_t textSize;
  const std::uint32_t* fixedOffsets;
  const MessageToken* tokens;
  std::uint32_t tokenCount;
  const std::uint32_t* templateOffsets;
};

// An argument of a message: an integer or a text.
class MessageArgument {
 public:
  MessageArgument(std::int64_t integer) : isInteger_(true), integer_(integer) {}
  MessageArgument(std::string_view text) : text_(text) {}

  bool isInteger() const { return isInteger_; }
  std::int64_t integer() const { return integer_; }
  std::string_view text() const { return text_; }

 private:
  bool isInteger_ = false;
  std::int64_t integer_ = 0;
  std::string_view text_;
};

}  // namespace vessa
