#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/async/future.h"
#include "core/providers/listenable.h"
#include "domain/settings/device_prefs_enums.h"

typedef struct _GVariant GVariant;

namespace vessa {

// The desktop portal's appearance settings (org.freedesktop.portal.Settings,
// namespace org.freedesktop.appearance) on the session bus. Listeners hear
// of every change the portal signals in that namespace. Main loop only.
class DesktopAppearancePortal : public Listenable {
 public:
  // Connects to the session bus of the environment in the background; with
  // no bus or no portal every read answers nothing.
  DesktopAppearancePortal();
  ~DesktopAppearancePortal() override;

  // Opaque ARGB; nothing when the portal has no accent or reports a value
  // that is not three channels in 0..1.
  Future<std::optional<std::uint32_t>> readAccentColor();
  // The desktop's dark or light preference; nothing when it states none or
  // reports a value that is not one of the portal's three.
  Future<std::optional<Brightness>> readColorScheme();

 private:
  struct Connection;
  template <class T>
  Future<std::optional<T>> read(const char* key, std::optional<T> (*fromValue)(GVariant*));

  std::shared_ptr<Connection> connection_;
};

}  // namespace vessa
