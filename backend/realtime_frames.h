#pragma once

// The realtime socket's frames: one JSON object per WebSocket text message,
// {topic, event, payload, ref, join_ref}, as the channel clients speak it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"

namespace vessa::backend {

// A frame past this is refused by the socket itself (the WebRTC offers that
// devices relay carry up to 128 KiB of session description).
inline constexpr std::size_t kMaxRealtimeFrameBytes = 512 * 1024;

struct RealtimeFrame {
  std::string topic;
  std::string event;
  // Always an object; an absent payload reads as {}.
  Json payload = Json::object();
  // The client's numbering of its pushes and of the join they belong to;
  // none when it sent none.
  std::optional<std::string> ref;
  std::optional<std::string> joinRef;
};

// None unless the text is a JSON object with a text topic and event (each
// bounded), an object payload (or none), and refs that are text, whole
// numbers or null.
std::optional<RealtimeFrame> readRealtimeFrame(std::string_view text);
std::string writeRealtimeFrame(const RealtimeFrame& frame);

// The 2.0.0 protocol's form of a frame, a JSON array [join_ref, ref, topic,
// event, payload], as the object form above; none when it is no such array.
std::optional<std::string> realtimeArrayFrameAsObject(std::string_view text);
// The 2.0.0 protocol's binary form of a client's broadcast (kind 3: lengths
// of join ref, ref, topic, event and metadata, an encoding, those texts,
// then the payload) as the object form, when its payload is JSON; none
// otherwise.
std::optional<std::string> realtimeBinaryBroadcastAsObject(std::string_view bytes);
// An object frame this server wrote, in the 2.0.0 array form.
std::string realtimeObjectFrameAsArray(std::string_view text);

// The two kinds of channel this server has, each private to one user.
enum class RealtimeTopicKind { nav, deviceRoutes };

struct RealtimeTopic {
  RealtimeTopicKind kind;
  std::string userId;
};

// "realtime:nav:<user id>" or "realtime:device-routes:<user id>"; none for
// any other topic.
std::optional<RealtimeTopic> parseRealtimeTopic(std::string_view topic);

}  // namespace vessa::backend
