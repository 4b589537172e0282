#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/providers/providers.h"

namespace vessa {

enum class AppShortcut { openApp, openFiles, openBrowser, showLastScreen };

struct AppShortcutRequest {
  AppShortcut kind = AppShortcut::openApp;
  // What the requester says about the request; the frame does not read it.
  std::int64_t number = 0;
  // Tells two requests of the same kind apart, so a repeat still fires.
  std::uint64_t serial = 0;
  bool operator==(const AppShortcutRequest&) const = default;
};

// The latest shortcut request, or none. Nothing on Linux posts one yet (no
// tray or dock menu offers shortcuts); running a request leaves it here
// until the next replaces it.
class AppShortcutRequests : public Notifier<std::optional<AppShortcutRequest>> {
 public:
  std::optional<AppShortcutRequest> build() override { return std::nullopt; }
  void request(AppShortcut kind, std::int64_t number = 0) {
    setState(AppShortcutRequest{kind, number, ++serial_});
  }

 private:
  std::uint64_t serial_ = 0;
};
extern const NotifierProvider<AppShortcutRequests> appShortcutRequestProvider;

// The project the files shortcut opens: the one selected in the frame.
extern const Provider<const std::optional<std::string>> filesShortcutTargetProvider;

// What running a shortcut does.
enum class AppShortcutStep { nothing, openFiles, openBrowser, showLastScreen };
AppShortcutStep appShortcutStep(AppShortcut kind, const std::optional<std::string>& filesTarget);

}  // namespace vessa
