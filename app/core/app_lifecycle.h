#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace vessa {

// Where the application stands, fed by the runner from its window and read by
// providers. `paused` exists for completeness; the desktop never reports it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

const char* toString(AppLifecycleState state);

// The desktop mapping: shown and focused = resumed, shown = inactive,
// not shown = hidden, shutting down = detached.
AppLifecycleState lifecycleStateFor(bool windowMapped, bool windowFocused, bool shuttingDown);

// The process-wide lifecycle value. Main thread only. Listeners are called
// synchronously, in the order they were added, each time the state changes.
class AppLifecycle {
 public:
  using Listener = std::function<void(AppLifecycleState)>;

  class Registration {
   public:
    Registration() = default;
    Registration(AppLifecycle* owner, std::uint64_t id) : owner_(owner), id_(id) {}
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration();
    void remove();

   private:
    AppLifecycle* owner_ = nullptr;
    std::uint64_t id_ = 0;
  };

  static AppLifecycle& instance();

  // Unknown until the runner reports the first state.
  std::optional<AppLifecycleState> state() const { return state_; }
  void set(AppLifecycleState state);
  [[nodiscard]] Registration addListener(Listener listener);

  // Tests start from an unknown state.
  void resetForTest();

 private:
  std::optional<AppLifecycleState> state_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace vessa
