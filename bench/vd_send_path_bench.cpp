// The display session's send path on a 1080p30 stream at 6 Mbit/s: frames
// of recorded-like sizes (a key frame every 180, deltas around 25 KB) go
// from the plugin's frame events through the real session to a viewer that
// drains its loopback socket on its own thread. Anchor, in the same run: the
// same frames, cut the same way, written straight to the same kind of
// socket. Goal: the session adds at most 5 ms at p95 of the time from a
// frame's event to its last byte at the viewer.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/json.h"
#include "engine/event_channel.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "services/virtual_display/vd_control_messages.h"
#include "services/virtual_display/vd_frame_parser.h"
#include "services/virtual_display/vd_framing.h"
#include "services/virtual_display/vd_session.h"

namespace vessa {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Two runs send the same 240 generated frames, one every 33,333 microseconds, to a viewer on
// loopback, and the benchmark reports the 95th percentile of each run's latencies and their
// difference. One run writes chunks cut beforehand straight to the socket; the other passes each
// frame to the event sink of a fake plugin, from which the session picks it up. In both, a send
// time is paired by position with the time the viewer's thread noted for a frame's last chunk, so
// frames must arrive in order. The viewer has to be stopped before its arrival times are read.
constexpr int kFrames = 240;
// Of the 240 frames, those at indexes 0 and 180 are key frames, and the other 238 are deltas.
constexpr int kKeyFrameInterval = 180;
constexpr auto kFrameInterval = std::chrono::microseconds(33'333);

// Sizes a 6 Mbit/s encoder gives at 30 fps: key frames several times a
// delta, deltas spread around the 25,000-byte mean.
std::vector<Bytes> recordedLikeEvents() {
  // The fixed seed gives the same sizes and bytes on every run of the program, so results can be
  // compared.
  std::mt19937 random(30);
  std::uniform_int_distribution<std::size_t> delta(17'000, 33'000);
  std::vector<Bytes> events;
  for (int index = 0; index < kFrames; ++index) {
    const bool key = index % kKeyFrameInterval == 0;
    const std::size_t size = key ? 160'000 : delta(random);
    // An event is a key-frame flag in byte 0, the timestamp in microseconds in bytes 1 to 8 with
    // the lowest byte first, then the payload. Frame 1 has timestamp 33,333 (0x8235), so byte 1 is
    // 0x35, byte 2 is 0x82 and the rest are zero.
    Bytes event(9 + size);
    event[0] = key ? 1 : 0;
    auto pts = static_cast<std::uint64_t>(index) * 33'333;
    for (std::size_t byte = 1; byte <= 8; ++byte, pts >>= 8) event[byte] = static_cast<std::uint8_t>(pts);
    for (std::size_t at = 9; at < event.size(); ++at) event[at] = static_cast<std::uint8_t>(random());
    events.push_back(std::move(event));
  }
  return events;
}

// The stream bytes of one frame as a chunk-reading viewer receives them.
Bytes chunksOf(const Bytes& event) {
  Bytes out;
  const std::span<const std::uint8_t> unit(event.data() + 9, event.size() - 9);
  std::int64_t pts = 0;
  // Reads the timestamp back from its highest byte down, the reverse of how the event was filled:
  // 0x82, then 0x35, gives 33,333 again.
  for (int byte = 8; byte >= 1; --byte) pts = (pts << 8) | event[static_cast<std::size_t>(byte)];
  // Rounded up, so a short remainder gets a chunk of its own. At 8,192 bytes a part, a
  // 160,000-byte key frame makes 20 chunks, the last holding 4,352 bytes.
  const std::size_t count = (unit.size() + kVdMaxChunkPart - 1) / kVdMaxChunkPart;
  for (std::size_t index = 0; index < count; ++index) {
    auto part = unit.subspan(index * kVdMaxChunkPart, std::min(kVdMaxChunkPart, unit.size() - index * kVdMaxChunkPart));
    // The "more" flag is false on the last chunk alone, and that is the chunk the viewer counts as
    // a finished frame.
    Bytes chunk = encodeVideoChunk(part, static_cast<std::int64_t>(index), event[0] == 1, index + 1 < count, pts);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

// Owns both ends of one loopback TCP connection. A descriptor handed to another owner must be set
// to -1 here, or the destructor would close it a second time.
struct SocketPair {
  int viewer = -1;
  int host = -1;
  SocketPair() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port was left at zero, so the system picks a free one at bind; getsockname reads it back
    // into the address that connect then uses.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    viewer = ::socket(AF_INET, SOCK_STREAM, 0);
    // The listener's backlog lets this connect finish before accept is called, which is why one
    // thread can open both ends.
    if (::connect(viewer, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      throw std::runtime_error("no loopback connection");
    }
    host = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    // Without TCP_NODELAY, small writes could be held back until earlier data is acknowledged, and
    // that wait would be measured as latency.
    int on = 1;
    ::setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    ::setsockopt(viewer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  }
  ~SocketPair() {
    if (viewer >= 0) ::close(viewer);
    if (host >= 0) ::close(host);
  }
};

// Drains the viewer's socket on its own thread and notes when each video
// frame's last chunk arrived. Read only after join.
class DrainingViewer {
 public:
  // The thread starts inside the constructor, so thread_ must stay the last member: by then the
  // flags and the arrival list that run() uses have been built.
  explicit DrainingViewer(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~DrainingViewer() { stop(); }
  void stop() {
    // The thread sees the flag once its current poll returns, after 20 ms at most on a quiet
    // socket. The joinable test lets the destructor call stop() again after an explicit stop.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ready() const { return ready_; }
  std::size_t framesSeen() const { return framesSeen_; }
  // The vector has no lock, so call this only after stop() has joined the thread. While the thread
  // runs, framesSeen() gives the progress instead.
  const std::vector<Clock::time_point>& arrivals() const { return arrivals_; }

 private:
  void run() {
    VdFrameParser parser;
    std::vector<std::uint8_t> buffer(256 * 1024);
    while (!stopping_) {
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, 20) <= 0) continue;
      ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got <= 0) break;
      // Taken once per read and before parsing, so parsing time is not counted, and frames that
      // end within the same read share one arrival time.
      const auto now = Clock::now();
      parser.add(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)), [&](VdFrame frame) {
        // Earlier chunks of a frame are passed over. A video frame sent whole, not in chunks,
        // would not be counted either.
        if (const auto* chunk = std::get_if<VdVideoChunk>(&frame); chunk != nullptr && !chunk->more) {
          arrivals_.push_back(now);
          framesSeen_ = arrivals_.size();
        } else if (const auto* control = std::get_if<VdControl>(&frame);
                   control != nullptr && vdOp(control->message) == "ready") {
          ready_ = true;
        }
      });
    }
  }

  int fd_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ready_{false};
  std::atomic<std::size_t> framesSeen_{0};
  std::vector<Clock::time_point> arrivals_;
  std::thread thread_;
};

void writeAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A send may take only part of the bytes, so the loop goes on from what was accepted.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    ssize_t written = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (written <= 0) throw std::runtime_error("viewer socket write failed");
    done += static_cast<std::size_t>(written);
  }
}

// Runs the loop until `until`, sleeping between its events.
void runLoopUntil(EventLoop& loop, Clock::time_point until) {
  while (Clock::now() < until) {
    auto wait = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
    // The blocking iterate below needs an event to return for, and this timer supplies one at the
    // deadline. The clock may pass `until` after the loop's test, so a negative wait is raised to
    // zero.
    Timer wake = Timer::oneShot(std::max(wait, std::chrono::microseconds(0)), [] {});
    loop.iterate(true);
  }
}

// Conditions such as the viewer's counters change on another thread, which does not wake the loop,
// so they are tested again about every millisecond. Returns false if the condition still holds
// past the limit.
bool runLoopWhile(EventLoop& loop, const std::function<bool()>& waiting, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (waiting()) {
    if (Clock::now() > deadline) return false;
    runLoopUntil(loop, Clock::now() + std::chrono::milliseconds(1));
  }
  return true;
}

double percentile95(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Nearest rank, rounded up: 240 values give (22,800 + 99) / 100 = 228, so the 228th smallest, at
  // index 227. The list must not be empty.
  return values[(values.size() * 95 + 99) / 100 - 1];
}

std::vector<double> latencies(const std::vector<Clock::time_point>& sent, const std::vector<Clock::time_point>& arrived) {
  std::vector<double> out;
  // Stops at the shorter list, so lost frames show up as a result shorter than the events, which
  // the benchmark checks for.
  for (std::size_t index = 0; index < std::min(sent.size(), arrived.size()); ++index) {
    out.push_back(std::chrono::duration<double, std::milli>(arrived[index] - sent[index]).count());
  }
  return out;
}

// The anchor: each frame's chunks written at once to the socket.
std::vector<double> straightLatencies(const std::vector<Bytes>& events) {
  SocketPair sockets;
  DrainingViewer viewer(sockets.viewer);
  std::vector<Bytes> streams;
  // The chunks are cut before the clock starts, so the anchor's times hold only the socket write
  // and the delivery.
  for (const auto& event : events) streams.push_back(chunksOf(event));
  std::vector<Clock::time_point> sent;
  auto due = Clock::now();
  for (const auto& stream : streams) {
    std::this_thread::sleep_until(due);
    sent.push_back(Clock::now());
    writeAll(sockets.host, stream);
    // The due time moves by a fixed step and not from the current time, so one late frame does not
    // delay the schedule of those after it.
    due += kFrameInterval;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (viewer.framesSeen() < events.size() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  viewer.stop();
  return latencies(sent, viewer.arrivals());
}

// The session: a plugin that answers create and sends the frames as events.
std::vector<double> sessionLatencies(const std::vector<Bytes>& events) {
  EventLoop loop(std::make_shared<SystemClock>());
  engine::Engine engine;
  engine::MethodChannel plugin(engine.platformMessenger(), "vessa.vd/control");
  plugin.setMethodCallHandler([](const engine::MethodCall& call, engine::MethodResult result) {
    if (call.method == "create") {
      result.success(engine::ValueMap{{"codec", "h264"}, {"w", 1920}, {"h", 1080}, {"scale", 1.0}});
    } else if (call.method == "listDisplays") {
      result.success(engine::ValueMap{{"displays", engine::ValueList{}}});
    } else {
      result.success();
    }
  });
  engine::EventChannel frames(engine.platformMessenger(), "vessa.vd/frames");
  std::shared_ptr<engine::EventSink> sink;
  // Keeps the sink given when the frame stream is listened to; until then it is null and no frame
  // can be sent.
  frames.setStreamHandler([&sink](const engine::Value&, std::shared_ptr<engine::EventSink> listening) {
    sink = std::move(listening);
    return std::optional<engine::MethodError>();
  });

  SocketPair sockets;
  GObjectPtr<GSocket> socket(g_socket_new_from_fd(sockets.host, nullptr));
  // The GSocket now owns this descriptor and closes it, so the pair must give it up.
  sockets.host = -1;
  GObjectPtr<GSocketConnection> connection(g_socket_connection_factory_create_connection(socket.get()));
  bool closed = false;
  VdSessionCallbacks callbacks;
  callbacks.closed = [&closed](VdSession&) { closed = true; };
  auto session = VdSession::start(connection.get(), std::move(callbacks), {engine.appMessenger(), loop.clock()});
  DrainingViewer viewer(sockets.viewer);
  // The viewer counts frames by their chunks, so the hello announces the videoChunk capability
  // before the display is asked for.
  writeAll(sockets.viewer, encodeControl({{"op", "hello"}, {"proto", 2}, {"capabilities", {"videoChunk"}}}));
  writeAll(sockets.viewer, encodeControl({{"op", "create"}, {"mode", "virtual"}, {"w", 1920}, {"h", 1080}, {"scale", 1}}));
  // Both are needed before the first frame: "ready" is seen on the viewer's thread, while the sink
  // is set by the stream handler.
  if (!runLoopWhile(loop, [&] { return !viewer.ready() || !sink; }, std::chrono::seconds(10))) {
    throw std::runtime_error("the session never became ready");
  }

  std::vector<Clock::time_point> sent;
  auto due = Clock::now();
  for (const auto& event : events) {
    // Besides keeping the pace, this runs the loop between frames, which gives the session's work
    // on it time to proceed.
    runLoopUntil(loop, due);
    sent.push_back(Clock::now());
    sink->success(engine::Value(event));
    due += kFrameInterval;
  }
  // Running out of time is not an error here; the missing frames make the returned list short.
  runLoopWhile(loop, [&] { return viewer.framesSeen() < events.size(); }, std::chrono::seconds(10));
  (void)session->close();
  // Closing finishes on the loop, so the loop is run until the callback reports it, while the
  // locals that callback refers to still exist.
  runLoopWhile(loop, [&] { return !closed; }, std::chrono::seconds(10));
  viewer.stop();
  return latencies(sent, viewer.arrivals());
}

void BM_VdSendPathAddedLatency(benchmark::State& state) {
  const auto events = recordedLikeEvents();
  double sessionP95 = 0;
  double straightP95 = 0;
  double delivered = 0;
  for (auto _ : state) {
    auto straight = straightLatencies(events);
    auto session = sessionLatencies(events);
    // A percentile over only the frames that arrived would hide the lost ones, so no figures are
    // reported unless both runs delivered all of them.
    if (session.size() < events.size() || straight.size() < events.size()) {
      state.SkipWithError("frames were lost on the way");
      return;
    }
    straightP95 = percentile95(straight);
    sessionP95 = percentile95(session);
    delivered = static_cast<double>(session.size());
  }
  state.counters["session_p95_ms"] = sessionP95;
  state.counters["straight_p95_ms"] = straightP95;
  // The difference of the two percentiles, not the percentile of per-frame differences.
  state.counters["added_p95_ms"] = sessionP95 - straightP95;
  state.counters["frames"] = delivered;
}
// One iteration already plays about 8 seconds of stream twice, and its results are the counters,
// not the iteration time.
BENCHMARK(BM_VdSendPathAddedLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa
