#include "domain/host_setup/host_home.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(HostHome, only_an_absolute_path_on_one_line_is_a_home) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/home/u", "/home/u"},
      {"  /home/u \n", "/home/u"},
      {"/home/my user", "/home/my user"},
      {"", std::nullopt},
      {"home/u", std::nullopt},
      {"~", std::nullopt},
      {"/home/u\n/other", std::nullopt},
      {"Welcome!\n/home/u", std::nullopt},
  };
  for (const auto& [output, home] : cases) EXPECT_EQ(parseHostHome(output), home) << output;
}

}  // namespace
}  // namespace vessa
