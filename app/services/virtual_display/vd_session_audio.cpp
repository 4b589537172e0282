// The session's audio switch: the plugin's audio capture on and off, and the
// viewer's answer. A plugin without audio (the Linux one has neither the
// method nor the event channel) is answered with audio off.

#include <utility>

#include "core/base/log.h"
#include "platform/method_channel_task.h"
#include "services/virtual_display/vd_host_messages.h"
#include "services/virtual_display/vd_session_internal.h"

namespace vessa {

namespace {

// What the viewer learns of the host's own output, from any answer of the
// plugin; no answer says the host cannot mute.
void copyHostMuteState(const std::optional<engine::ValueMap>& answer, VdAudioReply& reply) {
  reply.canMuteHost = answer && vdIsTrue((*answer)["canMuteHost"]);
  reply.hostAudioMuted = answer && vdIsTrue((*answer)["hostAudioMuted"]);
}

}  // namespace

Task<std::optional<engine::ValueMap>> VdSession::Impl::callSetAudioEnabled(bool enabled, bool muteHost) {
  auto keep = self.lock();
  std::optional<engine::ValueMap> answer;
  try {
    engine::ValueMap arguments;
    arguments.append("enabled", enabled);
    arguments.append("muteHost", muteHost);
    engine::Value value = co_await invokeMethod(control, "setAudioEnabled", std::move(arguments));
    if (auto* map = value.getIf<engine::ValueMap>()) answer = std::move(*map);
  } catch (...) {
    // A plugin without audio refuses the method; that is audio off, not a
    // failure of the session.
    answer.reset();
  }
  co_return answer;
}

void VdSession::Impl::sendAudioOff(std::optional<std::int64_t> requestId,
                                   const std::optional<engine::ValueMap>& stopAnswer) {
  VdAudioReply reply;
  reply.requestId = requestId;
  copyHostMuteState(stopAnswer, reply);
  send(reply.toJson());
}

void VdSession::Impl::listenForAudio() {
  if (audioSubscription && !audioListenFailed) return;
  audioSubscription.reset();
  audioListenFailed = false;
  audioSubscription = audioChannel.listen(
      {}, [this](const engine::Value& event) { onNativeAudio(event); },
      [this](const engine::MethodError&) {
        // A refused listen ends the subscription (or comes before listen
        // returns it): this host has no audio channel. An error event on a
        // running stream is the plugin's own hiccup and changes nothing.
        if (!audioSubscription || !audioSubscription->active()) {
          audioListenFailed = true;
          audioOn = false;
        }
      });
}

Task<void> VdSession::Impl::switchAudio(bool enabled, bool muteHost, std::optional<std::int64_t> requestId) {
  auto keep = self.lock();
  if (!enabled) {
    auto stopped = co_await stopAudio();
    if (!closed) sendAudioOff(requestId, stopped);
    co_return;
  }
  listenForAudio();
  // Events before the plugin's answer belong to no announced configuration.
  audioOn = false;
  auto answer = co_await callSetAudioEnabled(true, muteHost);
  if (closed) co_return;
  const auto* asc = answer ? (*answer)["asc"].getIf<std::string>() : nullptr;
  if (asc != nullptr && !asc->empty() && !audioListenFailed) {
    const std::int64_t bitrateBps = vdIntegerPartOf((*answer)["bitrateBps"]).value_or(0);
    if (bitrateBps > 0) {
      audioOn = true;
      VdAudioReply reply;
      reply.enabled = true;
      reply.requestId = requestId;
      if (const auto* codec = (*answer)["codec"].getIf<std::string>()) reply.codec = *codec;
      reply.sampleRate = vdIntegerPartOf((*answer)["sampleRate"]).value_or(reply.sampleRate);
      reply.channels = vdIntegerPartOf((*answer)["channels"]).value_or(reply.channels);
      reply.asc = *asc;
      if (const auto* cookie = (*answer)["magicCookie"].getIf<std::string>()) reply.magicCookie = *cookie;
      reply.bitrateBps = bitrateBps;
      copyHostMuteState(answer, reply);
      send(reply.toJson());
      co_return;
    }
  }
  auto stopped = co_await stopAudio();
  if (!closed) sendAudioOff(requestId, stopped);
}

Task<std::optional<engine::ValueMap>> VdSession::Impl::stopAudio() {
  auto keep = self.lock();
  audioOn = false;
  clearAudioQueue();
  if (audioSubscription) {
    audioSubscription->cancel();
    audioSubscription.reset();
  }
  audioListenFailed = false;
  co_return co_await callSetAudioEnabled(false, false);
}

}  // namespace vessa
