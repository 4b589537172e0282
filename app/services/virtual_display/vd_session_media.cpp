// The session's media side: frame events in, bounded send queues, the key
// frame cache, the choice between the stream and datagrams, statistics and
// bitrate. The audio switch is vd_session_audio.cpp.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "platform/method_channel_task.h"
#include "services/virtual_display/vd_datagram_codec.h"
#include "services/virtual_display/vd_framing.h"
#include "services/virtual_display/vd_host_messages.h"
#include "services/virtual_display/vd_session_internal.h"

namespace vessa {

namespace {

std::int64_t ptsOf(const std::vector<std::uint8_t>& event) {
  std::uint64_t pts = 0;
  for (int index = 8; index >= 1; --index) pts = (pts << 8) | event[static_cast<std::size_t>(index)];
  return static_cast<std::int64_t>(pts);
}

void writePts(std::vector<std::uint8_t>& event, std::int64_t ptsUs) {
  auto pts = static_cast<std::uint64_t>(ptsUs);
  for (std::size_t index = 1; index <= 8; ++index) {
    event[index] = static_cast<std::uint8_t>(pts);
    pts >>= 8;
  }
}

bool isKeyframe(const std::vector<std::uint8_t>& event) { return (event[0] & 1) != 0; }

std::int64_t roundedKbps(std::int64_t bytes) {
  return static_cast<std::int64_t>(std::llround(static_cast<double>(bytes) * 8.0 / 1000.0));
}

}  // namespace

// --- frame events ---------------------------------------------------------------------

void VdSession::Impl::onNativeFrame(const engine::Value& event) {
  if (closed) return;
  const auto* bytes = event.getIf<engine::Bytes>();
  if (bytes == nullptr || bytes->size() <= kVdMediaHeaderBytes) return;
  lastPtsUs = ptsOf(*bytes);
  if (isKeyframe(*bytes)) lastKeyframe = *bytes;
  enqueueVideo(*bytes);
}

void VdSession::Impl::enqueueVideo(const std::vector<std::uint8_t>& event) {
  if (event.size() < kVdMinFrameEvent) return;
  const bool keyframe = isKeyframe(event);
  if (!datagramVideo) {
    enqueueStreamVideo(event, keyframe);
    return;
  }
  if (!readySent) return;
  if (datagramInFlight) {
    ++videoDropped;
    if (keyframe) {
      pendingDatagramKeyframe = event;
    } else {
      if (pendingDatagramKeyframe) {
        pendingDatagramKeyframe.reset();
        datagramWaitingForKeyframe = false;
      }
      requestDatagramKeyframe();
    }
    return;
  }
  if (datagramWaitingForKeyframe && !keyframe) {
    ++videoDropped;
    return;
  }
  if (keyframe) datagramWaitingForKeyframe = false;
  vdSpawn(sendDatagramVideo(self.lock(), event), "display datagram frame");
}

void VdSession::Impl::enqueueStreamVideo(const std::vector<std::uint8_t>& event, bool keyframe) {
  if (waitingForKeyframe && !keyframe) {
    ++videoDropped;
    return;
  }
  auto pieces = videoFramesFor(event, keyframe);
  if (!pieces) {
    if (!keyframe) dropQueuedVideoForKeyframe();
    return;
  }
  std::size_t total = 0;
  for (const auto& piece : *pieces) total += piece.bytes.size();
  const bool room = total <= kVdMaxQueuedVideoBytes && pieces->size() <= kVdMaxQueuedVideoPieces &&
                    makeRoomForVideo(total, pieces->size());
  if (!room) {
    if (!keyframe) {
      dropQueuedVideoForKeyframe();
      return;
    }
    clearVideoQueue();
  }
  if (keyframe) waitingForKeyframe = false;
  for (auto& piece : *pieces) {
    queuedVideoBytes += piece.bytes.size();
    videoQueue.push_back(std::move(piece));
  }
  scheduleOutboundDrain();
}

std::optional<std::vector<VdOutboundFrame>> VdSession::Impl::videoFramesFor(const std::vector<std::uint8_t>& event,
                                                                             bool keyframe) {
  const std::size_t unitBytes = event.size() - kVdMediaHeaderBytes;
  if (unitBytes > kVdMaxAccessUnit) return std::nullopt;
  const std::int64_t pts = ptsOf(event);
  std::vector<VdOutboundFrame> pieces;
  if (!readsVideoChunks) {
    VdOutboundFrame whole;
    whole.bytes = wrapMediaFrame(VdFrameType::video, event);
    whole.mediaBytes = static_cast<std::int64_t>(event.size());
    whole.startsFrame = true;
    whole.ptsUs = pts;
    whole.keyframe = keyframe;
    whole.endsFrame = true;
    pieces.push_back(std::move(whole));
    return pieces;
  }
  const std::span<const std::uint8_t> unit(event.data() + kVdMediaHeaderBytes, unitBytes);
  const std::size_t count = (unitBytes + kVdMaxChunkPart - 1) / kVdMaxChunkPart;
  pieces.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    const std::size_t begin = index * kVdMaxChunkPart;
    const auto part = unit.subspan(begin, std::min(kVdMaxChunkPart, unitBytes - begin));
    VdOutboundFrame piece;
    piece.bytes = encodeVideoChunk(part, static_cast<std::int64_t>(index), keyframe, index + 1 < count, pts);
    piece.mediaBytes = static_cast<std::int64_t>(part.size() + (index == 0 ? kVdMediaHeaderBytes : 0));
    piece.startsFrame = index == 0;
    piece.ptsUs = pts;
    piece.keyframe = keyframe;
    piece.endsFrame = index + 1 == count;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

bool VdSession::Impl::makeRoomForVideo(std::size_t bytes, std::size_t pieces) {
  while (queuedVideoBytes + bytes > kVdMaxQueuedVideoBytes || videoQueue.size() + pieces > kVdMaxQueuedVideoPieces) {
    if (!discardOldestQueuedVideo(false) && !discardOldestQueuedVideo(true)) return false;
  }
  return true;
}

bool VdSession::Impl::discardOldestQueuedVideo(bool keyframe) {
  std::size_t groupStart = 0;
  for (std::size_t index = 0; index < videoQueue.size(); ++index) {
    if (!videoQueue[index].endsFrame) continue;
    if (videoQueue[groupStart].keyframe == keyframe) {
      videoQueue.erase(videoQueue.begin() + static_cast<std::ptrdiff_t>(groupStart),
                       videoQueue.begin() + static_cast<std::ptrdiff_t>(index + 1));
      ++videoDropped;
      queuedVideoBytes = 0;
      for (const auto& piece : videoQueue) queuedVideoBytes += piece.bytes.size();
      return true;
    }
    groupStart = index + 1;
  }
  return false;
}

void VdSession::Impl::dropQueuedVideoForKeyframe() {
  videoDropped += 1 + std::count_if(videoQueue.begin(), videoQueue.end(),
                                    [](const VdOutboundFrame& piece) { return piece.endsFrame; });
  clearVideoQueue();
  if (waitingForKeyframe || closed) return;
  waitingForKeyframe = true;
  requestKeyframeQuietly();
}

void VdSession::Impl::clearVideoQueue() {
  videoQueue.clear();
  queuedVideoBytes = 0;
}

void VdSession::Impl::clearAudioQueue() {
  audioQueue.clear();
  queuedAudioBytes = 0;
}

// --- audio frames -------------------------------------------------------------------------

void VdSession::Impl::onNativeAudio(const engine::Value& event) {
  if (closed || !audioOn) return;
  const auto* bytes = event.getIf<engine::Bytes>();
  if (bytes == nullptr) return;
  if (bytes->size() <= kVdMediaHeaderBytes) {
    ++audioDropped;
    return;
  }
  VdOutboundFrame frame;
  frame.bytes = wrapMediaFrame(VdFrameType::audio, *bytes);
  frame.mediaBytes = static_cast<std::int64_t>(bytes->size());
  frame.isAudio = true;
  frame.ptsUs = ptsOf(*bytes);
  if (frame.bytes.size() > kVdMaxAudioFrameBytes) {
    ++audioDropped;
    return;
  }
  while (!audioQueue.empty() && (audioQueue.size() >= kVdMaxQueuedAudioFrames ||
                                 queuedAudioBytes + frame.bytes.size() > kVdMaxAudioFrameBytes)) {
    queuedAudioBytes -= audioQueue.front().bytes.size();
    audioQueue.pop_front();
    ++audioDropped;
  }
  queuedAudioBytes += frame.bytes.size();
  audioQueue.push_back(std::move(frame));
  updateAudioQueueMs();
  scheduleOutboundDrain();
}

void VdSession::Impl::updateAudioQueueMs() {
  if (audioQueue.size() <= 1 || audioQueue.front().ptsUs >= audioQueue.back().ptsUs) return;
  audioQueueMs = std::max(audioQueueMs, (audioQueue.back().ptsUs - audioQueue.front().ptsUs) / 1000);
}

// --- draining ----------------------------------------------------------------------------

void VdSession::Impl::scheduleOutboundDrain() {
  if (closed || writing || drainScheduled) return;
  drainScheduled = true;
  std::weak_ptr<VdSession> weak = self;
  // After the event in hand, so frames arriving together queue first.
  EventLoop::current().postMicrotask([weak] {
    auto session = weak.lock();
    if (!session) return;
    Impl* impl = session->impl_.get();
    impl->drainScheduled = false;
    vdSpawn(impl->drainOutbound(session), "display send");
  });
}

Task<void> VdSession::Impl::drainOutbound(std::shared_ptr<VdSession> keep) {
  if (closed || writing) co_return;
  auto piece = takeNextOutbound();
  if (!piece) co_return;
  writing = true;
  bool failed = false;
  try {
    co_await writer->write(std::move(piece->bytes), true, false);
  } catch (...) {
    failed = true;
  }
  if (failed) {
    closeSoon();
  } else if (piece->isAudio) {
    audioBytesSent += piece->mediaBytes;
  } else {
    videoBytesSent += piece->mediaBytes;
    if (piece->startsFrame) ++framesSent;
  }
  writing = false;
  if (!closed && (!videoQueue.empty() || !audioQueue.empty())) scheduleOutboundDrain();
  (void)keep;
}

std::optional<VdOutboundFrame> VdSession::Impl::takeNextOutbound() {
  if (videoQueue.empty() && audioQueue.empty()) return std::nullopt;
  bool audio = false;
  if (videoQueue.empty()) {
    audio = true;
  } else if (!audioQueue.empty()) {
    audio = !lastWasAudio;
  }
  auto& queue = audio ? audioQueue : videoQueue;
  auto& queued = audio ? queuedAudioBytes : queuedVideoBytes;
  VdOutboundFrame piece = std::move(queue.front());
  queue.pop_front();
  queued -= piece.bytes.size();
  lastWasAudio = audio;
  return piece;
}

// --- key frames --------------------------------------------------------------------------

bool VdSession::Impl::replayKeyframe() {
  if (closed || !lastKeyframe) return false;
  std::vector<std::uint8_t> copy = *lastKeyframe;
  lastPtsUs += 1000;
  writePts(copy, lastPtsUs);
  enqueueVideo(copy);
  return true;
}

void VdSession::Impl::requestDatagramKeyframe() {
  if (datagramWaitingForKeyframe) return;
  datagramWaitingForKeyframe = true;
  requestKeyframeQuietly();
}

// --- video transport ---------------------------------------------------------------------

VdTransportBlock VdSession::Impl::videoTransportFields() const {
  return {datagramVideo ? "datagram" : "ssh", sessionId, generation, fecPercent};
}

void VdSession::Impl::addTransportTo(Json& message) const { videoTransportFields().appendTo(message); }

Task<bool> VdSession::Impl::selectVideoTransport(Json request) {
  auto keep = self.lock();
  const auto block = VdTransportRequest::fromCreate(request).block;
  if (!block) {
    sendError(vdErrorCodeName(VdErrorCode::badProto), vd_error_text::kInvalidVideoTransport);
    co_return false;
  }
  if (sessionId != 0 && (block->sessionId != sessionId || block->generation <= generation)) {
    sendError(vdErrorCodeName(VdErrorCode::badProto), vd_error_text::kStaleVideoGeneration);
    co_return false;
  }
  readySent = false;
  pendingDatagramKeyframe.reset();
  datagramWaitingForKeyframe = false;
  sessionId = block->sessionId;
  generation = block->generation;
  fecPercent = block->fecPercent;
  datagramVideo = false;
  clearVideoQueue();
  const auto link = datagramLink;
  if (block->videoTransport != "datagram" || !takesDatagramVideo || !link || !link->isDirect()) co_return true;
  try {
    IrohDatagramStatus status = co_await link->status();
    if (status.maxDatagramSize >= kVdMinDatagramCapacity && link->isDirect() && !closed) {
      co_await link->enableRelayFallback();
      datagramVideo = !closed && link->isDirect();
    }
    if (!pathSubscription && !closed) {
      std::weak_ptr<VdSession> weak = self;
      pathSubscription = link->paths().listen(
          [weak](const bool& direct) {
            auto session = weak.lock();
            if (session && !direct && session->impl_->datagramVideo) session->impl_->fallbackVideo();
          },
          [weak](std::exception_ptr) {
            if (auto session = weak.lock()) session->impl_->fallbackVideo();
          });
    }
  } catch (...) {
    datagramVideo = false;
  }
  co_return true;
}

void VdSession::Impl::sendVideoTransport() {
  if (lastReady) addTransportTo(*lastReady);
  send(vdVideoTransportJson(videoTransportFields()));
}

void VdSession::Impl::fallbackVideo() {
  if (closed || !datagramVideo) return;
  datagramVideo = false;
  pendingDatagramKeyframe.reset();
  ++generation;
  clearVideoQueue();
  sendVideoTransport();
  if (!replayKeyframe()) requestKeyframeQuietly();
}

void VdSession::Impl::onVideoTransportRequest(const Json& message) {
  const auto request = VdVideoTransportRequest::fromJson(message);
  if (datagramVideo && request.videoTransport == "ssh" && request.sessionId == sessionId &&
      request.generation == generation + 1) {
    fallbackVideo();
  } else if (!datagramVideo && request.sessionId == sessionId && request.generation == generation) {
    sendVideoTransport();
  }
}

void VdSession::Impl::readDatagramStatus(const IrohDatagramStatus& status) {
  datagramQueuedBytes = status.queuedBytes;
  if (status.droppedDatagrams > lastDroppedTotal) {
    datagramDropped += status.droppedDatagrams - lastDroppedTotal;
    lastDroppedTotal = status.droppedDatagrams;
  }
}

Task<void> VdSession::Impl::sendDatagramVideo(std::shared_ptr<VdSession> keep, std::vector<std::uint8_t> event) {
  const auto link = datagramLink;
  if (!link || !link->isDirect()) {
    fallbackVideo();
    co_return;
  }
  datagramInFlight = true;
  const std::int64_t noted = generation;
  try {
    VdFragmentOptions options;
    options.fecPercent = static_cast<int>(fecPercent);
    options.frameId = nextFrameId & 0xffffffff;
    options.generation = generation;
    options.keyframe = isKeyframe(event);
    options.ptsUs = ptsOf(event);
    options.sessionId = sessionId;
    ++nextFrameId;
    std::vector<std::uint8_t> unit(event.begin() + kVdMediaHeaderBytes, event.end());
    auto fragmenting = shardEncoder ? VdDatagramCodec::fragment(std::move(unit), options, shardEncoder)
                                    : VdDatagramCodec::fragment(std::move(unit), options);
    std::vector<IrohBytes> datagrams = co_await std::move(fragmenting);
    bool complete = true;
    for (auto& datagram : datagrams) {
      if (closed || !datagramVideo || generation != noted) {
        complete = false;
        break;
      }
      if (!link->isDirect()) {
        fallbackVideo();
        complete = false;
        break;
      }
      IrohDatagramStatus status = co_await link->send(std::move(datagram));
      if (closed || generation != noted) {
        complete = false;
        break;
      }
      readDatagramStatus(status);
      if (status.failure) {
        ++videoDropped;
        requestDatagramKeyframe();
        complete = false;
        break;
      }
    }
    if (complete) {
      ++framesSent;
      videoBytesSent += static_cast<std::int64_t>(event.size());
    }
  } catch (...) {
    if (generation == noted) fallbackVideo();
  }
  datagramInFlight = false;
  auto pending = std::move(pendingDatagramKeyframe);
  pendingDatagramKeyframe.reset();
  if (pending && !closed && datagramVideo) enqueueVideo(*pending);
  (void)keep;
}

// --- statistics and bitrate ----------------------------------------------------------------

Task<void> VdSession::Impl::emitStats(std::shared_ptr<VdSession> keep) {
  if (closed || !captureRunning) co_return;
  if (datagramVideo && datagramLink) {
    const std::int64_t noted = generation;
    const auto link = datagramLink;
    bool failed = false;
    IrohDatagramStatus status;
    try {
      status = co_await link->status();
    } catch (...) {
      failed = true;
    }
    if (closed || generation != noted) co_return;
    if (failed) {
      fallbackVideo();
    } else {
      readDatagramStatus(status);
    }
  }
  if (closed || !captureRunning) co_return;
  updateAudioQueueMs();
  VdStatsMessage stats;
  stats.fps = framesSent;
  stats.kbps = roundedKbps(videoBytesSent + audioBytesSent);
  stats.videoKbps = roundedKbps(videoBytesSent);
  stats.audioKbps = roundedKbps(audioBytesSent);
  stats.audioDropped = audioDropped;
  stats.videoDropped = videoDropped;
  stats.datagramQueuedBytes = datagramQueuedBytes;
  stats.datagramDropped = datagramDropped;
  stats.audioQueueMs = audioQueueMs;
  send(stats.toJson());
  framesSent = videoBytesSent = audioBytesSent = audioDropped = videoDropped = datagramDropped = audioQueueMs = 0;
  (void)keep;
}

Task<void> VdSession::Impl::setVideoBitrate(std::optional<std::int64_t> videoBps,
                                             std::optional<std::int64_t> requestId) {
  auto keep = self.lock();
  bool ok = false;
  if (captureRunning && videoBps && *videoBps >= 1) {
    try {
      engine::ValueMap arguments;
      arguments.append("videoBps", *videoBps);
      engine::Value answer = co_await invokeMethod(control, "setVideoBitrate", std::move(arguments));
      const auto* flag = answer.getIf<bool>();
      ok = flag != nullptr && *flag;
    } catch (...) {
      ok = false;
    }
  }
  if (ok) {
    bitrate = *videoBps;
    if (lastCreateArgs) {
      Json arguments = parseJson(*lastCreateArgs);
      arguments["bitrate"] = bitrate;
      lastCreateArgs = toJsonText(arguments);
    }
    if (appRecreateArgs) (*appRecreateArgs)["bitrate"] = bitrate;
  }
  VdBitrateReply reply;
  reply.ok = ok;
  reply.requestId = requestId;
  reply.videoBps = bitrate;
  send(reply.toJson());
}

}  // namespace vessa
