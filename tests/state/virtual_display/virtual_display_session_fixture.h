#pragma once

// The viewer session over a real host connection to this computer: the
// session's forward is a real TCP connection through the local handle, to
// either the real display host service (with the scripted display plugin)
// or a peer socket the test speaks for, to say what no real host would.
// Time is the loop's virtual clock.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/async/stream.h"
#include "core/text/json.h"
#include "engine/messenger.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_handle.h"
#include "services/virtual_display/vd_control_messages.h"
#include "services/virtual_display/vd_framing.h"
#include "services/virtual_display/vd_frame_parser.h"
#include "services/virtual_display/vd_host.h"
#include "state/virtual_display/virtual_display_session.h"
#include "support/display_viewer.h"
#include "support/intercepting_link.h"
#include "support/loop_test.h"
#include "support/scripted_display_plugin.h"

namespace vessa::test {

// The decoder's side as the session sees it: keeps every packet, and
// reports a decoded frame for every key frame and each delta after one, as
// the real decoder does once it has a key frame.
struct DecoderRecord {
  std::vector<std::vector<std::uint8_t>> packets;
  int inits = 0;
  int disposes = 0;
  std::optional<std::string> initFailure;
  bool decodes = true;
  bool sawKeyframe = false;
  StreamController<std::monostate> frames = StreamController<std::monostate>::broadcast();

  std::size_t keyPackets() const {
    std::size_t count = 0;
    for (const auto& packet : packets) count += !packet.empty() && packet[0] == 1 ? 1 : 0;
    return count;
  }
};

class RecordingDecoder final : public VdVideoDecoderPort {
 public:
  explicit RecordingDecoder(std::shared_ptr<DecoderRecord> record) : record_(std::move(record)) {}
  Task<std::int64_t> init() override {
    ++record_->inits;
    if (record_->initFailure) throw StateError(*record_->initFailure);
    co_return 7;
  }
  void feed(std::vector<std::uint8_t> packet) override {
    const bool key = !packet.empty() && packet[0] == 1;
    record_->packets.push_back(std::move(packet));
    record_->sawKeyframe = record_->sawKeyframe || key;
    if (record_->decodes && record_->sawKeyframe) record_->frames.add(std::monostate{});
  }
  Task<void> dispose() override {
    ++record_->disposes;
    co_return;
  }
  Task<bool> supportsHevc() override { co_return false; }
  Stream<std::monostate> decodedFrames() override { return record_->frames.stream(); }

 private:
  std::shared_ptr<DecoderRecord> record_;
};

// A new real local link at every connect; the test counts or refuses forwards.
class CountingLinks final : public SshConnector {
 public:
  Task<std::shared_ptr<SshHandle>> connect(HostConfig, std::string) override {
    auto link = std::make_shared<InterceptingHandle>(openLocalHandle());
    link->beforeForward = [this](const std::string& host, int port) {
      forwards.push_back(host + ":" + std::to_string(port));
      if (refuseForward) throw SshChannelError("open refused");
    };
    links.push_back(link);
    co_return link;
  }
  std::vector<std::string> forwards;
  bool refuseForward = false;
  std::vector<std::shared_ptr<InterceptingHandle>> links;
};

// A display host the test writes by hand, on a plain socket of 127.0.0.1;
// each accepted connection replaces the one before.
class PeerHost {
 public:
  PeerHost() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~PeerHost() {
    if (fd_ >= 0) ::close(fd_);
    ::close(listener_);
  }
  PeerHost(const PeerHost&) = delete;
  PeerHost& operator=(const PeerHost&) = delete;

  int port() const { return port_; }
  int accepted() const { return accepted_; }
  bool ended() const { return ended_; }

  // Takes a new connection and what arrived; call it from settle conditions.
  void poll() {
    const int incoming = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (incoming >= 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = incoming;
      const int on = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      ++accepted_;
      ended_ = false;
      parser_ = VdFrameParser();
      controls_.clear();
    }
    std::uint8_t buffer[65536];
    while (fd_ >= 0 && !ended_) {
      const auto count = ::recv(fd_, buffer, sizeof buffer, 0);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno == EAGAIN) break;
      if (count <= 0) {
        ended_ = true;
        break;
      }
      parser_.add(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count)), [this](VdFrame frame) {
        if (auto* control = std::get_if<VdControl>(&frame)) controls_.push_back(control->message);
      });
    }
  }

  void sendBytes(const std::vector<std::uint8_t>& bytes) {
    std::size_t written = 0;
    while (fd_ >= 0 && written < bytes.size()) {
      const auto count = ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (count <= 0) break;
      written += static_cast<std::size_t>(count);
    }
  }
  void send(const Json& message) { sendBytes(encodeControl(message)); }
  void sendVideo(bool keyframe, std::int64_t pts, const std::vector<std::uint8_t>& unit) {
    sendBytes(wrapMediaFrame(VdFrameType::video, ScriptedDisplayPlugin::mediaEvent(keyframe, pts, unit)));
  }
  void sendChunk(std::int64_t index, bool keyframe, bool more, std::int64_t pts, const std::vector<std::uint8_t>& part) {
    sendBytes(encodeVideoChunk(part, index, keyframe, more, pts));
  }
  void closeConnection() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  const std::vector<Json>& controls() const { return controls_; }
  std::vector<Json> controlsWith(std::string_view op) const {
    std::vector<Json> found;
    for (const auto& message : controls_) {
      if (vdOp(message) == op) found.push_back(message);
    }
    return found;
  }
  std::size_t count(std::string_view op) const { return controlsWith(op).size(); }

 private:
  int listener_ = -1;
  int port_ = 0;
  int fd_ = -1;
  int accepted_ = 0;
  bool ended_ = false;
  VdFrameParser parser_;
  std::vector<Json> controls_;
};

class VirtualDisplaySessionTest : public LoopTest {
 protected:
  void SetUp() override {
    connection_ = std::make_shared<HostConnection>(channel_, links_, nullptr, kHere, [](std::string, Json) {}, "");
    connection_->start();
    ASSERT_TRUE(runUntil([&] { return connection_->currentState().phase == ConnPhase::connected; }));
  }
  void TearDown() override {
    if (session_) session_->dispose();
    session_.reset();
    if (host_) host_->dispose();
    connection_->dispose();
    settle([] { return false; }, 20);
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // The real display host service on a port of its own.
  void startRealHost() {
    VdHostSettings settings;
    settings.readState = [] { return VdHostState{}; };
    settings.setCoverScreen = [](bool) -> Task<void> { co_return; };
    settings.setQuickAccess = [](bool) -> Task<void> { co_return; };
    host_ = VdHost::create(engine_.appMessenger(), clock(), std::move(settings), VdHostOptions{});
    await(host_->start());
    port_ = host_->boundPort();
  }

  std::shared_ptr<VirtualDisplaySession> makeSession(bool deferred = false, VdSourcePreference preference = {}) {
    VirtualDisplaySessionParams params;
    params.connection = connection_;
    params.deferredStart = deferred;
    params.preference = std::move(preference);
    params.decoder = std::make_unique<RecordingDecoder>(decoder_);
    params.storeMirrorPreference = [this](VdSourcePreference stored) { storedMirrors_.push_back(stored); };
    params.options.port = port_ != 0 ? port_ : peer_.port();
    session_ = VirtualDisplaySession::create(std::move(params));
    acceptedBefore_ = peer_.accepted();
    return session_;
  }

  // Runs the loop without moving time until `done` holds (or `rounds` runs
  // of about 5 ms of real time pass, when given), reading the peer's socket.
  bool settle(const std::function<bool()>& done, int rounds = 0) {
    int left = rounds;
    return settleOnLoop(loop(), [&] {
      peer_.poll();
      if (rounds > 0 && --left <= 0) return true;
      return done();
    });
  }
  // The peer's connection up to the session's first ping.
  void acceptOnPeer() {
    ASSERT_TRUE(settle([&] { return peer_.accepted() > acceptedBefore_ && peer_.count("ping") > 0; }));
  }
  static Json displaysReply(Json extra = Json::object()) {
    Json reply = {{"op", "displays"},
                  {"supported", true},
                  {"headless", false},
                  {"capabilities", {"bitrate"}},
                  {"displays",
                   {{{"id", 0},
                     {"name", "Linux display"},
                     {"pixelWidth", 1920},
                     {"pixelHeight", 1080},
                     {"scale", 1},
                     {"isPrimary", true}}}}};
    for (const auto& [key, value] : extra.items()) reply[key] = value;
    return reply;
  }
  static Json readyMessage() {
    return {{"op", "ready"}, {"codec", "h264"}, {"displayId", 0}, {"w", 1280}, {"h", 800}, {"scale", 2}};
  }
  // On the peer: displays answered, create received, ready sent.
  void answerUntilReady() {
    peer_.send(displaysReply());
    ASSERT_TRUE(settle([&] { return peer_.count("create") > 0; }));
    peer_.send(readyMessage());
    ASSERT_TRUE(settle([&] { return session_->videoSize.value().has_value(); }));
  }
  // Both directions are quiet: the session has handled what the peer sent
  // once it published the statistics sent after it, and the peer has read
  // what the session wrote once a setting message sent after it arrives.
  void drain() {
    const auto statsBefore = session_->stats.value().value_or(VdStats{}).serial;
    peer_.send({{"op", "stats"}});
    ASSERT_TRUE(settle([&] { return session_->stats.value().value_or(VdStats{}).serial > statsBefore; }));
    const std::size_t before = peer_.count("quickAccess");
    if (await(session_->setQuickAccess(false))) {
      ASSERT_TRUE(settle([&] { return peer_.count("quickAccess") > before; }));
    }
  }
  // The peer's stream up to `streaming`, certified by a decoded key frame.
  void streamOnPeer() {
    makeSession()->start();
    acceptOnPeer();
    answerUntilReady();
    peer_.sendVideo(true, 1000, {0, 0, 1});
    ASSERT_TRUE(settle([&] { return session_->phase.value() == VdPhase::streaming; }));
  }

  inline static const HostConfig kHere{.id = "here", .name = "Here", .transport = HostTransport::local};
  std::shared_ptr<ChannelNotifier> channel_ = std::make_shared<ChannelNotifier>(ConnectionChannel::thisMac);
  std::shared_ptr<CountingLinks> links_ = std::make_shared<CountingLinks>();
  std::shared_ptr<HostConnection> connection_;
  std::shared_ptr<DecoderRecord> decoder_ = std::make_shared<DecoderRecord>();
  engine::Engine engine_;
  ScriptedDisplayPlugin plugin_{engine_.platformMessenger()};
  std::shared_ptr<VdHost> host_;
  int port_ = 0;
  PeerHost peer_;
  int acceptedBefore_ = 0;
  std::vector<VdSourcePreference> storedMirrors_;
  std::shared_ptr<VirtualDisplaySession> session_;
};

}  // namespace vessa::test
