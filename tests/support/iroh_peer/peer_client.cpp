// The dialling side of the peer program: a connection, one stream echoed
// through the server, datagrams, and a writer facing a reader that never
// grants.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/base/errors.h"
#include "support/iroh_peer/peer_bytes.h"
#include "support/iroh_peer/peer_commands.h"

namespace vessa::peer {
namespace {

// Holds the four dialling commands, coroutines that dial a ticket, drive the transport and print
// their findings as lines before returning an exit code. Two of them work on a stream and share
// one helper for dialling and opening; the others work on the bare connection. Incoming events and
// data arrive in listener callbacks, which pass them to the waiting coroutine through completers
// and shared state. The listeners are therefore set up before the step whose answer they must
// catch.
constexpr std::size_t kWriteChunk = 128 * 1024;
// Datagram numbers outside the counted run.
constexpr uint32_t kProbeSequence = 0xFFFFFFF0u;
// The listener sets apart the probe number alone, so an echo of this one would show up in the
// received list as 4294967294.
constexpr uint32_t kOversizeSequence = 0xFFFFFFFEu;

// A missing failure is written as "-", so every key has a word after it, as in "status 3 max 1200
// queued 0 dropped 0 failure -".
std::string statusLine(const std::string& label, const IrohDatagramStatus& status) {
  return "status " + label + " max " + std::to_string(status.maxDatagramSize) + " queued " +
         std::to_string(status.queuedBytes) + " dropped " + std::to_string(status.droppedDatagrams) + " failure " +
         (status.failure ? describe(*status.failure) : std::string("-"));
}

// Puts the number in the first four bytes, in the host's byte order, and fills the rest with its
// low byte. On a little-endian machine, number 258 at size 6 gives 02 01 00 00 02 02. A size below
// 4 is raised to 4 so the number fits.
IrohBytes numberedDatagram(uint32_t sequence, std::size_t size) {
  IrohBytes payload(std::max<std::size_t>(size, 4), static_cast<uint8_t>(sequence));
  std::memcpy(payload.data(), &sequence, 4);
  return payload;
}

// Sorts its own copy, so the caller's order stays. The index is cut down to a whole number: for
// ten values, 0.9 gives 0.9 * 9 = 8.1, so index 8, the ninth smallest. No values give -1, and the
// fraction must lie between 0 and 1.
long long percentile(std::vector<long long> values, double fraction) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

Task<int> dial(Transport transport, std::string ticket, int timeoutMs) {
  auto dialling = dialTicket(transport, std::move(ticket), timeoutMs);
  const Dialled dialled = co_await std::move(dialling);
  if (!dialled.connection) co_return 1;
  Completer<void> ended;
  auto events = transport->connectionEvents(dialled.connection)
                    .listen(
                        [ended](const IrohTransportState& state) {
                          say(std::string("event ") + stateName(state));
                          // Relies on the enumerators' order: a state declared after directReady
                          // ends the command, so a new state's place in the enum matters here.
                          if (state > IrohTransportState::directReady) ended.tryComplete();
                        },
                        [ended](std::exception_ptr error) {
                          say("events error " + describeError(error));
                          ended.tryComplete();
                        },
                        [ended] {
                          say("events ended");
                          ended.tryComplete();
                        });
  auto either = firstOf(stdinClosed(), ended.future());
  co_await either;
  // Closes when stdin ended the wait; after a final state, an error or the end of the events there
  // is nothing left to close here.
  if (!ended.isCompleted()) {
    auto closing = closeConnection(transport, dialled.connection);
    co_await std::move(closing);
  }
  co_return 0;
}

// A dialled connection with one stream opened on it; no stream when either
// step failed (each prints its own line).
struct OpenedStream {
  Dialled dialled;
  BiStream stream;
};
// A failed dial returns with both members empty, a failed open with the connection set and the
// stream empty, so callers need to test just the stream.
Task<OpenedStream> dialAndOpen(Transport transport, std::string ticket, int timeoutMs) {
  OpenedStream opened;
  auto dialling = dialTicket(transport, std::move(ticket), timeoutMs);
  opened.dialled = co_await std::move(dialling);
  if (!opened.dialled.connection) co_return opened;
  auto opening = openStream(transport, opened.dialled.connection);
  opened.stream = co_await std::move(opening);
  co_return opened;
}

// ---- echo

Task<int> echo(Transport transport, std::string ticket, std::size_t mebibytes, int timeoutMs) {
  const std::size_t total = mebibytes << 20;
  auto opening = dialAndOpen(transport, std::move(ticket), timeoutMs);
  const OpenedStream opened = co_await std::move(opening);
  if (!opened.stream) co_return 1;
  const Dialled& dialled = opened.dialled;
  const BiStream& stream = opened.stream;
  say("stream opened");

  // Shared with the listener's callbacks, so it outlives this coroutine's frame if a failed write
  // returns early while echoes still arrive.
  struct Received {
    Sha256 digest;
    std::size_t bytes = 0;
    std::string error;
    Completer<void> done;
  };
  auto received = std::make_shared<Received>();
  const MonoTime started = now();
  // Reading starts before the first write. The server stops granting once 8 MiB wait to be echoed,
  // so a client that wrote everything before reading could block on its own unread echo.
  auto reading = transport->readBytes(stream).listen(
      [received, transport, stream](const IrohBytes& chunk) {
        // The credit first: the next chunk comes while this one is hashed,
        // as the kernel goes on receiving for the TCP anchor's reader.
        grantOne(transport, stream);
        received->digest.add(chunk);
        received->bytes += chunk.size();
      },
      [received](std::exception_ptr error) {
        // An error completes the wait as well, so a broken read ends in a printed line and
        // differing digests instead of a hang.
        received->error = describeError(error);
        received->done.tryComplete();
      },
      [received] { received->done.tryComplete(); });

  Sha256 sentDigest;
  PatternBytes pattern(kPatternSeed);
  std::size_t sent = 0;
  IrohBytes chunk;
  while (sent < total) {
    // A mebibyte is exactly eight of these chunks. The generator's state runs on from one chunk to
    // the next, so the chunks differ from each other.
    chunk.resize(std::min(kWriteChunk, total - sent));
    pattern.fill(chunk);
    sentDigest.add(chunk);
    auto writing = transport->write(stream, chunk);
    // One write is outstanding at a time: the next chunk is built after this one is answered,
    // which lets the transport slow the loop down.
    const IrohOperationResult written = co_await std::move(writing);
    if (written.failure) {
      say("write failed " + describe(*written.failure));
      co_return 1;
    }
    sent += chunk.size();
  }
  // Taken before the finish, so it covers making, hashing and writing the bytes, but not the wait
  // for the rest of the echo.
  const long long writeUs = microsSince(started);
  // The server ends its own side after seeing this end and draining its backlog, and that in turn
  // completes the wait for the echo below.
  auto finishing = transport->finish(stream);
  const IrohOperationResult finished = co_await std::move(finishing);
  if (finished.failure) say("finish failed " + describe(*finished.failure));
  auto echoed = received->done.future();
  co_await echoed;
  const long long totalUs = microsSince(started);
  if (!received->error.empty()) say("read error " + received->error);
  // Taking the hex ends a digest, so both are read once, after the last chunk, and kept for the
  // printed line and the comparison.
  const std::string sentSha = sentDigest.hex();
  const std::string receivedSha = received->digest.hex();
  say("sha " + sentSha + " " + receivedSha + " " + std::to_string(received->bytes));
  say("timing write_us " + std::to_string(writeUs) + " total_us " + std::to_string(totalUs));
  auto closing = closeConnection(transport, dialled.connection);
  co_await std::move(closing);
  co_return sentSha == receivedSha && received->bytes == sent ? 0 : 1;
}

// ---- datagrams

Task<int> datagrams(Transport transport, std::string ticket, int count, std::size_t size, bool ping, int timeoutMs) {
  auto dialling = dialTicket(transport, std::move(ticket), timeoutMs);
  const Dialled dialled = co_await std::move(dialling);
  if (!dialled.connection) co_return 1;

  struct Arrivals {
    std::vector<uint32_t> sequences;
    int probesBack = 0;
    // Stamped in the callback, so the time until the waiting coroutine resumes does not count
    // towards the round trip.
    MonoTime last{};
    // Set while the coroutine waits for an arrival and empty otherwise; probes complete it too, so
    // a waiter must check what came.
    std::optional<Completer<void>> next;
  };
  auto arrivals = std::make_shared<Arrivals>();
  auto reading = transport->readDatagrams(dialled.connection)
                     .listen(
                         [arrivals](const IrohBytes& datagram) {
                           // Stays in place for a datagram under four bytes, which is then listed
                           // as 4294967295 and not taken for a probe.
                           uint32_t sequence = 0xFFFFFFFFu;
                           if (datagram.size() >= 4) std::memcpy(&sequence, datagram.data(), 4);
                           if (sequence == kProbeSequence) {
                             ++arrivals->probesBack;
                           } else {
                             arrivals->sequences.push_back(sequence);
                             arrivals->last = now();
                           }
                           if (arrivals->next) arrivals->next->tryComplete();
                         },
                         [](std::exception_ptr error) { say("datagrams error " + describeError(error)); });

  auto asking = transport->datagramStatus(dialled.connection);
  const IrohDatagramStatus initial = co_await std::move(asking);
  say(statusLine("initial", initial));
  if (initial.failure) co_return 1;

  // The count starts once one probe came back, so the acceptor is known to
  // be up and echoing.
  int probes = 0;
  // At most 100 probes with up to 50 ms of waiting after each, so about five seconds of waiting
  // before giving up.
  while (arrivals->probesBack == 0 && probes < 100) {
    ++probes;
    // Armed before the send, so an echo that arrives before the wait begins still completes it.
    arrivals->next.emplace();
    auto probing = transport->sendDatagram(dialled.connection, numberedDatagram(kProbeSequence, size));
    const IrohDatagramStatus probed = co_await std::move(probing);
    if (probed.failure) break;
    auto echoed = completesWithin(arrivals->next->future(), milliseconds(50));
    co_await std::move(echoed);
  }
  arrivals->next.reset();
  if (arrivals->probesBack == 0) {
    say("no probe came back after " + std::to_string(probes));
    co_return 1;
  }
  say("probes " + std::to_string(probes));

  std::vector<long long> roundTrips;
  for (int i = 0; i < count; ++i) {
    const std::size_t before = arrivals->sequences.size();
    const MonoTime sentAt = now();
    auto sending = transport->sendDatagram(dialled.connection, numberedDatagram(static_cast<uint32_t>(i), size));
    const IrohDatagramStatus status = co_await std::move(sending);
    if (!ping) say(statusLine(std::to_string(i), status));
    // Without ping the sends follow one another with no wait for echoes. With ping a refused send
    // is skipped and shows up as a lower answered count.
    if (!ping || status.failure) continue;
    // A second at most for its echo; a late probe's does not count.
    while (arrivals->sequences.size() == before && now() - sentAt < milliseconds(1000)) {
      arrivals->next.emplace();
      // Waits for what is left of the second: 300 ms after the send, 700 ms remain.
      auto echoed = completesWithin(arrivals->next->future(), milliseconds(1000) - (now() - sentAt));
      co_await std::move(echoed);
    }
    // The newest arrival must carry this round's number. If the echo of 4 comes late, during round
    // 5, it ends the wait but adds no round trip.
    if (arrivals->sequences.size() > before && arrivals->sequences.back() == static_cast<uint32_t>(i)) {
      roundTrips.push_back(static_cast<long long>((arrivals->last - sentAt).count()));
    }
    arrivals->next.reset();
  }
  if (ping) {
    say("rtt p50_us " + std::to_string(percentile(roundTrips, 0.5)) + " p90_us " +
        std::to_string(percentile(roundTrips, 0.9)) + " answered " + std::to_string(roundTrips.size()) + " of " +
        std::to_string(count));
  } else {
    // One past the largest the path takes now (it grows as the path is
    // probed): the sender must refuse it in its status.
    auto asked = transport->datagramStatus(dialled.connection);
    const IrohDatagramStatus current = co_await std::move(asked);
    // A maximum of 1200 asks for 1201 bytes. A maximum below 4, negative ones included, counts as
    // 4, because a numbered datagram is never shorter.
    const auto tooLarge = static_cast<std::size_t>(std::max<std::int64_t>(current.maxDatagramSize, 4)) + 1;
    auto sending = transport->sendDatagram(dialled.connection, numberedDatagram(kOversizeSequence, tooLarge));
    const IrohDatagramStatus refused = co_await std::move(sending);
    say(statusLine("oversize", refused));
  }
  // The echoes have stopped when none came for half a second.
  for (int quiet = 0; quiet < 6; ++quiet) {
    const std::size_t seen = arrivals->sequences.size();
    Completer<void> pause;
    Timer wait = Timer::oneShot(milliseconds(500), [pause] { pause.tryComplete(); });
    auto paused = pause.future();
    co_await paused;
    if (arrivals->sequences.size() == seen) break;
  }
  std::string order;
  for (const uint32_t sequence : arrivals->sequences) order += (order.empty() ? "" : ",") + std::to_string(sequence);
  say("received " + std::to_string(arrivals->sequences.size()) + " " + (order.empty() ? "-" : order));
  auto closing = closeConnection(transport, dialled.connection);
  co_await std::move(closing);
  // Lost echoes do not change the exit code; the caller judges them from the received line.
  co_return 0;
}

// ---- stall

Task<int> stall(Transport transport, std::string ticket, std::size_t mebibytes, int timeoutMs) {
  const std::size_t total = mebibytes << 20;
  auto opening = dialAndOpen(transport, std::move(ticket), timeoutMs);
  const OpenedStream opened = co_await std::move(opening);
  if (!opened.stream) co_return 1;
  const BiStream& stream = opened.stream;
  say("rss_kib " + std::to_string(residentKib()));
  PatternBytes pattern(kPatternSeed);
  IrohBytes chunk(64 * 1024);
  std::size_t accepted = 0;
  while (accepted < total) {
    pattern.fill(chunk);
    // Started on its own, so the wait can give up after two seconds while the operation itself
    // stays available for its result.
    auto writing = transport->write(stream, chunk).start();
    auto answered = completesWithin(writing, seconds(2));
    // A stall is the expected outcome and exits with 0. The unanswered chunk is not counted:
    // sixteen answered writes before it report 1048576 bytes.
    if (!co_await std::move(answered)) {
      say("stalled " + std::to_string(accepted));
      say("rss_kib " + std::to_string(residentKib()));
      co_return 0;
    }
    // Completing in time includes completing with an error, so that is checked before the value is
    // read.
    if (writing.hasError()) std::rethrow_exception(writing.error());
    if (writing.value().failure) {
      say("write failed " + describe(*writing.value().failure));
      co_return 1;
    }
    accepted += chunk.size();
  }
  // Everything was taken without a stall, which counts as failure; the amount asked for must
  // exceed what the path will buffer.
  say("unstalled " + std::to_string(accepted));
  say("rss_kib " + std::to_string(residentKib()));
  co_return 1;
}

}  // namespace vessa::peer
