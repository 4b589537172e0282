#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/future.h"
#include "core/listenable.h"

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

 private:
  struct Connection;
  std::shared_ptr<Connection> connection_;
};

}  // namespace vessa
