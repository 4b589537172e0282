#pragma once

// When the connection telemetry consent sheet may appear: the silent
// controller of the application shell. GTK-free; the view gives it the
// sheet and tells whether its page is the topmost one, and hides its child
// while a prompt is pending.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/providers/app_lifecycle.h"

namespace vessa {

class ProviderContainer;

inline constexpr char connectionTelemetryOpenFailedText[] = "Could not open connection diagnostics.";
// After a failure nothing is tried for this long.
inline constexpr Duration connectionTelemetryPromptRetryDelay = seconds(300);
// How often a due or pending prompt is tried.
inline constexpr Duration connectionTelemetryPromptInterval = seconds(1);

// What one rebuild knows.
struct ConnectionTelemetryPromptFacts {
  // The should-prompt provider answered true.
  bool due = false;
  // Reading the providers failed; counts as not due.
  bool readFailed = false;
  bool claimPending = false;
  bool busy = false;
  bool retryScheduled = false;
};

enum class ConnectionTelemetryPromptRetry { keep, forget, schedule };

// What one rebuild decides.
struct ConnectionTelemetryPromptFrame {
  bool showsChild = true;
  bool keepsTimer = false;
  ConnectionTelemetryPromptRetry retry = ConnectionTelemetryPromptRetry::keep;
  bool operator==(const ConnectionTelemetryPromptFrame&) const = default;
};

ConnectionTelemetryPromptFrame connectionTelemetryPromptFrame(const ConnectionTelemetryPromptFacts& facts);

// In the foreground, or not known yet. Shown but unfocused counts, as it
// does for the rest of the application.
bool connectionTelemetryPromptForeground(std::optional<AppLifecycleState> state);

// What the user is told when a stage fails; none for "provider", whose
// failures are only logged.
std::optional<std::string> connectionTelemetryPromptFailureText(std::string_view stage);

struct ConnectionTelemetryPromptHooks {
  // The controller's page is the topmost route: nothing is pushed over it.
  std::function<bool()> topmost;
  // Shows the consent sheet: "allow", "decline" or "dismissed".
  std::function<Task<std::string>()> showSheet;
  // After a rebuild that changed whether the child shows.
  std::function<void()> changed;
};

// Claims the prompt of the current consent once per key, shows the sheet
// when the application is in the foreground and nothing covers its page,
// and records the answer. Failures wait 300 s and are logged, and shown
// unless they were reading the providers, once per (stage, type, text).
// Main loop only; work still running when it goes stops at its next await.
class ConnectionTelemetryPromptController {
 public:
  ConnectionTelemetryPromptController(ProviderContainer& container, ConnectionTelemetryPromptHooks hooks);
  ~ConnectionTelemetryPromptController();
  ConnectionTelemetryPromptController(const ConnectionTelemetryPromptController&) = delete;
  ConnectionTelemetryPromptController& operator=(const ConnectionTelemetryPromptController&) = delete;

  // After the view's first frame: tries now, and from then on at every tick
  // and every return to the foreground.
  void start();
  // Reads the providers again, as a change of them does.
  void rebuild();
  // One try, as a tick makes; completes when the try ended.
  Task<void> tryPrompt();

  // False while a prompt is due, claimed or in progress.
  bool showsChild() const;
  bool ticking() const;
  bool busy() const;
  bool canPresent() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa
