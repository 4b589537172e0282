#pragma once

// The head of a host file script's answer: up to three NUL-ended fields,
// then whatever follows, NULs and all.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vessa {

struct LeadingNulFields {
  std::string_view whole;
  std::array<std::string_view, 3> fields;
  std::size_t count = 0;
  // What follows the last separator read.
  std::string_view rest;

  // The reason of a "VCERR" answer: its second field, or what follows a
  // lone first separator; none for any other answer.
  std::optional<std::string_view> errorWord() const;
};

LeadingNulFields leadingNulFields(std::string_view output);

}  // namespace vessa
