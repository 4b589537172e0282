/*
 * Runs imageErrorText over several messages: the prefix passed in is removed where the message
 * begins with it, even if nothing remains, and is left alone further inside.
 */
#include "domain/timeline/image_error_text.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(ImageErrorText, drops_only_a_leading_bad_state_prefix) {
  const std::pair<std::string, std::string> cases[] = {
      {"Bad state: image too large", "image too large"},
      {"Network unreachable", "Network unreachable"},
      {"Decoder said Bad state: x", "Decoder said Bad state: x"},
      {"Bad state: ", ""},
  };
  for (const auto& [error, expected] : cases) EXPECT_EQ(imageErrorText(error, "Bad state: "), expected);
  EXPECT_EQ(imageErrorText("Bad state: x", ""), "Bad state: x");
}

}  // namespace
}  // namespace vessa
