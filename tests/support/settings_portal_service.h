#pragma once

#include <gio/gio.h>

#include <map>
#include <optional>
#include <string>

namespace vessa::test {

// A stand-in for the desktop portal's Settings interface on the session bus
// in DBUS_SESSION_BUS_ADDRESS (a PrivateSessionBus): answers Read for
// org.freedesktop.appearance accent-color with the value set here, and
// emits SettingChanged on request. Serves on the thread's main loop.
class SettingsPortalService {
 public:
  SettingsPortalService();
  ~SettingsPortalService();
  SettingsPortalService(const SettingsPortalService&) = delete;
  SettingsPortalService& operator=(const SettingsPortalService&) = delete;

  // The accent as the portal sends it, in GVariant text form ("(0.2, 0.4,
  // 0.6)", "'blue'"); nothing answers Read with the portal's not-found error.
  void setAccent(std::optional<std::string> variantText);
  void emitAccentChanged();
  // Likewise ("uint32 1" is dark, "uint32 2" light).
  void setColorScheme(std::optional<std::string> variantText);
  void emitColorSchemeChanged();
  int reads() const { return reads_; }

 private:
  void set(const std::string& key, std::optional<std::string> variantText);
  void emitChanged(const std::string& key, const std::string& unsetText);

  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  GDBusNodeInfo* introspection_ = nullptr;
  // By key; a key without a value is not found.
  std::map<std::string, std::string> settings_;
  int reads_ = 0;
};

}  // namespace vessa::test
