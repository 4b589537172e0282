/*
 * Runs a command through an SSH session handle against a real sshd and checks the bytes that come
 * back. The fixture starts the server on first use, logs in through the connector with the
 * server's own host settings and private key, and hands the test the concrete handle. Host key
 * files live in a temporary folder, so the user's own known hosts play no part.
 */
#include "services/ssh/ssh_session_handle.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/async.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"

namespace vessa {
namespace {

using test::runUntilReal;
using test::SshdFixture;
using test::SshdOptions;

const std::string kReplacement = "\xEF\xBF\xBD";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Collects a byte stream until it ends.
struct Collected {
  std::string bytes;
  bool ended = false;
  std::exception_ptr error;
};

std::shared_ptr<Collected> collect(const Stream<Bytes>& stream, StreamSubscription& subscription) {
  auto collected = std::make_shared<Collected>();
  subscription = stream.listen([collected](const Bytes& chunk) { collected->bytes += textOf(chunk); },
                               [collected](std::exception_ptr error) { collected->error = error; },
                               [collected] { collected->ended = true; });
  return collected;
}

class SshSessionTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  }

  // The options count only on the call that starts the server; a later call in the same test gets
  // the running server, whatever options it passes.
  SshdFixture& server(SshdOptions options = {}) {
    if (!sshd_) sshd_ = std::make_unique<SshdFixture>(options);
    return *sshd_;
  }

  HostKeyFiles hostKeys() const { return {dir_ / "user_known_hosts", dir_ / "config" / "known_hosts"}; }

  // The cast gives null if the connector returned some other kind of handle, so a test asserts the
  // result before using it.
  std::shared_ptr<SshSessionHandle> connect(SshdOptions options = {}) {
    auto& sshd = server(options);
    SshSessionConnector connector(hostKeys());
    auto handle = run(connector.connect(sshd.hostConfig(), sshd.privateKey()));
    return std::dynamic_pointer_cast<SshSessionHandle>(handle);
  }

  bool waitReal(const std::function<bool()>& done) { return runUntilReal(loop(), done); }

  test::TempDir dir_;
  std::unique_ptr<SshdFixture> sshd_;
};

TEST_F(SshSessionTest, RunReturnsTheWholeStandardOutputAndDropsStandardError) {
  auto handle = connect();
  ASSERT_TRUE(handle);
  // Exit status 3 does not make the run fail: the output written before it is still the result.
  EXPECT_EQ(run(handle->run("echo hello; echo noise >&2; exit 3")), "hello\n");
  // Several megabytes pass through the channel window many times over.
  auto big = run(handle->run("head -c 3000000 /dev/zero | tr '\\0' x"));
  EXPECT_EQ(big.size(), 3000000u);
  // The size shows that nothing was lost or repeated, and this that no foreign byte got in.
  EXPECT_EQ(big.find_first_not_of('x'), std::string::npos);
}

}  // namespace
}  // namespace vessa
