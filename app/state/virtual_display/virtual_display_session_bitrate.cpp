/*
 * Measures how video arrives and negotiates its bitrate with the host. adaptVideoBitrate joins the
 * host's statistics with the session's own counters into a sample, reads the ladder's capped
 * target and passes a new one to setVideoBitrate. One request at most is pending; a reply, the
 * timer, a failed send or a superseding request ends it through clearBitrateRequest. The confirmed
 * videoBitrate_ is updated here only if the host agreed and neither the stream nor the count of
 * create requests has moved since the ask.
 */
#include "state/virtual_display/virtual_display_session.h"

#include <algorithm>
#include <utility>

#include "core/async/event_loop.h"
#include "services/virtual_display/vd_control_messages.h"
#include "services/virtual_display/vd_datagram_assembler.h"

// The video bitrate follows what the viewer sees of the link: once a second
// the host's statistics drive the ladder, and a changed rung is asked of the
// host, which confirms it before it counts.
namespace vessa {

namespace {

constexpr Duration kBitrateAnswerLimit = seconds(3);
constexpr std::int64_t kDatagramQueuePressureBytes = 16'384;
// Upper bounds on what is asked for, whatever the ladder would allow: 6 Mbit/s over the stream, 8
// Mbit/s over datagrams.
constexpr std::int64_t kStreamBudgetBps = 6'000'000;
constexpr std::int64_t kDatagramBudgetBps = 8'000'000;

// Growth of a running counter since the last report. From 1150 to 1200 gives 50; a counter that
// restarted, say at 10 after 1150, gives 0 where the unsigned subtraction would wrap.
std::uint64_t shardsSince(std::uint64_t count, std::uint64_t reported) {
  if (count <= reported) return 0;
  return std::min<std::uint64_t>(count - reported, kVdMaxShardCount);
}

}  // namespace

// While hostBitrate_ is false, adaptVideoBitrate keeps feeding the ladder but sends no request.
void VirtualDisplaySession::installStreamLadder() {
  ladder_ = VdBitrateLadder::forStream();
  hostBitrate_ = false;
}

void VirtualDisplaySession::installTransportLadder(bool datagrams) {
  ladder_ = datagrams ? VdBitrateLadder::forDatagrams() : VdBitrateLadder::forStream();
}

// The raised count also reaches callbacks still waiting in setVideoBitrate: they compare it with
// the count they captured and report superseded.
void VirtualDisplaySession::countCreateRequest() {
  ++createRequests_;
  supersedeBitrateRequest();
}

// The sample is taken and the baselines move even when no request may go out, so the ladder sees
// every call and the next loss covers only its own interval.
void VirtualDisplaySession::adaptVideoBitrate(const Json& stats) {
  // The exchange leaves an empty list, so each figure covers only frames since the previous
  // statistics; no figure means no flow.
  const std::optional<double> frameP95 = vdFrameIntervalP95(std::exchange(intervalsMs_, {}));
  // The min keeps a counter below its baseline from wrapping: with 3 dropped now and 10 before, 3
  // - 3 gives 0.
  const std::uint64_t lossSinceStats = droppedFrames_ - std::min(droppedAtLastStats_, droppedFrames_);
  VdBitrateSample seen;
  seen.framesFlowing = frameP95.has_value();
  seen.datagramPressure = datagramMode_ && (vdInt(stats, "datagramQueuedBytes", 0) > kDatagramQueuePressureBytes ||
                                            vdInt(stats, "datagramDropped", 0) > 0);
  seen.frameP95Ms = frameP95;
  seen.hostVideoDropped = vdInt(stats, "videoDropped", 0);
  seen.localVideoLoss = static_cast<std::int64_t>(std::min<std::uint64_t>(lossSinceStats, kVdMaxShardCount));
  seen.lossRate = datagramLossRate(frameP95);
  seen.now = EventLoop::current().clock().monotonicNow();
  seen.roundTripMs = roundTripMs_;
  (void)ladder_.sample(seen);
  // A round trip is used for one sample only; the next has none unless a new one was measured.
  roundTripMs_.reset();
  droppedAtLastStats_ = droppedFrames_;

  // A create request awaiting its ready will carry the bitrate itself.
  if (!hostBitrate_ || !readyReceived_ || createInFlight_ || pendingBitrate_ || !active_) return;
  const std::int64_t target = ladder_.cappedBps(datagramMode_ ? kDatagramBudgetBps : kStreamBudgetBps);
  if (target > 0 && target != videoBitrate_) (void)setVideoBitrate(target, streamGeneration_);
}

// The future settles once the outcome is known. Asking for the confirmed bitrate is answered at
// once only when nothing is pending; otherwise it is sent, since the host may be about to apply
// the pending value.
Future<VirtualDisplaySession::BitrateUpdate> VirtualDisplaySession::setVideoBitrate(std::int64_t bps,
                                                                                     std::uint64_t generation) {
  using Update = BitrateUpdate;
  if (disposed_ || generation != streamGeneration_ || !streamOpen_ || bps <= 0) {
    return Future<Update>::fromValue(Update::unavailable);
  }
  if (bps == videoBitrate_ && !pendingBitrate_) return Future<Update>::fromValue(Update::applied);
  supersedeBitrateRequest();
  const std::uint64_t creates = createRequests_;
  const std::int64_t requestId = ++bitrateRequests_;
  pendingBitrate_ = PendingBitrate{requestId, generation, Completer<Update>{}};
  const Future<Update> answered = pendingBitrate_->done.future();
  if (!sendControl(VdBitrateRequest{bps, requestId}.toJson())) {
    clearBitrateRequest(requestId, Update::unavailable);
    return Future<Update>::fromValue(Update::unavailable);
  }
  // The id ties the timer to its request, so it cannot end a later one.
  bitrateTimer_ = Timer::oneShot(kBitrateAnswerLimit, [this, requestId] {
    clearBitrateRequest(requestId, BitrateUpdate::timedOut);
  });

  // Callers wait on this second completer, so by the time they see applied, videoBitrate_ already
  // holds the new value.
  Completer<Update> result;
  std::weak_ptr<VirtualDisplaySession> weak = weak_from_this();
  answered.onCompleteWith([weak, result, bps, generation, creates](const Future<Update>& done) {
    const Update outcome = done.value();
    auto self = weak.lock();
    if (outcome == Update::timedOut) {
      result.tryComplete(outcome);
      return;
    }
    // A create request or a new stream since the ask decides the bitrate itself.
    if (!self || self->disposed_ || generation != self->streamGeneration_ || creates != self->createRequests_) {
      result.tryComplete(Update::superseded);
      return;
    }
    if (outcome == Update::applied) {
      self->videoBitrate_ = bps;
      // An identical create request rebuilt with the new bitrate stays unsent.
      self->selection_.bitrateChanged(bps);
    }
    result.tryComplete(outcome);
  });
  return result.future();
}

void VirtualDisplaySession::applyBitrateReply(const Json& message, std::uint64_t generation) {
  const std::optional<std::int64_t> requestId = vdOptionalInt(message, "requestId");
  if (!requestId || !pendingBitrate_ || pendingBitrate_->requestId != *requestId ||
      pendingBitrate_->streamGeneration != generation) {
    return;
  }
  clearBitrateRequest(*requestId, vdFlag(message, "ok") ? BitrateUpdate::applied : BitrateUpdate::rejected);
}

void VirtualDisplaySession::clearBitrateRequest(std::int64_t requestId, BitrateUpdate outcome) {
  if (!pendingBitrate_ || pendingBitrate_->requestId != requestId) return;
  // The completer is copied out and the pending state cleared before completing, so whatever the
  // outcome sets off can send a new request without meeting the old one.
  const Completer<BitrateUpdate> done = pendingBitrate_->done;
  pendingBitrate_.reset();
  bitrateTimer_.cancel();
  done.tryComplete(outcome);
}

void VirtualDisplaySession::supersedeBitrateRequest() {
  if (pendingBitrate_) clearBitrateRequest(pendingBitrate_->requestId, BitrateUpdate::superseded);
}

// Also sends the counts to the host and moves the baselines, so it belongs to one call per
// statistics message. With missing going from 100 to 105 and received from 900 to 995, it reports
// 5 and 95, if the cap allows.
double VirtualDisplaySession::datagramLossRate(std::optional<double> frameP95Ms) {
  if (!datagramMode_ || !assembler_) return 0;
  const std::uint64_t missingCount = assembler_->missingShards();
  const std::uint64_t receivedCount = assembler_->receivedShards();
  const std::uint64_t missing = shardsSince(missingCount, reportedMissingShards_);
  const std::uint64_t received = shardsSince(receivedCount, reportedReceivedShards_);
  reportedMissingShards_ = missingCount;
  reportedReceivedShards_ = receivedCount;
  const VdVideoFeedback feedback =
      VdVideoFeedback::fromCounts(transportSessionId_, transportGeneration_, received, missing, frameP95Ms);
  sendControl(feedback.toJson());
  return feedback.lossRate;
}

}  // namespace vessa
