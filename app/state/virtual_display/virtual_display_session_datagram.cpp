/*
 * Opens a direct datagram link for video, rebuilds frames from its packets and returns to the
 * stream when the link turns indirect, silent or faulty. startDatagram only prepares the link,
 * assembler and listeners; packets are dropped until acceptVideoTransport turns datagramMode_ on
 * at the host's word. From then on receiveDatagram feeds the assembler and finishDatagram passes
 * whole frames to consumeVideo. transportGeneration_ numbers the switches and moves together with
 * the assembler's generation, so late frames and messages of an earlier transport can be told
 * apart.
 */
#include "state/virtual_display/virtual_display_session.h"

#include <sys/random.h>

#include <utility>

#include "core/async/event_loop.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "services/virtual_display/vd_control_messages.h"
#include "services/virtual_display/vd_datagram_assembler.h"
#include "services/virtual_display/vd_datagram_link.h"

// Video over the peer-to-peer connection's datagrams, beside the stream.
namespace vessa {

namespace {

constexpr Duration kDatagramTick = milliseconds(100);
// Checked on each 100 ms tick, so a silence is noticed about one tick late at most.
constexpr std::int64_t kDatagramSilenceUs = 3'000'000;
constexpr std::int64_t kMinDatagramSize = 1150;

// Zero doubles as the retry mark: a failed or short read sets it and the loop goes round. The
// result lies between 1 and 4294967295.
std::int64_t secureTransportId() {
  std::uint32_t value = 0;
  while (value == 0) {
    if (::getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value))) value = 0;
  }
  return value;
}

}  // namespace

Task<void> VirtualDisplaySession::startDatagram(std::shared_ptr<SshHandle> handle, std::uint64_t generation) {
  stopDatagram();
  hostOffersDatagram_ = false;
  fallbackLatched_ = false;
  const auto channel = connection_->channel().value();
  if (channel != ConnectionChannel::iroh) co_return;
  auto link = options_.datagramLinkOf(*handle);
  if (!link || !link->isDirect()) co_return;
  try {
    IrohDatagramStatus status = co_await link->status();
    // The wait may have outlasted the stream or the direct path, so both are checked again along
    // with the packet size.
    if (disposed_ || generation != streamGeneration_ || !link->isDirect() || status.maxDatagramSize < kMinDatagramSize) {
      co_return;
    }
    co_await link->enableRelayFallback();
  } catch (...) {
    stopDatagram();
    co_return;
  }
  if (disposed_ || generation != streamGeneration_) co_return;
  // Members are filled only after the last wait, so a start abandoned on the way leaves no
  // half-open link.
  link_ = link;
  transportSessionId_ = secureTransportId();
  transportGeneration_ = 0;
  if (options_.shardRebuild) {
    assembler_ = std::make_unique<VdDatagramAssembler>(0, transportSessionId_, options_.shardRebuild);
  } else {
    assembler_ = std::make_unique<VdDatagramAssembler>(0, transportSessionId_);
  }
  reportedLost_ = assembler_->lostFrames();
  reportedMissingShards_ = assembler_->missingShards();
  reportedReceivedShards_ = assembler_->receivedShards();
  datagramPackets_ = link->packets().listen(
      [this, generation](const IrohBytes& bytes) { receiveDatagram(bytes, generation); },
      [this](std::exception_ptr) { fallbackDatagram(); });
  datagramPaths_ = link->paths().listen(
      [this](const bool& direct) {
        if (!direct) fallbackDatagram();
      },
      [this](std::exception_ptr) { fallbackDatagram(); });
  datagramTimer_ = Timer::periodic(kDatagramTick, [this] { datagramTick(); });
}

void VirtualDisplaySession::receiveDatagram(std::vector<std::uint8_t> bytes, std::uint64_t generation) {
  if (!datagramMode_ || disposed_ || generation != streamGeneration_ || !assembler_) return;
  // Taken before the assembler's wait, so a frame completed after a switch fails the comparison in
  // finishDatagram.
  const std::int64_t transport = transportGeneration_;
  spawn(finishDatagram(weak_from_this(), assembler_->add(bytes, nowUs()), generation, transport), "display datagram");
}

Task<void> VirtualDisplaySession::finishDatagram(std::weak_ptr<VirtualDisplaySession> weak,
                                                 Future<std::optional<VdDatagramFrame>> added, std::uint64_t generation,
                                                 std::int64_t transport) {
  std::optional<VdDatagramFrame> frame;
  std::exception_ptr failure;
  try {
    frame = co_await added;
  } catch (...) {
    failure = std::current_exception();
  }
  auto self = weak.lock();
  if (!self) co_return;
  if (failure) {
    self->reportDatagramDrops();
    // A malformed packet costs only itself; any other failure gives up on datagrams.
    if (!errorAs<FormatError>(failure)) self->fallbackDatagram();
    co_return;
  }
  if (!frame || !self->datagramMode_ || self->disposed_ || generation != self->streamGeneration_ ||
      transport != self->transportGeneration_) {
    co_return;
  }
  // Only completed frames reset the silence clock, so packets that never add up to a frame still
  // lead to the fallback.
  self->lastDatagramUs_ = self->nowUs();
  self->reportDatagramDrops();
  self->consumeVideo(frame->bytes, frame->ptsUs, frame->keyframe);
}

// The assembler's count is cumulative and only its growth is added: 7 after 5 adds 2 dropped
// frames and asks for a keyframe.
void VirtualDisplaySession::reportDatagramDrops() {
  const std::uint64_t lost = assembler_ ? assembler_->lostFrames() : 0;
  if (lost > reportedLost_) {
    droppedFrames_ += lost - reportedLost_;
    requestKeyframeOnce();
  }
  reportedLost_ = lost;
}

void VirtualDisplaySession::datagramTick() {
  if (!datagramMode_ || disposed_ || !assembler_) return;
  const std::int64_t now = nowUs();
  // Expiring comes first, so frames given up on now are counted in this same tick.
  assembler_->expire(now);
  reportDatagramDrops();
  if (!link_->isDirect() || (lastDatagramUs_ && now - *lastDatagramUs_ >= kDatagramSilenceUs)) fallbackDatagram();
}

// Everything is checked before anything changes, so false leaves the state as it was. The
// generation may be the current one or one ahead: at 4, messages with 4 and 5 pass, 3 and 6 do
// not.
bool VirtualDisplaySession::acceptVideoTransport(const Json& message) {
  const auto generation = message.contains("generation") && message["generation"].is_number_integer()
                              ? std::optional<std::int64_t>(message["generation"].get<std::int64_t>())
                              : std::nullopt;
  const std::string transport = vdString(message, "videoTransport");
  if (vdInt(message, "sessionId", -1) != transportSessionId_ || !generation || *generation < transportGeneration_ ||
      *generation > transportGeneration_ + 1 || (transport != "ssh" && transport != "datagram") ||
      (transport == "datagram" && !link_)) {
    return false;
  }
  if (*generation != transportGeneration_) {
    transportGeneration_ = *generation;
    if (assembler_) assembler_->switchGeneration(transportGeneration_);
  }
  // Once the host has chosen the stream, a later switch to datagrams on this link is turned back
  // below.
  if (transport == "ssh") fallbackLatched_ = true;
  if ((transport == "datagram") != datagramMode_) {
    installTransportLadder(transport == "datagram");
    resetFrameFeedback();
  }
  datagramMode_ = transport == "datagram";
  switchPending_ = false;
  assembly_.reset();
  // Starts the silence clock at the switch, so a link that never delivers a frame is given up as
  // well.
  lastDatagramUs_ = nowUs();
  if (transport == "datagram" && (fallbackLatched_ || !link_->isDirect())) {
    // fallbackDatagram returns early while the latch is set, so it is cleared first.
    fallbackLatched_ = false;
    fallbackDatagram();
  }
  return true;
}

void VirtualDisplaySession::fallbackDatagram() {
  if (disposed_ || !link_ || fallbackLatched_) return;
  fallbackLatched_ = true;
  // Before the switch to datagrams only the latch is set; acceptVideoTransport acts on it when the
  // host switches.
  if (!datagramMode_) return;
  datagramMode_ = false;
  switchPending_ = true;
  // Raised before the request is built, so the host gets the new number and frames of the old one
  // are refused.
  ++transportGeneration_;
  if (assembler_) assembler_->switchGeneration(transportGeneration_);
  assembly_.reset();
  installTransportLadder(false);
  resetFrameFeedback();
  VdVideoTransportRequest request{"ssh", transportSessionId_, transportGeneration_};
  sendControl(request.toJson());
}

// The listeners and the timer hold a plain this and use the link, so they are cancelled before the
// link and the assembler go.
void VirtualDisplaySession::stopDatagram() {
  ++transportGeneration_;
  if (assembler_) assembler_->switchGeneration(transportGeneration_);
  datagramTimer_.cancel();
  datagramPackets_.cancel();
  datagramPaths_.cancel();
  link_.reset();
  assembler_.reset();
  datagramMode_ = false;
  switchPending_ = false;
  lastDatagramUs_.reset();
}

}  // namespace vessa
