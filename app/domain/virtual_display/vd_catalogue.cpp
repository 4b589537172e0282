#include "domain/virtual_display/vd_catalogue.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/errors.h"
#include "core/text/hashing.h"

namespace vessa {

namespace {

// Hosts send sizes and ids as numbers that may carry a fraction.
std::optional<std::int64_t> integerPart(const JsonObjectReader& reader, std::string_view key) {
  const auto number = reader.optionalNumber(key);
  if (!number) return std::nullopt;
  if (!std::isfinite(*number)) throw FormatError(reader.path() + "." + std::string(key) + " is not finite");
  return static_cast<std::int64_t>(std::trunc(*number));
}

std::int64_t requiredIntegerPart(const JsonObjectReader& reader, std::string_view key) {
  auto value = integerPart(reader, key);
  if (!value) throw FormatError(reader.path() + "." + std::string(key) + " is missing");
  return *value;
}

const Json* listIn(const Json& object, std::string_view key, const std::string& path) {
  if (!object.is_object()) throw FormatError(path + " is not an object");
  return JsonObjectReader(object, path).optionalArray(key);
}

template <class T>
std::vector<T> objectsOf(const Json* list, const std::string& path) {
  std::vector<T> records;
  if (list == nullptr) return records;
  std::size_t index = 0;
  for (const auto& entry : *list) {
    if (entry.is_object()) {
      try {
        records.push_back(T::fromJson(entry));
      } catch (const FormatError& error) {
        throw FormatError(path + "[" + std::to_string(index) + "]: " + error.message());
      }
    }
    ++index;
  }
  return records;
}

}  // namespace

VdDisplay VdDisplay::fromJson(const Json& json) {
  const JsonObjectReader reader(json, "display");
  VdDisplay display;
  display.id = requiredIntegerPart(reader, "id");
  display.name = reader.optionalString("name").value_or("Display");
  display.pixelWidth = requiredIntegerPart(reader, "pixelWidth");
  display.pixelHeight = requiredIntegerPart(reader, "pixelHeight");
  display.scale = reader.optionalNumber("scale").value_or(1.0);
  display.isPrimary = reader.optionalBool("isPrimary").value_or(false);
  display.asleep = reader.optionalBool("asleep").value_or(false);
  return display;
}

std::size_t VdDisplay::hash() const { return hashValues(id, name, pixelWidth, pixelHeight, scale, isPrimary, asleep); }

VdWindow VdWindow::fromJson(const Json& json) {
  const JsonObjectReader reader(json, "window");
  VdWindow window;
  window.id = integerPart(reader, "id").value_or(0);
  window.title = reader.optionalString("title").value_or("");
  window.onScreen = reader.optionalBool("onScreen").value_or(true);
  window.w = integerPart(reader, "w").value_or(0);
  window.h = integerPart(reader, "h").value_or(0);
  return window;
}

std::size_t VdWindow::hash() const { return hashValues(id, title, w, h, onScreen); }

VdApplication VdApplication::fromJson(const Json& json) {
  const JsonObjectReader reader(json, "application");
  VdApplication application;
  application.bundleId = reader.optionalString("bundleId").value_or("");
  application.name = reader.optionalString("name").value_or("");
  application.windowCount = integerPart(reader, "windowCount").value_or(0);
  application.path = reader.optionalString("path").value_or("");
  for (auto& window : objectsOf<VdWindow>(reader.optionalArray("windows"), "windows")) {
    if (window.id != 0) application.windows.push_back(std::move(window));
  }
  return application;
}

std::size_t VdApplication::hash() const {
  std::size_t windowsHash = windows.size();
  for (const auto& window : windows) hashCombine(windowsHash, window.hash());
  return hashValues(bundleId, name, windowCount, path, windowsHash);
}

std::vector<VdDisplay> vdDisplaysFromJson(const Json& reply) {
  return objectsOf<VdDisplay>(listIn(reply, "displays", "reply"), "displays");
}

std::vector<VdApplication> vdApplicationsFromJson(const Json& reply) {
  return objectsOf<VdApplication>(listIn(reply, "applications", "reply"), "applications");
}

VdDisplaysReading vdReadDisplaysReply(const Json& reply) {
  VdDisplaysReading reading;
  reading.state.displays = vdDisplaysFromJson(reply);
  reading.applications = vdApplicationsFromJson(reply);
  const JsonObjectReader reader(reply, "reply");
  reading.state.primaryOnly = reader.optionalBool("primaryOnly").value_or(false);
  reading.state.locked = reader.optionalBool("locked").value_or(false);
  // Capabilities are words a host may add to; anything but a list offers none.
  const auto capabilities = reply.find("capabilities");
  if (capabilities != reply.end() && capabilities->is_array()) {
    for (const auto& word : *capabilities) {
      if (word.is_string() && word.get_ref<const std::string&>() == "wake") reading.state.canWake = true;
    }
  }
  return reading;
}

bool vdSameApplications(const std::vector<VdApplication>& present, const std::vector<VdApplication>& next) {
  if (present.size() != next.size()) return false;
  for (std::size_t i = 0; i < present.size(); ++i) {
    const auto& a = present[i];
    const auto& b = next[i];
    if (a.bundleId != b.bundleId || a.name != b.name || a.path != b.path || a.windows.size() != b.windows.size()) {
      return false;
    }
    for (std::size_t j = 0; j < a.windows.size(); ++j) {
      const auto& x = a.windows[j];
      const auto& y = b.windows[j];
      if (x.id != y.id || x.title != y.title || x.onScreen != y.onScreen) return false;
    }
  }
  return true;
}

std::vector<VdApplication> vdWithoutWindow(const std::vector<VdApplication>& applications, std::int64_t windowId) {
  std::vector<VdApplication> rebuilt;
  rebuilt.reserve(applications.size());
  for (const auto& application : applications) {
    if (!vdListsWindow({application}, windowId)) {
      rebuilt.push_back(application);
      continue;
    }
    VdApplication copy = application;
    std::erase_if(copy.windows, [windowId](const VdWindow& window) { return window.id == windowId; });
    if (copy.windows.empty()) continue;
    copy.windowCount = static_cast<std::int64_t>(copy.windows.size());
    rebuilt.push_back(std::move(copy));
  }
  return rebuilt;
}

bool vdListsWindow(const std::vector<VdApplication>& applications, std::int64_t windowId) {
  for (const auto& application : applications) {
    for (const auto& window : application.windows) {
      if (window.id == windowId) return true;
    }
  }
  return false;
}

std::vector<VdAppWindow> flattenDisplayWindows(const std::vector<VdApplication>& applications) {
  std::vector<VdAppWindow> entries;
  for (const auto& application : applications) {
    // Title to its entry's place, for this application only.
    std::vector<std::pair<std::string, std::size_t>> titled;
    for (const auto& window : application.windows) {
      if (window.title.empty()) {
        entries.push_back({application, window});
        continue;
      }
      auto earlier = std::find_if(titled.begin(), titled.end(),
                                  [&](const auto& entry) { return entry.first == window.title; });
      if (earlier == titled.end()) {
        titled.emplace_back(window.title, entries.size());
        entries.push_back({application, window});
      } else if (window.onScreen && !entries[earlier->second].window.onScreen) {
        entries[earlier->second].window = window;
      }
    }
  }
  return entries;
}

}  // namespace vessa
