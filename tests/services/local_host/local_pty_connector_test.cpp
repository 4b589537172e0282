#include "services/local_host/local_pty_connector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "services/local_host/local_login_environment.h"
#include "support/hello_server.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Environment variables of the application for one test; the old values come
// back afterwards.
class EnvironmentOverrides {
 public:
  ~EnvironmentOverrides() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Everything a stream delivered, and whether it ended.
struct Received {
  std::string text;
  bool ended = false;
  StreamSubscription subscription;
};

template <class T>
std::shared_ptr<Received> receive(Stream<T> stream) {
  auto received = std::make_shared<Received>();
  std::weak_ptr<Received> weak = received;
  received->subscription = stream.listen(
      [weak](const T& chunk) {
        if (auto r = weak.lock()) r->text.append(chunk.begin(), chunk.end());
      },
      nullptr,
      [weak] {
        if (auto r = weak.lock()) r->ended = true;
      });
  return received;
}

class LocalHandleTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LocalLoginEnvironment::shared().forget();
    environment_.set("SHELL", "/bin/sh");
    environment_.set("VESSA_APP_ONLY", "app");
    handle_ = openLocalHandle();
  }
  void TearDown() override { LocalLoginEnvironment::shared().forget(); }

  // Streams and terminals are not counted as work off the loop, so the
  // driver is told to wait for the real child or socket here.
  bool waitFor(const std::function<bool()>& condition) {
    loop().beginExternalWork();
    bool held = runUntil(condition);
    loop().endExternalWork();
    return held;
  }

  // Points SHELL at a script that logs its arguments, one invocation a line,
  // then answers `env -0` with `dump` (a printf format) when given one, or
  // hands everything to /bin/sh.
  void useLoggingShell(std::optional<std::string> dump = std::nullopt) {
    auto script = dir_ / "shell";
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log().string() << "'\n";
    if (dump) out << "if [ \"$2\" = 'env -0' ]; then printf '" << *dump << "'; exit 0; fi\n";
    out << "exec /bin/sh \"$@\"\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
    environment_.set("SHELL", script.string());
  }
  fs::path log() const { return dir_ / "invocations"; }
  int captures() const {
    std::istringstream lines(fileText(log()));
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += line == "-lc env -0";
    return count;
  }

  test::TempDir dir_;
  EnvironmentOverrides environment_;
  std::shared_ptr<SshHandle> handle_;
};

TEST_F(LocalHandleTest, connector_hands_out_an_open_local_handle) {
  auto handle = run(LocalPtyConnector().connect(HostConfig{}, ""));
  EXPECT_EQ(handle->kind(), SshHandleKind::local);
  EXPECT_FALSE(handle->done().isCompleted());
  EXPECT_EQ(run(handle->run("printf ok")), "ok");
}

TEST_F(LocalHandleTest, close_completes_done_once_and_commands_still_run) {
  int completions = 0;
  handle_->done().onComplete([&] { ++completions; });
  handle_->close();
  handle_->close();
  runUntilIdle();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(run(handle_->run("printf after")), "after");
}

TEST_F(LocalHandleTest, run_returns_standard_output_only) {
  const std::pair<std::string, std::string> cases[] = {
      // A failing command is no error: callers read their marker lines.
      {"printf 'out\\n'; printf err >&2; exit 3", "out\n"},
      {"printf 'a\\377b'", "a\xEF\xBF\xBD" "b"},
      // Input is closed at once, so a reader sees its end instead of waiting.
      {"cat; printf done", "done"},
      {"printf '%s' \"$0\" \"$#\"", "/bin/sh0"},
  };
  for (const auto& [command, output] : cases) {
    EXPECT_EQ(run(handle_->run(command)), output) << command;
  }
}

TEST_F(LocalHandleTest, run_with_input_reports_exit_code_and_both_outputs) {
  const std::string big = "é\n" + std::string(300000, 'x');
  struct Case {
    std::string command;
    std::string input;
    RunWithInputResult expected;
  };
  const Case cases[] = {
      {"cat; printf E >&2; exit 4", big, {4, "E", big}},
      // Exits without reading a megabyte of input: no hang, no failure.
      {"printf done", std::string(1 << 20, 'y'), {0, "", "done"}},
      {"kill -9 $$", "", {-9, "", ""}},
  };
  for (const auto& item : cases) {
    auto result = run(handle_->runWithInput(item.command, item.input));
    EXPECT_EQ(result.exitCode, item.expected.exitCode) << item.command;
    EXPECT_EQ(result.stderrText, item.expected.stderrText) << item.command;
    EXPECT_TRUE(result.stdoutText == item.expected.stdoutText) << item.command;
  }
}

TEST_F(LocalHandleTest, a_shell_that_cannot_start_fails_the_operation) {
  environment_.set("SHELL", (dir_ / "missing-shell").string());
  test::LogCapture logs;
  EXPECT_THROW(run(handle_->run("true")), PlatformError);
  EXPECT_THROW(run(handle_->openPtyExec("true", TerminalSize{})), PlatformError);
  EXPECT_EQ(loop().externalWork(), 0);
  // The failed capture itself stays quiet: only a log line tells of it.
  EXPECT_EQ(logs.linesContaining("login environment capture failed").size(), 1u);
}

TEST_F(LocalHandleTest, commands_run_with_exactly_the_captured_login_environment) {
  struct Case {
    std::string dump;
    std::string form;
    std::string output;
  };
  const Case cases[] = {
      {"PATH=/usr/bin:/bin\\0CAPTURED=a=b\\0", "-c", "a=b|"},
      // No PATH, or an empty one, is no capture: a login shell of the
      // command's own with the application's environment.
      {"HOME=/nowhere\\0CAPTURED=a=b\\0", "-lc", "|app"},
      {"PATH=\\0CAPTURED=a=b\\0", "-lc", "|app"},
  };
  const std::string command = "printf '%s|%s' \"$CAPTURED\" \"$VESSA_APP_ONLY\"";
  for (const auto& item : cases) {
    LocalLoginEnvironment::shared().forget();
    fs::remove(log());
    useLoggingShell(item.dump);
    EXPECT_EQ(run(handle_->run(command)), item.output) << item.dump;
    EXPECT_EQ(fileText(log()), "-lc env -0\n" + item.form + " " + command + "\n") << item.dump;
  }
}

TEST_F(LocalHandleTest, login_environment_is_reused_for_five_minutes_and_shared_while_captured) {
  useLoggingShell();
  EXPECT_EQ(run(handle_->run("printf one")), "one");
  EXPECT_EQ(captures(), 1);
  advance(minutes(4) + seconds(59));
  EXPECT_EQ(run(handle_->run("printf two")), "two");
  EXPECT_EQ(captures(), 1);
  advance(seconds(1));
  EXPECT_EQ(run(handle_->run("printf three")), "three");
  EXPECT_EQ(captures(), 2);

  advance(minutes(5));
  auto first = handle_->run("printf a").start();
  auto second = handle_->runWithInput("cat", "b").start();
  EXPECT_EQ(await(first), "a");
  EXPECT_EQ(await(second).stdoutText, "b");
  EXPECT_EQ(captures(), 3);
  // Both used the new capture: each ran in the plain-shell form.
  EXPECT_NE(fileText(log()).find("\n-c printf a\n"), std::string::npos);
  EXPECT_NE(fileText(log()).find("\n-c cat\n"), std::string::npos);
}

TEST_F(LocalHandleTest, failed_captures_are_not_kept_but_still_shared) {
  useLoggingShell("HOME=/nowhere\\0");
  run(handle_->run("true"));
  run(handle_->run("true"));
  EXPECT_EQ(captures(), 2);
  auto first = handle_->run("printf a").start();
  auto second = handle_->run("printf b").start();
  EXPECT_EQ(await(first) + await(second), "ab");
  EXPECT_EQ(captures(), 3);
}

TEST_F(LocalHandleTest, exec_stream_gives_raw_output_and_ends_with_the_child) {
  auto stream = run(handle_->openExecStream("printf 'a\\377'; printf err >&2; printf b"));
  auto received = receive(stream->stdoutStream());
  ASSERT_TRUE(waitFor([&] { return received->ended && stream->done().isCompleted(); }));
  EXPECT_EQ(received->text, "a\xFF" "b");
}

TEST_F(LocalHandleTest, exec_stream_close_ends_input_now_and_terminates_two_seconds_later) {
  const auto marks = dir_ / "marks";
  auto stream = run(handle_->openExecStream("cat >/dev/null; echo input-closed >> '" + marks.string() +
                                            "'; trap 'echo terminated >> \"" + marks.string() +
                                            "\"; kill $!; exit 0' TERM; sleep 30 & wait"));
  stream->close();
  // Dropping the stream must not cancel the signal.
  auto done = stream->done();
  stream.reset();
  ASSERT_TRUE(waitFor([&] { return fileText(marks) == "input-closed\n"; }));
  advance(milliseconds(1999));
  // Real time for a signal sent too early to land.
  run(handle_->run("sleep 0.2"));
  EXPECT_FALSE(done.isCompleted());
  EXPECT_EQ(fileText(marks), "input-closed\n");
  advance(milliseconds(1));
  ASSERT_TRUE(waitFor([&] { return done.isCompleted(); }));
  EXPECT_EQ(fileText(marks), "input-closed\nterminated\n");
}

TEST_F(LocalHandleTest, upload_sink_pipes_the_stream_and_reports_exit_and_errors) {
  const auto target = dir_ / "upload";
  auto sink = run(handle_->openUploadSink("cat > '" + target.string() + "'; printf '  no space left \\n' >&2; exit 5"));
  std::string expected;
  std::vector<Bytes> chunks;
  for (int i = 0; i < 40; ++i) {
    chunks.push_back(bytesOf(std::string(64 * 1024, static_cast<char>('a' + i % 26))));
    expected.append(chunks.back().begin(), chunks.back().end());
  }
  run(sink->addStream(Stream<Bytes>::fromValues(chunks)));
  EXPECT_EQ(run(sink->finish()), 5);
  EXPECT_EQ(sink->stderrText(), "no space left");
  EXPECT_TRUE(fileText(target) == expected);
}

TEST_F(LocalHandleTest, upload_sink_fails_when_the_command_goes_away_and_abort_kills_at_once) {
  auto quitter = run(handle_->openUploadSink("exit 0"));
  std::vector<Bytes> chunks(64, Bytes(64 * 1024, 'x'));
  EXPECT_THROW(run(quitter->addStream(Stream<Bytes>::fromValues(chunks))), PlatformError);

  auto sleeper = run(handle_->openUploadSink("exec sleep 30"));
  auto pending = sleeper->addStream(Stream<Bytes>::fromValues({bytesOf("late")})).start();
  sleeper->abort();
  EXPECT_EQ(run(sleeper->finish()), -9);
  EXPECT_THROW(await(pending), StateError);
}

TEST_F(LocalHandleTest, terminal_gets_xterm_and_a_language) {
  struct Case {
    std::optional<std::string> lang;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "xterm-256color|en_US.UTF-8"},
      {"C.UTF-8", "xterm-256color|C.UTF-8"},
  };
  environment_.set("TERM", "dumb");
  for (const auto& item : cases) {
    environment_.set("LANG", item.lang);
    auto terminal = run(handle_->openPtyExec("printf '%s|%s' \"$TERM\" \"$LANG\"", TerminalSize{}));
    auto received = receive(terminal->output());
    ASSERT_TRUE(waitFor([&] { return received->ended && terminal->done().isCompleted(); }));
    EXPECT_EQ(received->text, item.expected);
  }
}

TEST_F(LocalHandleTest, terminal_takes_input_resizes_and_dies_on_close) {
  auto terminal = run(handle_->openPtyExec("stty size; read line; printf 'got %s\\n' \"$line\"; stty size; sleep 30",
                                           TerminalSize{80, 24}));
  auto received = receive(terminal->output());
  ASSERT_TRUE(waitFor([&] { return received->text.find("24 80") != std::string::npos; }));
  terminal->resize(TerminalSize{100, 30});
  terminal->write("héllo\n");
  ASSERT_TRUE(waitFor([&] { return received->text.find("30 100") != std::string::npos; }));
  EXPECT_NE(received->text.find("got héllo"), std::string::npos) << received->text;
  terminal->close();
  ASSERT_TRUE(waitFor([&] { return terminal->done().isCompleted() && received->ended; }));
}

TEST_F(LocalHandleTest, terminal_is_the_controlling_terminal_so_ctrl_c_interrupts) {
  auto terminal = run(handle_->openPtyExec("sleep 30; echo after", TerminalSize{}));
  auto received = receive(terminal->output());
  terminal->write("\x03");
  ASSERT_TRUE(waitFor([&] { return terminal->done().isCompleted() && received->ended; }));
  EXPECT_EQ(received->text.find("after"), std::string::npos) << received->text;
}

// Echoes one connection on 127.0.0.1 from a thread of its own.
class EchoServer {
 public:
  EchoServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("echo server could not listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      char buffer[4096];
      ssize_t count;
      while ((count = ::read(connection, buffer, sizeof buffer)) > 0) {
        if (::write(connection, buffer, static_cast<std::size_t>(count)) != count) break;
      }
      peerClosed_ = true;
      ::close(connection);
    });
  }
  ~EchoServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  bool peerClosed() const { return peerClosed_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> peerClosed_{false};
  std::thread thread_;
};

TEST_F(LocalHandleTest, forward_round_trips_over_tcp_and_ends_with_the_peer) {
  EchoServer server;
  auto channel = run(handle_->forward("127.0.0.1", server.port()));
  auto received = receive(channel->stream());
  channel->sink().add(bytesOf("ping"));
  ASSERT_TRUE(waitFor([&] { return received->text == "ping"; }));
  // Ending our direction lets the server finish; its close ends the stream.
  channel->sink().close();
  ASSERT_TRUE(waitFor([&] { return received->ended && channel->done().isCompleted(); }));
  EXPECT_TRUE(server.peerClosed());
}

TEST_F(LocalHandleTest, forward_stream_ends_at_the_peers_end_while_the_sink_stays_open_until_closed) {
  struct Case {
    const char* name;
    test::HelloServer::End end;
  };
  for (const Case& each : {Case{"server closes", test::HelloServer::End::close},
                           Case{"server half-closes", test::HelloServer::End::halfClose}}) {
    SCOPED_TRACE(each.name);
    test::HelloServer server(each.end);
    auto channel = run(handle_->forward("127.0.0.1", server.port()));
    auto received = receive(channel->stream());
    ASSERT_TRUE(waitFor([&] { return received->ended; })) << "got only " << received->text;
    EXPECT_EQ(received->text, "hello");
    EXPECT_FALSE(channel->done().isCompleted()) << "the channel ended while our direction was open";
    channel->sink().add(bytesOf("bye"));
    channel->sink().close();
    ASSERT_TRUE(waitFor([&] { return channel->done().isCompleted(); }));
    EXPECT_FALSE(channel->done().hasError());
    if (each.end == test::HelloServer::End::halfClose) {
      ASSERT_TRUE(waitFor([&] { return server.finished(); }));
      EXPECT_EQ(server.receivedAfterEnd(), "bye");
    }
  }
}

TEST_F(LocalHandleTest, forward_close_destroys_the_socket) {
  EchoServer server;
  auto channel = run(handle_->forward("127.0.0.1", server.port()));
  auto received = receive(channel->stream());
  channel->close();
  runUntilIdle();
  EXPECT_TRUE(received->ended);
  EXPECT_TRUE(channel->done().isCompleted());
  ASSERT_TRUE(waitFor([&] { return server.peerClosed(); }));
}

TEST_F(LocalHandleTest, forward_to_a_closed_port_fails) {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  try {
    run(handle_->forward("127.0.0.1", ntohs(address.sin_port)));
    FAIL() << "expected a refused connection";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.code(), "socket_connect_failed");
  }
}

}  // namespace
}  // namespace vessa
