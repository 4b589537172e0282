#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vessa {

// Stored enumerations are kept by value name. Each one specialises
// StoredNames with its names in declaration order.
template <class E>
struct StoredNames;

template <class E>
std::string_view valueName(E value) {
  return StoredNames<E>::names[static_cast<std::size_t>(value)];
}

// Nothing for a name that is not one of the values; readers then use the
// field's default.
template <class E>
std::optional<E> valueByName(std::string_view name) {
  const auto& names = StoredNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

enum class ThemeMode { system, light, dark };

enum class Brightness { light, dark };
// `automatic` is stored as "auto", which C++ reserves.
enum class UiScaleMode { automatic, standard, compact, large };
enum class DetailViewMode { terminal, chat };
enum class InputAssistMode { hidden, keys, actions, keyboard };
enum class ImeLanguage { chinese, japanese };
enum class RazuLayoutMode { listOnly, both, terminalOnly };
enum class BrowserRouteMode { automatic, viaHost, direct };

template <>
struct StoredNames<ThemeMode> {
  static constexpr std::array<std::string_view, 3> names{"system", "light", "dark"};
};
template <>
struct StoredNames<UiScaleMode> {
  static constexpr std::array<std::string_view, 4> names{"auto", "standard", "compact", "large"};
};
template <>
struct StoredNames<DetailViewMode> {
  static constexpr std::array<std::string_view, 2> names{"terminal", "chat"};
};
template <>
struct StoredNames<InputAssistMode> {
  static constexpr std::array<std::string_view, 4> names{"hidden", "keys", "actions", "keyboard"};
};
template <>
struct StoredNames<ImeLanguage> {
  static constexpr std::array<std::string_view, 2> names{"chinese", "japanese"};
};
template <>
struct StoredNames<RazuLayoutMode> {
  static constexpr std::array<std::string_view, 3> names{"listOnly", "both", "terminalOnly"};
};
template <>
struct StoredNames<BrowserRouteMode> {
  static constexpr std::array<std::string_view, 3> names{"auto", "viaHost", "direct"};
};

}  // namespace vessa
