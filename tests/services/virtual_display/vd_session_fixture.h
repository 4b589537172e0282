#pragma once

// One display session over a real loopback TCP connection: the test is the
// viewer (it writes control frames and parses what the host sends), the
// display plugin is the scripted one, and time is the loop's virtual clock.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "core/text/json.h"
#include "engine/messenger.h"
#include "services/virtual_display/vd_frame_parser.h"
#include "services/virtual_display/vd_framing.h"
#include "services/virtual_display/vd_session.h"
#include "services/virtual_display/vd_session_internal.h"
#include "support/loop_test.h"
#include "support/scripted_display_plugin.h"

namespace vessa::test {

class VdSessionTest : public LoopTest {
 protected:
  ~VdSessionTest() override {
    if (session_ && !session_->isClosed()) {
      (void)session_->close();
      runUntil([&] { return closedCalls_ > 0; }, seconds(30));
    }
    if (fd_ >= 0) ::close(fd_);
    runUntilIdle();
  }

  // Connects the viewer and starts the session on the host's end. Buffer
  // sizes above 0 shrink both ends' socket buffers, so that a large frame
  // keeps the host's write pending while the test does not read.
  void open(int bufferBytes = 0) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (bufferBytes > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
    ASSERT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    int hostEnd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ASSERT_GE(hostEnd, 0);
    if (bufferBytes > 0) ::setsockopt(hostEnd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof(bufferBytes));
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    GObjectPtr<GSocket> socket(g_socket_new_from_fd(hostEnd, nullptr));
    ASSERT_TRUE(socket);
    GObjectPtr<GSocketConnection> connection(g_socket_connection_factory_create_connection(socket.get()));
    VdSessionCallbacks callbacks;
    callbacks.readState = [this] { return hostState_; };
    callbacks.setCoverScreen = [this](bool enabled) -> Task<void> {
      settings_.push_back("coverScreen " + std::string(enabled ? "on" : "off"));
      co_return;
    };
    callbacks.setQuickAccess = [this](bool enabled) -> Task<void> {
      settings_.push_back("quickAccess " + std::string(enabled ? "on" : "off"));
      co_return;
    };
    callbacks.permissionRequired = [this] { ++permissionReports_; };
    callbacks.activateVirtualDisplay = [this] { virtualDisplay_.push_back("activate"); };
    callbacks.parkVirtualDisplay = [this] { virtualDisplay_.push_back("park"); };
    callbacks.closed = [this](VdSession&) { ++closedCalls_; };
    session_ = VdSession::start(connection.get(), std::move(callbacks),
                                {engine_.appMessenger(), clock(), shardEncoder_});
  }

  void sendBytes(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
      ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (written > 0) {
        done += static_cast<std::size_t>(written);
      } else {
        pump(5);
      }
    }
    ASSERT_EQ(done, bytes.size());
  }
  void send(const Json& message) { sendBytes(encodeControl(message)); }

  // Runs the loop and reads what arrived, waiting up to `waitMs` for bytes.
  void pump(int waitMs) {
    runUntilIdle();
    pollfd ready{fd_, POLLIN, 0};
    ::poll(&ready, 1, waitMs);
    std::uint8_t buffer[65536];
    while (true) {
      ssize_t got = ::read(fd_, buffer, sizeof(buffer));
      if (got == 0) ended_ = true;
      if (got <= 0) break;
      bytesRead_ += static_cast<std::size_t>(got);
      parser_.add(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)),
                  [this](VdFrame frame) {
                    if (const auto* control = std::get_if<VdControl>(&frame);
                        control != nullptr && vdOp(control->message) == "stats") {
                      statsSeen_.push_back(control->message);
                    }
                    frames_.push_back(std::move(frame));
                  });
    }
    runUntilIdle();
  }

  std::optional<VdFrame> nextFrame() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (frames_.empty() && !ended_ && std::chrono::steady_clock::now() < deadline) pump(5);
    if (frames_.empty()) return std::nullopt;
    VdFrame frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
  }

  // The next control message, passing over media frames and the periodic
  // statistics unless `op` asks for them. Null when the stream ended first.
  Json nextControl(const std::string& op = {}) {
    while (auto frame = nextFrame()) {
      auto* control = std::get_if<VdControl>(&*frame);
      if (control == nullptr) continue;
      const std::string got = vdOp(control->message);
      if (got == "stats" && op != "stats") continue;
      if (!op.empty() && got != op) {
        ADD_FAILURE() << "expected " << op << ", got " << toJsonText(control->message);
        return control->message;
      }
      return control->message;
    }
    return nullptr;
  }

  // Everything that arrives until the stream stays quiet for a while.
  std::vector<VdFrame> readUntilQuiet() {
    int quietRounds = 0;
    while (quietRounds < 25) {
      const std::size_t before = bytesRead_;
      pump(2);
      quietRounds = bytesRead_ == before ? quietRounds + 1 : 0;
    }
    std::vector<VdFrame> all(std::make_move_iterator(frames_.begin()), std::make_move_iterator(frames_.end()));
    frames_.clear();
    return all;
  }

  // True once the host ended the stream.
  bool streamEnds() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ended_ && std::chrono::steady_clock::now() < deadline) pump(5);
    return ended_;
  }

  // One field summed over every statistics message received so far.
  std::int64_t statsTotal(const std::string& field) const {
    std::int64_t total = 0;
    for (const auto& stats : statsSeen_) total += stats.value(field, std::int64_t{0});
    return total;
  }

  // Ends the session and forgets the viewer, for the next case of a table.
  void closeAndForget() {
    if (session_ && !session_->isClosed()) (void)session_->close();
    EXPECT_TRUE(runUntil([&] { return closedCalls_ > 0; }, seconds(30)));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ended_ = false;
    frames_.clear();
    statsSeen_.clear();
    parser_ = VdFrameParser();
    closedCalls_ = 0;
    session_.reset();
  }

  void hello(std::vector<std::string> capabilities = {"videoChunk"}) {
    Json message = {{"op", "hello"}, {"proto", 2}, {"capabilities", capabilities}};
    send(message);
    EXPECT_EQ(vdOp(nextControl()), "stateSync");
  }

  // A virtual capture of `w` x `h`; gives its `ready` (or whatever came instead).
  Json createVirtual(int w = 1280, int h = 800, Json extra = Json::object()) {
    Json message = {{"op", "create"}, {"mode", "virtual"}, {"w", w}, {"h", h}};
    for (const auto& [key, value] : extra.items()) message[key] = value;
    send(message);
    return nextControl();
  }

  static Json errorJson(std::string_view code, std::string_view message) {
    return {{"op", "error"}, {"code", code}, {"msg", message}};
  }

  std::vector<engine::Value> argumentsOf(std::string_view method) const {
    std::vector<engine::Value> found;
    for (const auto& call : plugin_.callsOf(method)) found.push_back(call.arguments);
    return found;
  }
  // The arguments of the last call of `method` as JSON; null when never called.
  Json lastArgumentsOf(std::string_view method) const {
    auto calls = plugin_.callsOf(method);
    return calls.empty() ? Json(nullptr) : vdJsonOfValue(calls.back().arguments);
  }

  // Datagram video's encoder; empty is the transport library's.
  std::function<Task<std::vector<std::vector<std::uint8_t>>>(std::vector<std::uint8_t>, int)> shardEncoder_;
  engine::Engine engine_;
  ScriptedDisplayPlugin plugin_{engine_.platformMessenger()};
  VdHostState hostState_;
  std::vector<std::string> settings_;
  std::vector<std::string> virtualDisplay_;
  int permissionReports_ = 0;
  int closedCalls_ = 0;
  std::shared_ptr<VdSession> session_;
  int fd_ = -1;
  VdFrameParser parser_;
  std::deque<VdFrame> frames_;
  bool ended_ = false;
  std::size_t bytesRead_ = 0;
  std::vector<Json> statsSeen_;
};

}  // namespace vessa::test
