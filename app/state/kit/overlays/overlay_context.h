#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"

namespace vessa {

// The looks of the kit's action button.
enum class ActionStyle { normal, primary, destructive, info, transparent, tertiary, bare };

// One action of an overlay: its label, its look and the value the overlay
// closes with when it is chosen. `onPressed`, when set, runs instead of
// closing. A cancel action is a plain text button that closes without a
// value.
struct OverlayAction {
  std::string label;
  ActionStyle style = ActionStyle::primary;
  std::string value;
  bool cancel = false;
  std::function<void()> onPressed;
};

enum class ActionsAlignment { start, center, end };

// What an overlay shows. A check box, when it has a label, sits in the
// content area before its label, unticked at first.
struct OverlayRequest {
  bool asDialog = true;
  bool barrierDismissible = true;
  std::string title;
  std::string description;
  std::optional<std::string> checkboxLabel;
  ActionsAlignment actionsAlignment = ActionsAlignment::end;
  std::vector<OverlayAction> actions;
};

struct OverlayResult {
  // The chosen action's value; none when the overlay closed without one.
  std::optional<std::string> value;
  bool checkboxTicked = false;
};

// The place in the view tree that can show overlays (a build context). Views
// implement it; logic that asks the user holds one and checks mounted() before
// every use.
class OverlayContext {
 public:
  virtual ~OverlayContext() = default;
  virtual bool mounted() const = 0;
  virtual Task<OverlayResult> showOverlay(OverlayRequest request) = 0;
};

}  // namespace vessa
