#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "theme/app_theme.h"

namespace vessa::test {

// The brightness a golden picture is painted in.
struct GoldenTheme {
  const char* name;
  bool dark;
};

inline void PrintTo(const GoldenTheme& theme, std::ostream* out) { *out << theme.name; }

inline constexpr GoldenTheme kGoldenThemes[] = {{"light", false}, {"dark", true}};

// The app's default theme in that brightness, in the face the tests pin.
inline AppTheme goldenAppTheme(bool dark) {
  auto theme = dark ? AppTheme::dark(defaultThemeSeed) : AppTheme::light(defaultThemeSeed);
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

// A case of a suite run over its views and both brightnesses is named as
// its golden file: "<view>_<theme>".
template <typename View>
std::string goldenCaseName(const ::testing::TestParamInfo<std::tuple<View, GoldenTheme>>& info) {
  return std::string(std::get<View>(info.param).name) + "_" + std::get<GoldenTheme>(info.param).name;
}

}  // namespace vessa::test
