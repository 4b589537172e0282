#include "domain/chat/parsing/compact_count.h"

namespace vessa {
namespace {

// Rounds half up on the exact decimal value: 1150 reads 1.2k and 1250 1.3k,
// which printing the binary fraction count / 1000 would not both give.
std::int64_t roundedQuotient(std::int64_t count, std::int64_t divisor) {
  return count / divisor + (count % divisor * 2 >= divisor ? 1 : 0);
}

std::string withOneDecimal(std::int64_t tenths) {
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string compactCount(std::int64_t count) {
  if (count >= 1'000'000) return withOneDecimal(roundedQuotient(count, 100'000)) + "M";
  if (count < 1'000) return std::to_string(count);
  // The unit follows the count, not the rounded figure: 9999 reads 10.0k
  // and 999999 reads 1000k.
  if (count < 10'000) return withOneDecimal(roundedQuotient(count, 100)) + "k";
  return std::to_string(roundedQuotient(count, 1'000)) + "k";
}

}  // namespace vessa
