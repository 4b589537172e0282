#include "config/virtual_display/display_port.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace vessa {
namespace {

TEST(DisplayPort, a_setting_that_is_not_a_port_falls_back_to_the_default_with_one_warning) {
  struct Case {
    const char* value;
    int expected;
    bool warned;
  };
  const Case cases[] = {
      {nullptr, 47817, false}, {"5900", 5900, false}, {"1", 1, false},        {"65535", 65535, false},
      {"0", 47817, true},      {"65536", 47817, true}, {"-5900", 47817, true}, {"", 47817, true},
      {"59x", 47817, true},    {" 5900", 47817, true}, {"0x1700", 47817, true}, {"99999999999", 47817, true},
  };
  for (const auto& c : cases) {
    const char* shown = c.value ? c.value : "(unset)";
    test::LogCapture log;
    EXPECT_EQ(displayPortFromSetting(c.value), c.expected) << shown;
    EXPECT_EQ(log.linesContaining("VESSA_DISPLAY_PORT").size(), c.warned ? 1u : 0u) << shown;
  }
}

}  // namespace
}  // namespace vessa
