#pragma once

// One event of an update run, as the update sheet reads it. The Linux run
// and the platform channel both speak these stages by their wire names.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

enum class AppSelfUpdateStage { checking, downloading, extracting, installing, upToDate, error, dismissed };

inline constexpr std::array<std::pair<AppSelfUpdateStage, std::string_view>, 7> appSelfUpdateStageNames{{
    {AppSelfUpdateStage::checking, "checking"},
    {AppSelfUpdateStage::downloading, "downloading"},
    {AppSelfUpdateStage::extracting, "extracting"},
    {AppSelfUpdateStage::installing, "installing"},
    {AppSelfUpdateStage::upToDate, "upToDate"},
    {AppSelfUpdateStage::error, "error"},
    {AppSelfUpdateStage::dismissed, "dismissed"},
}};

inline std::string_view appSelfUpdateStageWireName(AppSelfUpdateStage stage) {
  for (const auto& [value, name] : appSelfUpdateStageNames) {
    if (value == stage) return name;
  }
  return {};
}

// Nothing for a name that is not a stage.
inline std::optional<AppSelfUpdateStage> appSelfUpdateStageFromWireName(std::string_view name) {
  for (const auto& [value, wire] : appSelfUpdateStageNames) {
    if (wire == name) return value;
  }
  return std::nullopt;
}

struct AppSelfUpdateProgress {
  AppSelfUpdateStage stage = AppSelfUpdateStage::checking;
  std::int64_t received = 0;
  std::int64_t total = 0;
  double progress = 0.0;
  std::optional<std::string> message;

  bool operator==(const AppSelfUpdateProgress&) const = default;
};

}  // namespace vessa
