/*
 * Scripts a display plugin's side of the control, frames and audio channels. A method call reaches
 * onCall, which logs it, takes a queued answer before a standing one, and then either passes it to
 * send or parks the call until release. Listening to an event channel logs an entry in the same
 * call list and stores a sink, through which the push methods deliver events until it is
 * cancelled. The handlers hold a weak token besides the raw plugin pointer, so one that outlives
 * the plugin returns without touching it.
 */
#include "support/scripted_display_plugin.h"

#include <utility>

#include "engine/event_channel.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"

namespace vessa::test {

using engine::Value;
using engine::ValueList;
using engine::ValueMap;

PluginAnswer PluginAnswer::of(Value value) {
  PluginAnswer answer;
  answer.value = std::move(value);
  return answer;
}

// The kind stays `value`; send notices the function and calls it with the arguments instead of
// using the stored value.
PluginAnswer PluginAnswer::computed(std::function<Value(const Value&)> compute) {
  PluginAnswer answer;
  answer.compute = std::move(compute);
  return answer;
}

PluginAnswer PluginAnswer::error(std::string code, std::string message) {
  PluginAnswer answer;
  answer.kind = Kind::error;
  answer.code = std::move(code);
  answer.message = std::move(message);
  return answer;
}

PluginAnswer PluginAnswer::notImplemented() {
  PluginAnswer answer;
  answer.kind = Kind::notImplemented;
  return answer;
}

// onCall parks a call that gets this answer. Given to release instead, it is not parked again:
// send replies "not implemented".
PluginAnswer PluginAnswer::held() {
  PluginAnswer answer;
  answer.kind = Kind::held;
  return answer;
}

Value pluginDisplay(std::int64_t id, std::int64_t width, std::int64_t height, bool primary) {
  return ValueMap{{"id", id},
                  {"name", "Linux display"},
                  {"pixelWidth", width},
                  {"pixelHeight", height},
                  {"scale", 1.0},
                  {"isPrimary", primary}};
}

// A missing argument map, or a value that is not a bool, counts as false, so a computed answer can
// test optional flags directly.
bool pluginArgumentIsTrue(const Value& arguments, std::string_view key) {
  const ValueMap* map = arguments.getIf<ValueMap>();
  const bool* flag = map != nullptr ? (*map)[key].getIf<bool>() : nullptr;
  return flag != nullptr && *flag;
}

namespace {

// What the Linux plugin's create answers: the requested size at its scale.
Value echoCreate(const Value& arguments) {
  const ValueMap* request = arguments.getIf<ValueMap>();
  auto field = [&](std::string_view key) -> Value { return request == nullptr ? Value() : (*request)[key]; };
  Value w = field("w").isNull() ? Value(1920) : field("w");
  Value h = field("h").isNull() ? Value(1080) : field("h");
  Value scale = field("scale").isNull() ? Value(1.0) : field("scale");
  // A scale sent as a whole number is held as an int64; the answer carries it as a double, as the
  // default 1.0 does.
  if (const auto* whole = scale.getIf<std::int64_t>()) scale = static_cast<double>(*whole);
  Value displayId = field("displayId").isNull() ? Value(0) : field("displayId");
  return ValueMap{{"codec", "h264"}, {"displayId", displayId}, {"w", w},
                  {"h", h},          {"scale", scale},         {"inputAvailable", true}};
}

}  // namespace

ScriptedDisplayPlugin::ScriptedDisplayPlugin(engine::BinaryMessenger& messenger)
    : control_(std::make_unique<engine::MethodChannel>(messenger, kVdControlChannel)),
      frames_(std::make_unique<engine::EventChannel>(messenger, kVdFramesChannel)),
      audio_(std::make_unique<engine::EventChannel>(messenger, kVdAudioChannel)) {
  // The standing answers are in place before the handlers are installed below, so the first call
  // already finds them.
  standing_["listDisplays"] =
      PluginAnswer::of(ValueMap{{"hevc", false}, {"displays", ValueList{pluginDisplay(0, 1920, 1080, true)}},
                                {"headless", false}});
  standing_["create"] = PluginAnswer::computed(echoCreate);
  standing_["setVideoBitrate"] = PluginAnswer::of(true);
  standing_["closeWindow"] = PluginAnswer::notImplemented();
  standing_["setAudioEnabled"] = PluginAnswer::notImplemented();
  // The handlers must capture this weak copy, not alive_ itself: a shared copy inside them would
  // keep the token alive after the destructor resets it, and the expired checks would never fire.
  std::weak_ptr<bool> alive = alive_;
  control_->setMethodCallHandler([this, alive](const engine::MethodCall& call, engine::MethodResult result) {
    if (alive.expired()) return;
    onCall(call, std::move(result));
  });
  frames_->setStreamHandler(
      [this, alive](const Value&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::MethodError> {
        // A listen that arrives after the plugin is gone fails with an error rather than storing a
        // sink in a destroyed object.
        if (alive.expired()) return engine::MethodError{"gone", "", {}};
        calls_.push_back({std::string("listen ") + kVdFramesChannel, {}});
        framesSink_ = std::move(sink);
        return std::nullopt;
      },
      [this, alive](const Value&) -> std::optional<engine::MethodError> {
        if (alive.expired()) return std::nullopt;
        calls_.push_back({std::string("cancel ") + kVdFramesChannel, {}});
        // Dropping the sink makes framesListening false, so later frame pushes do nothing until
        // the next listen.
        framesSink_.reset();
        return std::nullopt;
      });
  installAudio();
}

ScriptedDisplayPlugin::~ScriptedDisplayPlugin() {
  // The token goes first, so a handler still invoked from here on sees it expired; then the
  // handlers are replaced by empty ones.
  alive_.reset();
  control_->setMethodCallHandler({});
  frames_->setStreamHandler({});
  audio_->setStreamHandler({});
}

// Kept apart from the constructor because setAudioChannel(true) installs the same handlers again
// after they were removed.
void ScriptedDisplayPlugin::installAudio() {
  std::weak_ptr<bool> alive = alive_;
  audio_->setStreamHandler(
      [this, alive](const Value&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::MethodError> {
        if (alive.expired()) return engine::MethodError{"gone", "", {}};
        calls_.push_back({std::string("listen ") + kVdAudioChannel, {}});
        audioSink_ = std::move(sink);
        return std::nullopt;
      },
      [this, alive](const Value&) -> std::optional<engine::MethodError> {
        if (alive.expired()) return std::nullopt;
        calls_.push_back({std::string("cancel ") + kVdAudioChannel, {}});
        audioSink_.reset();
        return std::nullopt;
      });
}

void ScriptedDisplayPlugin::setAudioChannel(bool present) {
  if (present) {
    installAudio();
  } else {
    audio_->setStreamHandler({});
    // No "cancel" entry is logged on this path. Bringing the channel back does not restore the
    // sink either: audio pushes are dropped until the application listens again.
    audioSink_.reset();
  }
}

// Replaces the standing answer but leaves answers queued with answerNext in place, and those are
// still used first.
void ScriptedDisplayPlugin::answer(const std::string& method, PluginAnswer answer) {
  standing_[method] = std::move(answer);
}

void ScriptedDisplayPlugin::answerNext(const std::string& method, PluginAnswer answer) {
  next_[method].push_back(std::move(answer));
}

std::vector<std::string> ScriptedDisplayPlugin::methods() const {
  std::vector<std::string> names;
  for (const auto& call : calls_) names.push_back(call.method);
  return names;
}

std::vector<PluginCall> ScriptedDisplayPlugin::callsOf(std::string_view method) const {
  std::vector<PluginCall> found;
  for (const auto& call : calls_) {
    if (call.method == method) found.push_back(call);
  }
  return found;
}

std::size_t ScriptedDisplayPlugin::count(std::string_view method) const { return callsOf(method).size(); }

std::vector<PluginCall> ScriptedDisplayPlugin::heldCalls() const {
  std::vector<PluginCall> found;
  for (const auto& held : held_) found.push_back(held.call);
  return found;
}

// The call is logged before an answer is chosen, so held, refused and unscripted calls show up in
// calls() too.
void ScriptedDisplayPlugin::onCall(const engine::MethodCall& call, engine::MethodResult result) {
  calls_.push_back({call.method, call.arguments});
  // A method with neither a queued nor a standing answer succeeds with a default Value.
  PluginAnswer chosen = PluginAnswer::of();
  if (auto queued = next_.find(call.method); queued != next_.end() && !queued->second.empty()) {
    chosen = std::move(queued->second.front());
    // A queued answer is used up by one call; the standing one below is copied and stays for later
    // calls. With A and B queued, three calls get A, B and then the standing answer.
    queued->second.pop_front();
  } else if (auto standing = standing_.find(call.method); standing != standing_.end()) {
    chosen = standing->second;
  }
  if (chosen.kind == PluginAnswer::Kind::held) {
    // The reply object moves into the queue with a copy of the arguments, which a computed answer
    // given to release later still needs.
    held_.push_back({{call.method, call.arguments}, std::make_shared<engine::MethodResult>(std::move(result))});
    return;
  }
  send(chosen, call.arguments, result);
}

void ScriptedDisplayPlugin::send(const PluginAnswer& answer, const Value& arguments, engine::MethodResult& result) {
  switch (answer.kind) {
    case PluginAnswer::Kind::value:
      result.success(answer.compute ? answer.compute(arguments) : answer.value);
      return;
    case PluginAnswer::Kind::error:
      result.error(answer.code, answer.message);
      return;
    case PluginAnswer::Kind::notImplemented:
    // onCall filters held answers out before send, so this case is reached through release, where
    // the call must be answered at last.
    case PluginAnswer::Kind::held:
      result.notImplemented();
      return;
  }
}

bool ScriptedDisplayPlugin::release(PluginAnswer answer) {
  if (held_.empty()) return false;
  // Taken off the queue before it is answered, so code that runs during the reply sees heldCalls
  // without this entry.
  Held held = std::move(held_.front());
  held_.pop_front();
  send(answer, held.call.arguments, *held.result);
  return true;
}

// Holding a sink is not enough: it must also report itself active, or the push methods skip the
// event.
bool ScriptedDisplayPlugin::framesListening() const { return framesSink_ && framesSink_->active(); }
bool ScriptedDisplayPlugin::audioListening() const { return audioSink_ && audioSink_->active(); }

// The header takes 9 bytes: one flag byte and eight for the time. A key frame at 1000 µs (0x3E8)
// starts 01 E8 03 00 00 00 00 00 00, and the payload follows unchanged.
engine::Bytes ScriptedDisplayPlugin::mediaEvent(bool keyframe, std::int64_t ptsUs,
                                                std::span<const std::uint8_t> payload) {
  engine::Bytes event;
  event.reserve(9 + payload.size());
  event.push_back(keyframe ? 1 : 0);
  // Keeps the bit pattern of a negative time: -1 is written as eight FF bytes.
  const auto pts = static_cast<std::uint64_t>(ptsUs);
  for (int shift = 0; shift < 64; shift += 8) event.push_back(static_cast<std::uint8_t>(pts >> shift));
  event.insert(event.end(), payload.begin(), payload.end());
  return event;
}

void ScriptedDisplayPlugin::pushFrame(bool keyframe, std::int64_t ptsUs, std::span<const std::uint8_t> accessUnit) {
  pushFrameEvent(Value(mediaEvent(keyframe, ptsUs, accessUnit)));
}

// Takes any Value, so a test can send an event that breaks the mediaEvent layout. Without an
// active listener it is dropped, not kept for later.
void ScriptedDisplayPlugin::pushFrameEvent(const Value& event) {
  if (framesListening()) framesSink_->success(event);
}

void ScriptedDisplayPlugin::pushFrameError(std::string code, std::string message) {
  if (framesListening()) framesSink_->error(std::move(code), std::move(message));
}

// Audio shares the frame layout with the key frame bit left at 0.
void ScriptedDisplayPlugin::pushAudio(std::int64_t ptsUs, std::span<const std::uint8_t> audioFrame) {
  pushAudioEvent(Value(mediaEvent(false, ptsUs, audioFrame)));
}

void ScriptedDisplayPlugin::pushAudioEvent(const Value& event) {
  if (audioListening()) audioSink_->success(event);
}

void ScriptedDisplayPlugin::callApplication(const std::string& method, Value arguments) {
  control_->invokeMethod(method, std::move(arguments));
}

}  // namespace vessa::test
