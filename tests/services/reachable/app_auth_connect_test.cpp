/*
 * Dials a small hand-written host over loopback TCP and checks when the client sends its proof and
 * how a failed dial is reported. The host runs blocking socket calls on its own thread, while the
 * client runs on the test's loop in real time. A case supplies the challenge the host answers
 * with, and the host records the frame that follows. The test reads that frame only once the dial
 * has ended, since reading it joins the host's thread.
 */
#include "services/reachable/app_auth_connect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "core/async/cancellation.h"
#include "core/async/timer.h"
#include "core/base/errors.h"
#include "core/text/base64.h"
#include "domain/reachable/app_auth_handshake.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

const DeviceKeyPair kHostKey = ed25519KeyPairFromSeed(std::string(32, '\x11'), 1);
const DeviceKeyPair kClientKey = ed25519KeyPairFromSeed(std::string(32, '\x33'), 3);
const DeviceKeyPair kOtherDeviceKey = ed25519KeyPairFromSeed(std::string(32, '\x22'), 2);
// Part of what the client expects of the host; a challenge with any other epoch counts as coming
// from another start of the listener.
const std::string kEpoch = base64UrlEncode(std::string(24, 'e'));

// A host written by hand on its own thread: it answers the hello with the
// challenge a case builds, then keeps the client's next frame, if any comes
// before the client hangs up.
class HandMadeHost {
 public:
  // None: the host never answers and waits for the client to hang up.
  using Answer = std::function<std::optional<AppAuthChallenge>(const AppAuthHello&)>;

  explicit HandMadeHost(Answer answer) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port was left at zero, so the system picks a free one and getsockname writes it back
    // into address.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("hand-made host could not listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the socket already listens. A client can therefore connect at once, even
    // before the thread reaches accept.
    thread_ = std::thread([this, answer = std::move(answer)] { serve(answer); });
  }
  ~HandMadeHost() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown above wakes a thread still waiting in accept, so this join can end; the socket
    // is closed only after that. After frameAfterChallenge() the thread is already joined and is
    // skipped here.
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  // After the client is done: the frame it sent after the challenge.
  std::optional<std::string> frameAfterChallenge() {
    // Joining first makes the thread's last write visible without a lock. It also means that this
    // can be called once per host, and only when the client has sent its frame or hung up.
    thread_.join();
    return frameAfterChallenge_;
  }

 private:
  std::optional<std::string> readFrame(int fd) {
    AppAuthFrameDecoder decoder;
    while (true) {
      // Asked before each read, so a frame completed by the last chunk is returned without waiting
      // for more bytes.
      if (auto frame = decoder.next()) return frame;
      std::string chunk(decoder.wanted(), '\0');
      const auto count = ::recv(fd, chunk.data(), chunk.size(), 0);
      // Zero means that the client hung up, and a negative count is an error or the receive
      // timeout; each of them means no frame.
      if (count <= 0) return std::nullopt;
      // TCP may deliver less than was asked for, so only the bytes that arrived are fed and the
      // loop asks for the rest.
      decoder.feed(std::string_view(chunk).substr(0, static_cast<std::size_t>(count)));
    }
  }

  void serve(const Answer& answer) {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    // A client that never hangs up must not keep the test waiting for ever.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (const auto hello = readFrame(fd)) {
      // Without a challenge nothing is sent, but the read below still runs and keeps the
      // connection open until the client leaves or the timeout passes.
      if (const auto challenge = answer(parseAppAuthHello(*hello))) {
        const auto frame = encodeAppAuthChallenge(*challenge);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
      }
      frameAfterChallenge_ = readFrame(fd);
    }
    ::close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::optional<std::string> frameAfterChallenge_;
  std::thread thread_;
};

// Host id, epoch and key are free to choose, so a case can get one of them wrong and keep the
// others right. The nonce is new for each challenge.
AppAuthChallenge signedChallenge(const AppAuthHello& hello, std::string hostId, std::string epoch,
                                 const DeviceKeyPair& key) {
  const AppAuthHostView view{std::move(hostId), std::move(epoch), AppAuthIngress::tcp,
                             randomBase64Url(kAppAuthNonceBytes)};
  return appAuthChallengeFor(hello, view, key);
}

class AppAuthConnectTest : public test::LoopTest {
 protected:
  // Names the host the client means to reach: host-1 with the public half of kHostKey and the
  // epoch kEpoch. A challenge must match all three.
  AppAuthClientRequest request() const {
    AppAuthClientRequest request;
    request.clientInstallationId = "client-1";
    request.clientKey = kClientKey;
    request.targetInstallationId = "host-1";
    request.targetKeyLine = kHostKey.publicKey;
    request.listenerEpoch = kEpoch;
    return request;
  }

  // Waits in real time because the other end is a real thread behind a socket. The dial must fail;
  // one that succeeds fails the test.
  std::exception_ptr failureOfReal(Task<int> task) {
    auto result = std::move(task).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return result.isCompleted(); }));
    EXPECT_TRUE(result.hasError());
    return result.error();
  }
};

TEST_F(AppAuthConnectTest, a_host_that_does_not_prove_itself_never_gets_the_client_proof) {
  struct HostCase {
    std::string name;
    HandMadeHost::Answer answer;
    // Empty for the honest host, where the client is expected to go on and send its proof.
    std::optional<AppAuthRefusal> refusal;
  };
  const std::vector<HostCase> cases = {
      {"signed by another device's key",
       [](const AppAuthHello& hello) { return signedChallenge(hello, "host-1", kEpoch, kOtherDeviceKey); },
       AppAuthRefusal::badProof},
      {"another installation answering with its own key",
       [](const AppAuthHello& hello) { return signedChallenge(hello, "host-2", kEpoch, kHostKey); },
       AppAuthRefusal::wrongTarget},
      {"a listener of another start",
       [](const AppAuthHello& hello) {
         // As long as kEpoch and signed with the right key, so the epoch's content is the only
         // thing wrong.
         return signedChallenge(hello, "host-1", base64UrlEncode(std::string(24, 'o')), kHostKey);
       },
       AppAuthRefusal::staleEpoch},
      // The same host honest: the client does prove itself, so the cases
      // above show a refusal, not a client that never sends.
      {"the dialled host", [](const AppAuthHello& hello) { return signedChallenge(hello, "host-1", kEpoch, kHostKey); },
       std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    HandMadeHost host(each.answer);
    const auto error = failureOfReal(connectAppAuthTcpEndpoint("127.0.0.1", host.port(), request(), {}));
    // Has to follow the finished dial: the host's thread ends once it has the client's next frame
    // or sees it hang up.
    const auto sent = host.frameAfterChallenge();
    if (!each.refusal) {
      ASSERT_TRUE(sent);
      EXPECT_NO_THROW(parseAppAuthResponse(*sent));
      // The hand-made host hangs up instead of answering.
      EXPECT_TRUE(errorAs<PlatformError>(error)) << describeError(error);
      continue;
    }
    // The refusal must come before the proof is sent, so the host sees the connection close with
    // no further frame.
    EXPECT_EQ(sent, std::nullopt);
    const auto* refused = errorAs<ReachableAdmissionError>(error);
    ASSERT_TRUE(refused) << describeError(error);
    EXPECT_EQ(refused->reason(), *each.refusal);
  }
}

TEST_F(AppAuthConnectTest, a_dial_ends_with_its_limit_or_its_cancel) {
  const HandMadeHost::Answer never = [](const AppAuthHello&) { return std::optional<AppAuthChallenge>(); };
  HandMadeHost silent(never);
  auto limited = request();
  // Far below the ten seconds after which the host itself gives up, so it is the client's limit
  // that ends the dial.
  limited.limit = milliseconds(300);
  const auto timedOut = failureOfReal(connectAppAuthTcpEndpoint("127.0.0.1", silent.port(), limited, {}));
  const auto* platform = errorAs<PlatformError>(timedOut);
  ASSERT_TRUE(platform) << describeError(timedOut);
  EXPECT_EQ(platform->code(), "ETIMEDOUT");

  // A new host, because each one accepts a single connection.
  HandMadeHost alsoSilent(never);
  CancellationSource cancel;
  auto dialing = connectAppAuthTcpEndpoint("127.0.0.1", alsoSilent.port(), request(), cancel.token()).start();
  // Fires while the dial still waits for a challenge. This request keeps its default limit, and
  // the error type below tells a cancel from a timeout.
  auto cancelSoon = Timer::oneShot(milliseconds(100), [&cancel] { cancel.cancel(); });
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return dialing.isCompleted(); }));
  const auto cancelled = dialing.error();
  EXPECT_TRUE(errorAs<CancelledError>(cancelled)) << describeError(cancelled);
}

}  // namespace
}  // namespace vessa
