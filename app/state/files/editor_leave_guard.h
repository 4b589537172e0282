#pragma once

// Where an editor inside a dock instance leaves the save of its unsaved text,
// so the instance saves before it closes or changes its geometry. Keyed by
// the instance's origin, which the pane hands to its preview and editors.
// One registry for the process, main loop only.

#include <functional>
#include <memory>

#include "core/async/future.h"
#include "core/async/task.h"
#include "state/files/file_dock_origin.h"

namespace vessa {

class EditorLeaveGuard {
 public:
  using Save = std::function<Future<void>()>;
  // Compared by identity: an editor disarms only its own save.
  using Callback = std::shared_ptr<const Save>;

  // Replaces any save under the key.
  static Callback arm(const FileDockOrigin& key, Callback callback);
  // A late disarm of an editor that was replaced leaves the newer one armed.
  static void disarm(const FileDockOrigin& key, const Callback& callback);
  static bool isArmed(const FileDockOrigin& key);
  // Runs the key's save and waits for it; a failure is logged (never the
  // text) and swallowed, so the caller goes on. The save stays armed.
  static Task<void> flush(FileDockOrigin key);
};

}  // namespace vessa
