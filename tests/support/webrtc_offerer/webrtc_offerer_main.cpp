// The offering side of the WebRTC route for tests against a host program:
// another device of the host's account that signs in at the local backend,
// offers a data channel to the host, runs the app-auth handshake over it and
// hands the SSH bytes to a plain ssh client on 127.0.0.1. Driven one request
// line at a time on standard input; every request gets exactly one answer
// line, while the open channel goes on carrying bytes between requests.
//
// usage: vessa_webrtc_offerer <backend url> <publishable key> <installation id> <state directory>
//
//   ask-code <email>                    -> ok          (the backend mails a code)
//   sign-in <email> <code-or-password>  -> ok <user id> (six digits are a code)
//   device <installation id>            -> ok <key line the account lists for it>
//   wait-host <host id> [--limit S]     -> ok <endpoint epoch of its QUIC descriptor>
//   announce-endpoint <epoch>           -> ok          (a host's QUIC descriptor, signed)
//   offer [--host ID] [--epoch E] [--session S] [--text] [--no-ice] [--ice-first]
//         [--repeat] [--answer-limit S] [--open-limit S]
//                                       -> ok <session id> once the channel is open
//   handshake [--wrong-key]             -> ok          (the host admitted this device)
//   expose                              -> ok <port>   (ssh -p <port> user@127.0.0.1)
//   close                               -> ok          (close signal, channel closed)
//   broadcast <signal json>             -> ok          (sent as it is, from any sender)
//   next-signal [--limit S]             -> ok <signal json> (the oldest heard, then the next)
//   quit                                -> ok
// A refused request answers "error: <reason>" and the program goes on; a
// failed offer answers "error: <failure>: <detail>", the failure one of
// no-answer, not-opened, closed-by-host, signal-refused, negotiation-failed. The host of `offer` is the one of the
// last wait-host, and its epoch the one that found. The device key is
// <state directory>/device_key (and .pub), for ssh -i. Log lines go to
// standard error.

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/task.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "domain/devices/device_keys.h"
#include "domain/routes/webrtc_p3_signal.h"
#include "services/routes/webrtc_p3_signal_bus.h"
#include "support/webrtc_offerer/offerer_account.h"
#include "support/webrtc_offerer/webrtc_offerer.h"

namespace vessa::test {
namespace {

constexpr Duration kDefaultWait = seconds(30);
constexpr Duration kDevicePoll = seconds(1);

// An offer that did not open its channel, named by its failure.
class OfferFailedError : public AppError {
 public:
  OfferFailedError(WebRtcOfferFailure failure, std::string detail)
      : AppError(std::move(detail)), name_(webRtcOfferFailureName(failure)) {}
  std::string_view kind() const noexcept override { return "offer-failed"; }

 protected:
  std::string_view prefix() const noexcept override { return name_; }

 private:
  std::string_view name_;
};

// One answer line, whatever the error text holds.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The request's first word and the rest of the line after one space.
std::pair<std::string, std::string> splitFirst(const std::string& line) {
  const auto space = line.find(' ');
  if (space == std::string::npos) return {line, ""};
  return {line.substr(0, space), line.substr(space + 1)};
}

Duration secondsOption(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || value <= 0 || value > 3600) {
    throw ArgumentError("not a number of seconds: " + text);
  }
  return seconds(value);
}

// The options of a request: flags and "--name value" pairs, the rest in order.
struct Options {
  std::vector<std::string> positional;
  std::vector<std::string> flags;
  std::vector<std::pair<std::string, std::string>> values;

  bool flag(const std::string& name) const { return std::find(flags.begin(), flags.end(), name) != flags.end(); }
  std::optional<std::string> value(const std::string& name) const {
    for (const auto& [key, given] : values) {
      if (key == name) return given;
    }
    return std::nullopt;
  }
};

Options optionsOf(const std::string& rest, const std::vector<std::string>& flagNames,
                  const std::vector<std::string>& valueNames) {
  Options options;
  const auto words = wordsOf(rest);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (std::find(flagNames.begin(), flagNames.end(), word) != flagNames.end()) {
      options.flags.push_back(word);
    } else if (std::find(valueNames.begin(), valueNames.end(), word) != valueNames.end() && i + 1 < words.size()) {
      options.values.emplace_back(word, words[++i]);
    } else if (word.starts_with("--")) {
      throw ArgumentError("unknown option: " + word);
    } else {
      options.positional.push_back(word);
    }
  }
  return options;
}

class OffererProgram {
 public:
  OffererProgram(std::string url, std::string publishableKey, std::string installationId, std::string stateDirectory)
      : account_(std::move(url), std::move(publishableKey), std::move(installationId), std::move(stateDirectory)) {}
  ~OffererProgram() {
    if (sshFd_ >= 0) ::close(sshFd_);
  }

  bool finished() const { return finished_; }

  void lineReceived(std::string line) {
    lines_.push_back(std::move(line));
    next();
  }
  void inputEnded() {
    inputEnded_ = true;
    next();
  }

 private:
  // Requests run one at a time, in the order they came.
  void next() {
    if (busy_ || finished_) return;
    if (lines_.empty()) {
      if (inputEnded_) spawn(finish(this), "offerer end");
      return;
    }
    busy_ = true;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    spawn(run(this, std::move(line)), "offerer request");
  }

  static Task<void> run(OffererProgram* self, std::string line) {
    std::string reply;
    try {
      auto answering = self->answer(line);
      reply = co_await std::move(answering);
    } catch (...) {
      reply = "error: " + oneLine(describeError(std::current_exception()));
    }
    std::cout << reply << std::endl;
    self->busy_ = false;
    if (self->quitting_) {
      self->finished_ = true;
      co_return;
    }
    self->next();
  }

  static Task<void> finish(OffererProgram* self) {
    self->busy_ = true;
    auto closing = self->closeOffer();
    co_await std::move(closing);
    self->finished_ = true;
  }

  Task<std::string> answer(std::string line) {
    const auto [command, rest] = splitFirst(line);
    if (command == "ask-code") {
      auto asking = account_.askCode(rest);
      co_await std::move(asking);
      co_return "ok";
    }
    if (command == "sign-in") {
      const auto words = wordsOf(rest);
      if (words.size() != 2) throw ArgumentError("sign-in <email> <code-or-password>");
      auto signing = account_.signIn(words[0], words[1]);
      const std::string userId = co_await std::move(signing);
      co_return "ok " + userId;
    }
    if (command == "device") {
      auto reading = account_.keyLineOf(rest);
      const auto keyLine = co_await std::move(reading);
      if (!keyLine) throw StateError("the account lists no key line for " + rest);
      co_return "ok " + *keyLine;
    }
    if (command == "wait-host") {
      const Options options = optionsOf(rest, {}, {"--limit"});
      if (options.positional.size() != 1) throw ArgumentError("wait-host <host installation id> [--limit S]");
      const Duration limit = options.value("--limit") ? secondsOption(*options.value("--limit")) : kDefaultWait;
      auto waiting = waitHost(options.positional[0], limit);
      co_return co_await std::move(waiting);
    }
    if (command == "announce-endpoint") {
      auto announcing = account_.announceEndpoint(rest);
      co_await std::move(announcing);
      co_return "ok";
    }
    if (command == "offer") {
      auto offering = offer(rest);
      co_return co_await std::move(offering);
    }
    if (command == "handshake") {
      auto shaking = handshake(optionsOf(rest, {"--wrong-key"}, {}).flag("--wrong-key"));
      co_return co_await std::move(shaking);
    }
    if (command == "expose") {
      if (!offerer_ || sshFd_ < 0) throw StateError("no handshake has carried SSH yet");
      const int port = offerer_->exposeOnLoopback(std::exchange(sshFd_, -1));
      co_return "ok " + std::to_string(port);
    }
    if (command == "close") {
      auto closing = closeOffer();
      co_await std::move(closing);
      co_return "ok";
    }
    if (command == "broadcast") {
      auto signal = WebRtcP3Signal::tryParse(parseJson(rest));
      if (!signal) throw FormatError("not a WebRTC signal: " + rest);
      auto sending = account_.bus()->send(std::move(*signal));
      co_await std::move(sending);
      co_return "ok";
    }
    if (command == "next-signal") {
      const Options options = optionsOf(rest, {}, {"--limit"});
      const Duration limit = options.value("--limit") ? secondsOption(*options.value("--limit")) : kDefaultWait;
      auto heard = withTimeout(account_.nextHeardSignal(), limit, "a WebRTC signal");
      co_await std::move(heard);
      co_return "ok " + toJsonText(account_.takeHeardSignal()->toJson());
    }
    if (command == "quit") {
      auto closing = closeOffer();
      co_await std::move(closing);
      quitting_ = true;
      co_return "ok";
    }
    throw ArgumentError("unknown request: " + line);
  }

  // Until the host is listed with a key line and its descriptor, signed
  // under that line, is in the presence state.
  Task<std::string> waitHost(std::string hostId, Duration limit) {
    auto& clock = EventLoop::current().clock();
    const MonoTime deadline = clock.monotonicNow() + limit;
    while (true) {
      auto reading = account_.keyLineOf(hostId);
      const auto keyLine = co_await std::move(reading);
      if (keyLine) {
        if (const auto epoch = account_.endpointEpochOf(hostId, *keyLine)) {
          host_ = hostId;
          epoch_ = *epoch;
          co_return "ok " + *epoch;
        }
      }
      const Duration left = deadline - clock.monotonicNow();
      if (left <= Duration(0)) {
        throw TimeoutError("no QUIC descriptor of " + hostId + (keyLine ? "" : " nor its key line") +
                           " within " + formatDuration(limit));
      }
      // A presence sync brings the descriptor, a device report the key line.
      auto pause = sleep(std::min(left, kDevicePoll)).start();
      const std::vector<FutureBase> either{account_.nextPresenceSync(), pause};
      auto waiting = firstOf(either);
      co_await std::move(waiting);
    }
  }

  Task<std::string> offer(std::string rest) {
    const Options options = optionsOf(rest, {"--text", "--no-ice", "--ice-first", "--repeat"},
                                      {"--host", "--epoch", "--session", "--answer-limit", "--open-limit"});
    const std::optional<std::string> host = options.value("--host") ? options.value("--host") : host_;
    const std::optional<std::string> epoch = options.value("--epoch") ? options.value("--epoch") : epoch_;
    if (!host || !epoch) throw StateError("no host to offer to: wait-host first, or give --host and --epoch");
    if (!account_.userId()) throw StateError("not signed in");
    WebRtcOfferBehaviour behaviour;
    behaviour.sessionId = options.value("--session");
    behaviour.textFrames = options.flag("--text");
    behaviour.withholdCandidates = options.flag("--no-ice");
    behaviour.candidatesBeforeOffer = options.flag("--ice-first");
    behaviour.repeatOffer = options.flag("--repeat");
    if (const auto limit = options.value("--answer-limit")) behaviour.answerLimit = secondsOption(*limit);
    if (const auto limit = options.value("--open-limit")) behaviour.openLimit = secondsOption(*limit);
    auto closing = closeOffer();
    co_await std::move(closing);
    offerer_ = std::make_unique<WebRtcTestOfferer>(account_.installationId(), signallingOver(account_.bus()));
    offerHost_ = *host;
    auto offering = offerer_->offer(*host, *epoch, std::move(behaviour));
    const WebRtcOfferOutcome outcome = co_await std::move(offering);
    if (outcome.failure) throw OfferFailedError(*outcome.failure, outcome.detail);
    co_return "ok " + outcome.sessionId;
  }

  Task<std::string> handshake(bool wrongKey) {
    if (!offerer_) throw StateError("no offer has opened a channel");
    auto reading = account_.keyLineOf(offerHost_);
    const auto keyLine = co_await std::move(reading);
    if (!keyLine) throw StateError("the account lists no key line for " + offerHost_);
    AppAuthClientRequest request;
    // Another key than the one the account lists: the host must refuse its proof.
    request.clientKey = wrongKey ? generateEd25519KeyPair() : account_.deviceKey();
    request.targetKeyLine = *keyLine;
    auto shaking = offerer_->runHandshake(std::move(request));
    const int fd = co_await std::move(shaking);
    if (sshFd_ >= 0) ::close(sshFd_);
    sshFd_ = fd;
    co_return "ok";
  }

  Task<void> closeOffer() {
    if (sshFd_ >= 0) ::close(std::exchange(sshFd_, -1));
    if (!offerer_) co_return;
    auto closing = offerer_->close();
    co_await std::move(closing);
    offerer_.reset();
  }

  OffererAccount account_;
  std::unique_ptr<WebRtcTestOfferer> offerer_;
  std::string offerHost_;
  std::optional<std::string> host_;
  std::optional<std::string> epoch_;
  int sshFd_ = -1;
  std::deque<std::string> lines_;
  bool busy_ = false;
  bool inputEnded_ = false;
  bool quitting_ = false;
  bool finished_ = false;
};

// Standard input as lines, read on the loop so the channel keeps pumping
// while no request is in.
struct InputReader {
  OffererProgram* program;
  std::string pending;
  bool ended = false;

  static gboolean ready(int fd, GIOCondition, gpointer data) {
    auto* reader = static_cast<InputReader*>(data);
    char buffer[4096];
    while (true) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        reader->pending.append(buffer, static_cast<std::size_t>(got));
        for (auto end = reader->pending.find('\n'); end != std::string::npos; end = reader->pending.find('\n')) {
          std::string line = reader->pending.substr(0, end);
          reader->pending.erase(0, end + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          reader->program->lineReceived(std::move(line));
        }
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
      if (got < 0 && errno == EINTR) continue;
      reader->ended = true;
      reader->program->inputEnded();
      return G_SOURCE_REMOVE;
    }
  }
};

}  // namespace
}  // namespace vessa::test

int main(int argc, char** argv) {
  using namespace vessa;
  using namespace vessa::test;
  if (argc != 5) {
    std::cerr << "usage: vessa_webrtc_offerer <backend url> <publishable key> <installation id> <state directory>\n";
    return 2;
  }
  EventLoop loop(std::make_shared<SystemClock>());
  int status = 0;
  try {
    OffererProgram program(argv[1], argv[2], argv[3], argv[4]);
    InputReader reader{&program, {}};
    ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
    const guint watch = g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), InputReader::ready,
                                      &reader);
    while (!program.finished()) loop.iterate(true);
    if (!reader.ended) g_source_remove(watch);
  } catch (const std::exception& error) {
    std::cerr << "vessa_webrtc_offerer: " << describeError(error) << "\n";
    status = 1;
  }
  return status;
}
