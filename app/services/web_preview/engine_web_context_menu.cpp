/*
 * Returns an already completed future holding a callback with an empty body.
 */
#include "services/web_preview/engine_web_context_menu.h"

namespace vessa {

Future<std::function<void()>> acquireEngineWebContextMenu() {
  return Future<std::function<void()>>::fromValue([] {});
}

}  // namespace vessa
