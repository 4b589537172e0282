#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vessa {

// A byte count for people: below 1024 the number with the locale's digit
// grouping and " B" ("1,023 B"); from there in KB, MB, GB or TB (1024 each,
// never past TB) with at most one decimal, halves rounded away from zero,
// written with the locale's decimal mark ("1.5 KB", "1 MB", "1,5 KB" in
// German). `locale` is a language tag such as "de", "pt-BR" or "zh_Hans";
// a language without a table of its own reads as English.
std::string humanBytes(std::int64_t bytes, std::string_view locale = "en");

}  // namespace vessa
