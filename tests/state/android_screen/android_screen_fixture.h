#pragma once

// A device that shares its screen, played by the test: the offer step the
// platform takes elsewhere, a captured screen whose tracks count their
// stops, and a peer and data channel of the scripted WebRTC stack.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "domain/hosts/account_host.h"
#include "domain/routes/webrtc_p3_signal.h"
#include "state/android_screen/android_screen_controller.h"
#include "state/android_screen/android_screen_session.h"
#include "../../services/routes/scripted_webrtc_stack.h"

namespace vessa::test {

class CountingTrack final : public AndroidScreenMediaTrack {
 public:
  int stops = 0;
  bool failStop = false;
  Task<void> stop() override {
    ++stops;
    if (failStop) throw StateError("track already gone");
    co_return;
  }
};

class CountingStream final : public AndroidScreenMediaStream {
 public:
  std::vector<std::shared_ptr<CountingTrack>> kept{std::make_shared<CountingTrack>(),
                                                   std::make_shared<CountingTrack>()};
  int disposals = 0;
  std::vector<std::shared_ptr<AndroidScreenMediaTrack>> tracks() const override { return {kept.begin(), kept.end()}; }
  Task<void> dispose() override {
    ++disposals;
    co_return;
  }
};

// What one accepted request was given, and what its session did with it.
struct SharedScreen {
  std::shared_ptr<ScriptedPeer> peer = std::make_shared<ScriptedPeer>();
  std::shared_ptr<CountingStream> stream = std::make_shared<CountingStream>();
  std::vector<Json> commands;
  int stopHookRuns = 0;
  bool failInput = false;
  bool failStopHook = false;
  bool noPeer = false;  // the capture started, but no peer connection came with it
};

inline Task<void> recordCommand(std::shared_ptr<SharedScreen> screen, Json command) {
  if (screen->failInput) throw StateError("accessibility service stopped");
  screen->commands.push_back(std::move(command));
  co_return;
}

inline Task<void> runStopHook(std::shared_ptr<SharedScreen> screen) {
  ++screen->stopHookRuns;
  if (screen->failStopHook) throw StateError("projection already stopped");
  co_return;
}

// Waits for `gate` when there is one, as a capture waits for the user's
// consent to record the screen.
inline Task<AndroidScreenMedia> openShared(std::shared_ptr<SharedScreen> screen,
                                           std::shared_ptr<Completer<void>> gate) {
  if (gate) {
    const auto opened = gate->future();
    co_await opened;
  }
  AndroidScreenMedia media;
  if (!screen->noPeer) media.peer = screen->peer;
  media.localStream = screen->stream;
  media.stopHook = [screen] { return runStopHook(screen); };
  media.inputHandler = [screen](Json command) { return recordCommand(screen, std::move(command)); };
  co_return media;
}

// The platform of a device that shares its screen; each accepted request
// gets the next SharedScreen of `screens`.
struct SharingPlatform {
  std::shared_ptr<std::vector<std::shared_ptr<SharedScreen>>> screens =
      std::make_shared<std::vector<std::shared_ptr<SharedScreen>>>();
  std::shared_ptr<Completer<void>> gate;
  bool noPeer = false;

  AndroidScreenPlatform platform() const {
    AndroidScreenPlatform made;
    made.openMedia = [screens = screens, gate = gate, noPeer = noPeer](AndroidScreenRequest) {
      auto screen = std::make_shared<SharedScreen>();
      screen->noPeer = noPeer;
      screens->push_back(screen);
      return openShared(screen, gate);
    };
    return made;
  }
  std::shared_ptr<SharedScreen> last() const { return screens->empty() ? nullptr : screens->back(); }
};

inline constexpr char kThisDevice[] = "inst-this-phone";
inline constexpr char kLaptop[] = "inst-laptop";

inline WebRtcP3Signal androidSignal(WebRtcP3SignalKind kind, std::string session = "share-1",
                                    std::string from = kLaptop, std::string to = kThisDevice,
                                    std::string epoch = kAndroidScreenEpoch) {
  WebRtcP3Signal signal{kind, std::move(session), std::move(from), std::move(to), std::move(epoch)};
  if (kind == WebRtcP3SignalKind::offer || kind == WebRtcP3SignalKind::answer) signal.sdp = "v=0 offer";
  if (kind == WebRtcP3SignalKind::ice) {
    signal.candidate = "candidate:1 1 udp 1 127.0.0.1 5000 typ host";
    signal.sdpMid = "0";
    signal.sdpMLineIndex = 0;
  }
  return signal;
}

inline WebRtcP3Signal androidCandidate(int number, std::string session = "share-1") {
  auto signal = androidSignal(WebRtcP3SignalKind::ice, std::move(session));
  signal.candidate = "candidate:" + std::to_string(number) + " 1 udp 1 127.0.0.1 5000 typ host";
  return signal;
}

inline AccountHost accountDevice(std::string id, std::string name) {
  AccountHost host;
  host.id = std::move(id);
  host.name = std::move(name);
  host.platform = "linux";
  return host;
}

}  // namespace vessa::test
