#pragma once

// A display plugin whose every answer the test writes, on the channels the
// real one uses, so the host session's branches for other platforms' plugins
// (primary-only hosts, window lists, permissions, audio) run here. It keeps
// every call in order and lets the test push frame and audio events.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codec.h"
#include "engine/value.h"

namespace vessa::engine {
class BinaryMessenger;
class EventChannel;
class EventSink;
class MethodChannel;
class MethodResult;
}  // namespace vessa::engine

namespace vessa::test {

inline constexpr const char* kVdControlChannel = "vessa.vd/control";
inline constexpr const char* kVdFramesChannel = "vessa.vd/frames";
inline constexpr const char* kVdAudioChannel = "vessa.vd/audio";

// One scripted answer to a method call.
struct PluginAnswer {
  enum class Kind { value, error, notImplemented, held };
  Kind kind = Kind::value;
  engine::Value value;
  // Computes the value from the call's arguments instead, when set.
  std::function<engine::Value(const engine::Value& arguments)> compute;
  std::string code;
  std::string message;

  static PluginAnswer of(engine::Value value = {});
  static PluginAnswer computed(std::function<engine::Value(const engine::Value&)> compute);
  static PluginAnswer error(std::string code, std::string message = {});
  static PluginAnswer notImplemented();
  // Not answered until the test calls release.
  static PluginAnswer held();
};

struct PluginCall {
  std::string method;
  engine::Value arguments;
};

class ScriptedDisplayPlugin {
 public:
  // Answers on `messenger` (the platform's end of the engine). Until scripted
  // otherwise it answers as a Linux host with one 1920x1080 display: create
  // echoes the requested size, setVideoBitrate is true, closeWindow and
  // setAudioEnabled are not implemented, and the audio channel listens.
  explicit ScriptedDisplayPlugin(engine::BinaryMessenger& messenger);
  ~ScriptedDisplayPlugin();
  ScriptedDisplayPlugin(const ScriptedDisplayPlugin&) = delete;
  ScriptedDisplayPlugin& operator=(const ScriptedDisplayPlugin&) = delete;

  // Every later call of `method` gets this answer.
  void answer(const std::string& method, PluginAnswer answer);
  // The next calls of `method` get these answers in turn, before the standing one.
  void answerNext(const std::string& method, PluginAnswer answer);

  // Calls in arrival order; the event channels' listen and cancel appear as
  // "listen <channel>" and "cancel <channel>".
  const std::vector<PluginCall>& calls() const { return calls_; }
  std::vector<std::string> methods() const;
  std::vector<PluginCall> callsOf(std::string_view method) const;
  std::size_t count(std::string_view method) const;
  void clearCalls() { calls_.clear(); }

  // Held calls, oldest first.
  std::size_t heldCount() const { return held_.size(); }
  std::vector<PluginCall> heldCalls() const;
  // Answers the oldest held call; false when none is held.
  bool release(PluginAnswer answer);

  // Without the audio channel, listening fails, as on Linux.
  void setAudioChannel(bool present);

  bool framesListening() const;
  bool audioListening() const;
  // One frame event: [flags: bit 0 key frame][pts µs, u64 LE][access unit].
  void pushFrame(bool keyframe, std::int64_t ptsUs, std::span<const std::uint8_t> accessUnit);
  void pushFrameEvent(const engine::Value& event);
  void pushFrameError(std::string code, std::string message = {});
  // One audio event in the same layout.
  void pushAudio(std::int64_t ptsUs, std::span<const std::uint8_t> audioFrame);
  void pushAudioEvent(const engine::Value& event);
  // The plugin-to-application calls on the control channel ("localTakeover",
  // "textFocus"); the reply is dropped.
  void callApplication(const std::string& method, engine::Value arguments = {});

  // The event layout of both channels.
  static engine::Bytes mediaEvent(bool keyframe, std::int64_t ptsUs, std::span<const std::uint8_t> payload);

 private:
  struct Held {
    PluginCall call;
    std::shared_ptr<engine::MethodResult> result;
  };
  void onCall(const engine::MethodCall& call, engine::MethodResult result);
  static void send(const PluginAnswer& answer, const engine::Value& arguments, engine::MethodResult& result);
  void installAudio();

  std::unique_ptr<engine::MethodChannel> control_;
  std::unique_ptr<engine::EventChannel> frames_;
  std::unique_ptr<engine::EventChannel> audio_;
  std::shared_ptr<engine::EventSink> framesSink_;
  std::shared_ptr<engine::EventSink> audioSink_;
  std::map<std::string, PluginAnswer> standing_;
  std::map<std::string, std::deque<PluginAnswer>> next_;
  std::vector<PluginCall> calls_;
  std::deque<Held> held_;
  // Guards the handlers against a call arriving after the plugin is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A display map as the plugin's listDisplays gives it.
engine::Value pluginDisplay(std::int64_t id, std::int64_t width, std::int64_t height, bool primary);

// Whether a call's argument map holds true under `key`, for computed answers.
bool pluginArgumentIsTrue(const engine::Value& arguments, std::string_view key);

}  // namespace vessa::test
