/*
 * Keeps one map from a dock instance's origin to the save its editor armed, and runs that save
 * when the instance is about to leave. Flushing leaves the entry in place, so removing it is up to
 * the editor.
 */
#include "state/files/editor_leave_guard.h"

#include <exception>
#include <unordered_map>
#include <utility>

#include "core/base/log.h"

namespace vessa {
namespace {

using ArmedSaves = std::unordered_map<FileDockOrigin, EditorLeaveGuard::Callback, KeyHash<FileDockOrigin>>;

ArmedSaves& armed() {
  static ArmedSaves saves;
  return saves;
}

}  // namespace

EditorLeaveGuard::Callback EditorLeaveGuard::arm(const FileDockOrigin& key, Callback callback) {
  armed()[key] = callback;
  return callback;
}

void EditorLeaveGuard::disarm(const FileDockOrigin& key, const Callback& callback) {
  const auto found = armed().find(key);
  // Compares pointers: if B replaced A under this key, A's disarm finds B's pointer and removes
  // nothing.
  if (found != armed().end() && found->second == callback) armed().erase(found);
}

bool EditorLeaveGuard::isArmed(const FileDockOrigin& key) { return armed().contains(key); }

Task<void> EditorLeaveGuard::flush(FileDockOrigin key) {
  const auto found = armed().find(key);
  // No entry, a null pointer and an empty function all mean there is nothing to save.
  if (found == armed().end() || !found->second || !*found->second) co_return;
  // The save may disarm itself while it runs: hold it for the wait.
  const Callback save = found->second;
  std::exception_ptr failure;
  try {
    co_await (*save)();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logLine("[editor] leave flush failed: " + describeError(failure));
}

}  // namespace vessa
