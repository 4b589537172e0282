#include "services/ssh/ssh_session_handle.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "core/async/async.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/hello_server.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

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

  SshdFixture& server(SshdOptions options = {}) {
    if (!sshd_) sshd_ = std::make_unique<SshdFixture>(options);
    return *sshd_;
  }

  HostKeyFiles hostKeys() const { return {dir_ / "user_known_hosts", dir_ / "config" / "known_hosts"}; }

  std::shared_ptr<SshSessionHandle> connect(SshdOptions options = {}) {
    auto& sshd = server(options);
    SshSessionConnector connector(hostKeys());
    auto handle = run(connector.connect(sshd.hostConfig(), sshd.privateKey()));
    return std::dynamic_pointer_cast<SshSessionHandle>(handle);
  }

  bool waitReal(const std::function<bool()>& done) { return runUntilReal(loop(), done); }

  // An exec stream whose command is running (past the user's shell start
  // files, so that killing the server later leaves no half-run start file).
  std::shared_ptr<ExecStream> openRunning(SshSessionHandle& handle, const std::string& command) {
    auto stream = run(handle.openExecStream("echo up; exec " + command));
    auto up = std::make_shared<bool>(false);
    auto sub = stream->stdoutStream().listen([up](const Bytes& bytes) { *up = *up || textOf(bytes) == "up\n"; });
    EXPECT_TRUE(waitReal([&] { return *up; }));
    return stream;
  }

  test::TempDir dir_;
  std::unique_ptr<SshdFixture> sshd_;
};

TEST_F(SshSessionTest, run_returns_the_whole_standard_output_and_drops_standard_error) {
  auto handle = connect();
  ASSERT_TRUE(handle);
  EXPECT_EQ(run(handle->run("echo hello; echo noise >&2; exit 3")), "hello\n");
  // Several megabytes pass through the channel window many times over.
  auto big = run(handle->run("head -c 3000000 /dev/zero | tr '\\0' x"));
  EXPECT_EQ(big.size(), 3000000u);
  EXPECT_EQ(big.find_first_not_of('x'), std::string::npos);
  // NUL survives; a byte that is no UTF-8 becomes one replacement character.
  EXPECT_EQ(run(handle->run("printf 'a\\000b\\377c\\303\\251'")), std::string("a\0b", 3) + kReplacement + "c\xC3\xA9");
}

TEST_F(SshSessionTest, commands_and_terminals_on_the_test_server_live_in_its_temporary_home) {
  auto handle = connect();
  const std::string home = server().home().string();
  EXPECT_EQ(run(handle->run("echo ~; echo \"$HOME\"; pwd")), home + "\n" + home + "\n" + home + "\n");
  auto terminal = run(handle->openPtyExec("echo at:$(pwd):$HOME:", TerminalSize{80, 24}));
  std::string screen;
  auto sub = terminal->output().listen([&](const std::string& text) { screen += text; });
  ASSERT_TRUE(waitReal([&] { return terminal->done().isCompleted(); })) << screen;
  EXPECT_NE(screen.find("at:" + home + ":" + home + ":"), std::string::npos) << screen;
}

TEST_F(SshSessionTest, runs_queue_for_the_exec_limit_instead_of_exhausting_the_server) {
  // sshd allows 10 sessions per connection by default; twice that at once
  // only works when the handle holds the surplus back.
  auto handle = connect();
  std::vector<Future<std::string>> runs;
  for (int i = 0; i < 20; ++i) runs.push_back(handle->run("sleep 0.2; echo " + std::to_string(i)).start());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(await(runs[i]), std::to_string(i) + "\n");
}

TEST_F(SshSessionTest, run_with_input_reports_exit_status_and_both_outputs) {
  struct Case {
    std::string command;
    std::string input;
    std::optional<int> exitCode;
    std::string stdoutText;
    std::string stderrText;
  };
  const Case cases[] = {
      {"cat", "h\xC3\xA9llo\nworld", 0, "h\xC3\xA9llo\nworld", ""},
      {"cat >&2; echo out; exit 7", "oops", 7, "out\n", "oops"},
      {"wc -c", "", 0, "0\n", ""},
      // Killed by a signal: the server sends no exit status.
      {"kill -9 $$", "", std::nullopt, "", ""},
  };
  auto handle = connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto result = run(handle->runWithInput(c.command, c.input));
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.stdoutText, c.stdoutText);
    EXPECT_EQ(result.stderrText, c.stderrText);
  }
}

TEST_F(SshSessionTest, duplex_exec_keeps_input_open_while_both_outputs_arrive) {
  auto handle = connect();
  auto duplex = run(handle->openDuplexExec("cat; echo finished >&2; exit 4"));
  StreamSubscription outSub, errSub;
  auto out = collect(duplex->stdoutStream(), outSub);
  auto err = collect(duplex->stderrStream(), errSub);
  duplex->stdinSink().add(bytesOf("first "));
  ASSERT_TRUE(waitReal([&] { return out->bytes == "first "; }));
  duplex->stdinSink().add(bytesOf("second"));
  duplex->stdinSink().close();
  auto done = duplex->done();
  ASSERT_TRUE(waitReal([&] { return done.isCompleted(); }));
  EXPECT_EQ(done.value(), std::optional<int>(4));
  EXPECT_TRUE(out->ended);
  EXPECT_TRUE(err->ended);
  EXPECT_EQ(out->bytes, "first second");
  EXPECT_EQ(err->bytes, "finished\n");
}

TEST_F(SshSessionTest, closing_an_exec_stream_ends_its_output_and_the_command) {
  auto handle = connect();
  auto exec = run(handle->openExecStream("echo ready; exec sleep 60"));
  StreamSubscription sub;
  auto out = collect(exec->stdoutStream(), sub);
  ASSERT_TRUE(waitReal([&] { return out->bytes == "ready\n"; }));
  EXPECT_FALSE(exec->done().isCompleted());
  exec->close();
  ASSERT_TRUE(waitReal([&] { return out->ended && exec->done().isCompleted(); }));
  EXPECT_FALSE(out->error);
}

TEST_F(SshSessionTest, pty_exec_runs_in_a_terminal_of_the_given_size_and_follows_resizes) {
  auto handle = connect();
  auto terminal = run(handle->openPtyExec("echo term=$TERM; stty size; read a; stty size; read b; echo got:$b",
                                          TerminalSize{100, 30}));
  std::string screen;
  auto sub = terminal->output().listen([&](const std::string& text) { screen += text; });
  ASSERT_TRUE(waitReal([&] { return screen.find("30 100") != std::string::npos; })) << screen;
  EXPECT_NE(screen.find("term=xterm-256color"), std::string::npos);
  terminal->resize(TerminalSize{120, 40});
  terminal->write("x\n");
  ASSERT_TRUE(waitReal([&] { return screen.find("40 120") != std::string::npos; })) << screen;
  terminal->write("h\xC3\xA9\n");
  ASSERT_TRUE(waitReal([&] { return terminal->done().isCompleted(); }));
  EXPECT_NE(screen.find("got:h\xC3\xA9"), std::string::npos) << screen;
}

TEST_F(SshSessionTest, upload_sink_delivers_every_byte_and_reports_status_and_stderr) {
  auto handle = connect();
  auto target = dir_ / "uploaded.bin";
  auto sink = run(handle->openUploadSink("cat > '" + target.string() + "'; echo '  disk nearly full ' >&2; exit 5"));
  // Every byte value, in chunks larger than the channel window.
  std::string expected;
  std::vector<Bytes> chunks;
  for (int chunk = 0; chunk < 12; ++chunk) {
    Bytes bytes(300000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + chunk) & 0xFF);
    expected += textOf(bytes);
    chunks.push_back(std::move(bytes));
  }
  run(sink->addStream(Stream<Bytes>::fromValues(std::move(chunks))));
  EXPECT_EQ(run(sink->finish()), std::optional<int>(5));
  EXPECT_EQ(sink->stderrText(), "disk nearly full");
  std::ifstream in(target, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

TEST_F(SshSessionTest, upload_to_a_command_that_exits_without_reading_fails_instead_of_waiting) {
  auto handle = connect();
  auto sink = run(handle->openUploadSink("sleep 0.5"));
  // Far more than the window and the write-ahead together.
  std::vector<Bytes> chunks(64, Bytes(256 << 10, 'x'));
  auto uploading = sink->addStream(Stream<Bytes>::fromValues(std::move(chunks))).start();
  ASSERT_TRUE(waitReal([&] { return uploading.isCompleted(); }));
  ASSERT_TRUE(uploading.hasError());
  const auto error = uploading.error();
  EXPECT_TRUE(errorAs<SshChannelError>(error));
}

// Echoes one connection on 127.0.0.1 back to itself.
class EchoServer {
 public:
  EchoServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      int peer = accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      char buffer[4096];
      ssize_t n;
      while ((n = read(peer, buffer, sizeof(buffer))) > 0) {
        if (write(peer, buffer, static_cast<std::size_t>(n)) != n) break;
      }
      close(peer);
    });
  }
  ~EchoServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(SshSessionTest, forward_carries_bytes_both_ways_to_a_loopback_server) {
  EchoServer echo;
  auto handle = connect();
  auto forward = run(handle->forward("127.0.0.1", echo.port()));
  StreamSubscription sub;
  auto received = collect(forward->stream(), sub);
  forward->sink().add(bytesOf("ping"));
  ASSERT_TRUE(waitReal([&] { return received->bytes == "ping"; }));
  forward->sink().add(bytesOf(std::string("\0\xFF", 2)));
  // Ending our direction lets the echo server finish, which ends the stream.
  forward->sink().close();
  ASSERT_TRUE(waitReal([&] { return received->ended && forward->done().isCompleted(); }));
  EXPECT_EQ(received->bytes, std::string("ping\0\xFF", 6));
}

TEST_F(SshSessionTest, forward_stream_ends_at_the_far_ends_eof_while_the_sink_stays_open_until_closed) {
  struct Case {
    const char* name;
    test::HelloServer::End end;
  };
  auto handle = connect();
  for (const Case& each : {Case{"server closes", test::HelloServer::End::close},
                           Case{"server half-closes", test::HelloServer::End::halfClose}}) {
    SCOPED_TRACE(each.name);
    test::HelloServer server(each.end);
    auto forward = run(handle->forward("127.0.0.1", server.port()));
    StreamSubscription sub;
    auto received = collect(forward->stream(), sub);
    ASSERT_TRUE(waitReal([&] { return received->ended; })) << "got only " << received->bytes;
    EXPECT_EQ(received->bytes, "hello");
    EXPECT_FALSE(received->error);
    EXPECT_FALSE(forward->done().isCompleted()) << "the channel closed while our direction was open";
    forward->sink().add(bytesOf("bye"));
    forward->sink().close();
    ASSERT_TRUE(waitReal([&] { return forward->done().isCompleted(); }));
    EXPECT_FALSE(forward->done().hasError());
    if (each.end == test::HelloServer::End::halfClose) {
      ASSERT_TRUE(waitReal([&] { return server.finished(); }));
      EXPECT_EQ(server.receivedAfterEnd(), "bye");
    }
  }
}

TEST_F(SshSessionTest, forward_to_a_closed_port_fails_as_a_refused_channel) {
  int port;
  {
    EchoServer unused;
    port = unused.port();
  }
  auto handle = connect();
  EXPECT_THROW(run(handle->forward("127.0.0.1", port)), SshChannelError);
  EXPECT_EQ(run(handle->run("echo still usable")), "still usable\n");
}

TEST_F(SshSessionTest, refused_channels_fail_with_the_servers_code_and_text) {
  auto handle = connect(SshdOptions{.maxSessions = 2});
  auto first = openRunning(*handle, "sleep 30");
  auto second = openRunning(*handle, "sleep 30");
  try {
    run(handle->openExecStream("true"));
    FAIL() << "a third session was opened";
  } catch (const SshChannelsExhausted& error) {
    // "<code>: <server text>"
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(error.message()[0]))) << error.message();
    EXPECT_NE(error.message().find(": "), std::string::npos) << error.message();
  }
  EXPECT_THROW(run(handle->run("true")), SshChannelsExhausted);

  // The recoverable stream waits 250 ms and tries once more.
  auto start = now();
  EXPECT_THROW(run(handle->openRecoverableReadStream("true")), SshChannelsExhausted);
  EXPECT_GE(now() - start, milliseconds(250));
  first->close();
  second->close();
}

TEST_F(SshSessionTest, recoverable_stream_succeeds_when_a_session_frees_up_before_the_retry) {
  auto handle = connect(SshdOptions{.maxSessions = 2});
  // sshd keeps a session until its command has ended, also after the
  // channel was closed; so the session that frees up is one whose command ends.
  auto first = openRunning(*handle, "sleep 1");
  auto second = openRunning(*handle, "sleep 30");
  auto recovered = handle->openRecoverableReadStream("echo recovered; echo hidden >&2").start();
  // The first refusal leaves the retry waiting on the clock.
  ASSERT_TRUE(waitReal([&] { return clock().pendingTimers() > 0; }));
  ASSERT_FALSE(recovered.isCompleted());
  ASSERT_TRUE(waitReal([&] { return first->done().isCompleted(); }));
  // Virtual time would retry at once; let sshd free the session first.
  ASSERT_TRUE(waitReal([&] { return sshd_->log().find("channel 0: free") != std::string::npos; }));
  auto stream = await(recovered);
  StreamSubscription sub;
  auto out = collect(stream->stdoutStream(), sub);
  ASSERT_TRUE(waitReal([&] { return out->ended; }));
  EXPECT_EQ(out->bytes, "recovered\n");
  second->close();
}

TEST_F(SshSessionTest, server_killed_mid_session_ends_the_link_and_fails_calls) {
  auto handle = connect();
  run(handle->ping(seconds(5)));
  auto exec = run(handle->openExecStream("echo started; exec sleep 60"));
  StreamSubscription sub;
  auto out = collect(exec->stdoutStream(), sub);
  // Killed only once the user's shell is past its start files.
  ASSERT_TRUE(waitReal([&] { return out->bytes == "started\n"; }));
  sshd_->killHard();
  ASSERT_TRUE(waitReal([&] { return handle->done().isCompleted(); }));
  EXPECT_TRUE(handle->isClosed());
  ASSERT_TRUE(waitReal([&] { return out->ended && exec->done().isCompleted(); }));
  EXPECT_TRUE(out->error);
  try {
    run(handle->run("true"));
    FAIL() << "ran on a dead link";
  } catch (const SshTransportClosedError& error) {
    EXPECT_NE(error.message().find("Transport is closed"), std::string::npos) << error.message();
  }
  EXPECT_THROW(run(handle->ping(seconds(5))), SshTransportClosedError);
}

TEST_F(SshSessionTest, a_ping_answered_while_the_loop_was_busy_past_its_limit_succeeds) {
  auto handle = connect();
  auto ping = handle->ping(seconds(8)).start();
  runUntilIdle();
  // The loop stalls: the answer waits in its queue while the limit passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  clock().advance(seconds(8));
  ASSERT_TRUE(waitReal([&] { return ping.isCompleted(); }));
  EXPECT_FALSE(ping.hasError());
}

TEST_F(SshSessionTest, close_ends_the_link_and_stream_leases_release_once) {
  auto handle = connect();
  auto release = handle->retainActiveStream();
  auto other = handle->retainActiveStream();
  EXPECT_EQ(handle->activeStreams(), 2);
  release();
  release();
  EXPECT_EQ(handle->activeStreams(), 1);
  other();
  EXPECT_EQ(handle->activeStreams(), 0);

  auto exec = run(handle->openExecStream("exec sleep 60"));
  EXPECT_FALSE(handle->isClosing());
  handle->close();
  EXPECT_TRUE(handle->isClosing());
  ASSERT_TRUE(waitReal([&] { return handle->done().isCompleted() && exec->done().isCompleted(); }));
  EXPECT_TRUE(handle->isClosed());
  EXPECT_FALSE(handle->isClosing());
  EXPECT_THROW(run(handle->run("true")), SshStateError);
  EXPECT_THROW(run(handle->openDuplexExec("cat")), SshStateError);
}

// Checks that a stream of "1\n2\n3\n..." arrives whole and in order.
class NumberedLines {
 public:
  void feed(const Bytes& chunk) {
    for (auto byte : chunk) {
      if (byte != '\n') {
        line_ += static_cast<char>(byte);
        continue;
      }
      if (line_ != std::to_string(next_)) broken_ = true;
      ++next_;
      line_.clear();
    }
  }
  // The count of lines, when all came in order.
  long complete() const { return broken_ || !line_.empty() ? -1 : next_ - 1; }

 private:
  std::string line_;
  long next_ = 1;
  bool broken_ = false;
};

TEST_F(SshSessionTest, output_read_while_the_loop_is_held_busy_arrives_whole_and_in_order) {
  auto handle = connect();
  // Far more than the worker reads ahead of its consumer, on both outputs.
  auto duplex = run(handle->openDuplexExec("seq 1 3000000; seq 1 400000 >&2"));
  NumberedLines out, err;
  std::size_t sinceBusy = 0;
  bool outEnded = false, errEnded = false;
  auto outSub = duplex->stdoutStream().listen(
      [&](const Bytes& chunk) {
        out.feed(chunk);
        sinceBusy += chunk.size();
        // The loop stalls now and then, as it does under a large redraw.
        if (sinceBusy > (3 << 20)) {
          sinceBusy = 0;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      },
      nullptr, [&] { outEnded = true; });
  auto errSub = duplex->stderrStream().listen([&](const Bytes& chunk) { err.feed(chunk); }, nullptr,
                                              [&] { errEnded = true; });
  auto done = duplex->done();
  ASSERT_TRUE(runUntilReal(loop(), [&] { return done.isCompleted() && outEnded && errEnded; },
                           std::chrono::seconds(60)));
  EXPECT_EQ(out.complete(), 3000000);
  EXPECT_EQ(err.complete(), 400000);
  EXPECT_EQ(done.value(), std::optional<int>(0));
}

// Writes `total` bytes, each chunk once the sink has room.
Task<void> writeAwaitingRoom(std::shared_ptr<DuplexExecSession> duplex, std::uint64_t total,
                             std::shared_ptr<std::uint64_t> accepted) {
  const Bytes chunk(256 << 10, 'x');
  while (*accepted < total) {
    co_await duplex->stdinSink().ready();
    duplex->stdinSink().add(chunk);
    *accepted += chunk.size();
  }
}

TEST_F(SshSessionTest, a_writer_awaiting_room_is_held_back_by_the_reader_and_released_when_the_command_ends) {
  struct Case {
    std::string command;
    bool writeCompletes;
    std::optional<int> exitCode;
  };
  const Case cases[] = {
      // Never reads: the writer is held back, then fails once the command exits.
      {"sleep 1; exit 3", false, 3},
      // Reads only after a while: every byte goes through.
      {"sleep 1; exec wc -c", true, 0},
  };
  constexpr std::uint64_t kTotal = 64 << 20;
  auto handle = connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto duplex = run(handle->openDuplexExec(c.command));
    std::string output;
    auto outSub = duplex->stdoutStream().listen([&](const Bytes& chunk) { output += textOf(chunk); });
    auto accepted = std::make_shared<std::uint64_t>(0);
    auto writing = writeAwaitingRoom(duplex, kTotal, accepted).start();
    ASSERT_TRUE(runUntilReal(loop(), [&] { return writing.isCompleted(); }, std::chrono::seconds(60)));
    if (c.writeCompletes) {
      EXPECT_FALSE(writing.hasError());
      duplex->stdinSink().close();
    } else {
      EXPECT_TRUE(writing.hasError());
      // Held back by the window and the write-ahead, far from all of it.
      EXPECT_LT(*accepted, kTotal / 4);
    }
    auto done = duplex->done();
    ASSERT_TRUE(runUntilReal(loop(), [&] { return done.isCompleted(); }));
    EXPECT_EQ(done.value(), c.exitCode);
    if (c.writeCompletes) {
      EXPECT_EQ(output, std::to_string(kTotal) + "\n");
    }
  }
}

}  // namespace
}  // namespace vessa
