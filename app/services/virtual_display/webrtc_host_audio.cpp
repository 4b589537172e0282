#include "services/virtual_display/webrtc_host_audio.h"

#include <optional>
#include <utility>

#include "core/async/task.h"
#include "core/base/log.h"
#include "core/io/process_runner.h"

namespace vessa {
namespace {

// Servers are started in a subshell of their own so that they outlive the
// probe, which is killed at its time limit.
constexpr char kProbeScript[] = R"sh(me=$(id -u)
running() { pgrep -u "$me" -x "$1" >/dev/null 2>&1; }
has() { command -v "$1" >/dev/null 2>&1; }
if running pipewire-pulse; then exit 0; fi
if has pactl && pactl info >/dev/null 2>&1; then exit 0; fi
if has pipewire; then
  running pipewire || (pipewire >/dev/null 2>&1 &)
  if has wireplumber; then running wireplumber || (wireplumber >/dev/null 2>&1 &); fi
  if has pipewire-pulse; then running pipewire-pulse || (pipewire-pulse >/dev/null 2>&1 &); fi
  if has pactl; then
    for pause in 0.1 0.2 0.4 0.8; do
      if pactl info >/dev/null 2>&1; then exit 0; fi
      sleep "$pause"
    done
  fi
fi
if has pulseaudio; then pulseaudio --start >/dev/null 2>&1 || true; fi
if ! has pactl; then exit 1; fi
for pause in 0.1 0.2 0.4 0.8 1; do
  if pactl info >/dev/null 2>&1; then exit 0; fi
  sleep "$pause"
done
exit 1
)sh";

Task<bool> probe(std::vector<std::pair<std::string, std::string>> environment) {
  try {
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", kProbeScript};
    options.environment = std::move(environment);
    options.timeLimit = kWebRtcHostAudioProbeLimit;
    auto running = runProcess(std::move(options));
    const ProcessResult result = co_await std::move(running);
    co_return !result.timedOut && result.exitCode == 0;
  } catch (...) {
    logFailure("webrtc-audio", "sound server check", std::current_exception());
    co_return false;
  }
}

}  // namespace

Future<bool> WebRtcHostAudioCheck::ensure() {
  if (check_ && !(check_->isCompleted() && !check_->value())) return *check_;
  const auto started = probe(environment_).start();
  check_ = started;
  return started;
}

Future<bool> ensureWebRtcHostAudio() {
  static WebRtcHostAudioCheck check;
  return check.ensure();
}

}  // namespace vessa
