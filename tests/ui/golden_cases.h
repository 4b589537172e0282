#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

namespace vessa::test {

// The brightness a golden picture is painted in.
struct GoldenTheme {
  const char* name;
  bool dark;
};

inline void PrintTo(const GoldenTheme& theme, std::ostream* out) { *out << theme.name; }

inline constexpr GoldenTheme kGoldenThemes[] = {{"light", false}, {"dark", true}};

// A case of a suite run over its views and both brightnesses is named as
// its golden file: "<view>_<theme>".
template <typename View>
std::string goldenCaseName(const ::testing::TestParamInfo<std::tuple<View, GoldenTheme>>& info) {
  return std::string(std::get<View>(info.param).name) + "_" + std::get<GoldenTheme>(info.param).name;
}

}  // namespace vessa::test
