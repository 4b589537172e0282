#include "domain/android_screen/android_screen_command.h"

#include <cmath>
#include <initializer_list>
#include <string_view>

#include "core/text/utf16.h"

namespace vessa {
namespace {

bool oneOf(const Json& value, std::initializer_list<std::string_view> names) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  for (const auto name : names) {
    if (text == name) return true;
  }
  return false;
}

// Integers and reals alike; a range includes both ends.
bool numberWithin(const Json& message, const char* key, double low, double high) {
  const auto found = message.find(key);
  if (found == message.end() || !found->is_number()) return false;
  const double value = found->get<double>();
  return std::isfinite(value) && value >= low && value <= high;
}

bool absentOrNull(const Json& message, const char* key) {
  const auto found = message.find(key);
  return found == message.end() || found->is_null();
}

bool textWithin(const Json& message, const char* key, std::size_t most) {
  const auto found = message.find(key);
  if (found == message.end() || !found->is_string()) return false;
  const std::size_t units = utf16Length(found->get_ref<const std::string&>());
  return units >= 1 && units <= most;
}

bool clickCount(const Json& message) {
  if (absentOrNull(message, "n")) return true;
  const Json& n = message["n"];
  if (!n.is_number()) return false;
  const double count = n.get<double>();
  return count == 1 || count == 2;
}

bool keyModifiers(const Json& message) {
  if (absentOrNull(message, "mods")) return true;
  const Json& mods = message["mods"];
  if (!mods.is_array() || mods.size() > 4) return false;
  for (const auto& each : mods) {
    if (!oneOf(each, {"ctrl", "alt", "shift", "cmd"})) return false;
  }
  return true;
}

}  // namespace

bool isAndroidScreenCommand(const Json& message) {
  if (!message.is_object()) return false;
  const auto op = message.find("op");
  if (op == message.end() || !op->is_string()) return false;
  const auto& name = op->get_ref<const std::string&>();
  if (name == "input") {
    const auto kind = message.find("kind");
    return kind != message.end() && oneOf(*kind, {"click", "rclick", "down", "move", "up", "rdown", "rup"}) &&
           numberWithin(message, "x", 0, 1) && numberWithin(message, "y", 0, 1) && clickCount(message);
  }
  if (name == "scroll") {
    const bool finish = absentOrNull(message, "finish") || message["finish"].is_boolean();
    return numberWithin(message, "x", 0, 1) && numberWithin(message, "y", 0, 1) &&
           numberWithin(message, "dx", -10000, 10000) && numberWithin(message, "dy", -10000, 10000) && finish;
  }
  if (name == "text") return textWithin(message, "s", 4096);
  if (name == "key") return textWithin(message, "k", 32) && keyModifiers(message);
  if (name == "global") {
    const auto action = message.find("action");
    return action != message.end() && oneOf(*action, {"back", "home", "recents"});
  }
  return false;
}

}  // namespace vessa
