// One profile write by a signed-in device, heard by 100 sockets of the same
// account on its "nav:" channel: the time from sending the write to the
// last socket's notice, median over the runs (goal: under 100 ms on
// loopback).
#include <benchmark/benchmark.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend_client.h"
#include "backend_program.h"
#include "core/text/json.h"

namespace vessa::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Listener {
  SoupWebsocketConnection* connection = nullptr;
  int notices = 0;
  int replies = 0;
  Clock::time_point lastNotice;
};

void onMessage(SoupWebsocketConnection*, gint, GBytes* message, gpointer data) {
  auto* listener = static_cast<Listener*>(data);
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
  const std::string_view text(bytes, size);
  if (text.find("\"phx_reply\"") != std::string_view::npos) {
    ++listener->replies;
  } else if (text.find("\"broadcast\"") != std::string_view::npos) {
    ++listener->notices;
    listener->lastNotice = Clock::now();
  }
}

// Runs the default context until `done` or five seconds have passed.
template <class Done>
bool pumpUntil(Done done) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

class Listeners {
 public:
  ~Listeners() {
    for (auto& listener : listeners_) {
      if (listener->connection == nullptr) continue;
      g_signal_handlers_disconnect_by_data(listener->connection, listener.get());
      soup_websocket_connection_close(listener->connection, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      g_object_unref(listener->connection);
    }
    if (session_ != nullptr) g_object_unref(session_);
  }

  bool open(const BackendProgram& server, const BackendClient& client, int count) {
    session_ = soup_session_new();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) +
                            "/realtime/v1/websocket?vsn=1.0.0&apikey=" + server.publishableKey();
    for (int i = 0; i < count; ++i) {
      auto listener = std::make_unique<Listener>();
      SoupMessage* message = soup_message_new("GET", url.c_str());
      soup_session_websocket_connect_async(
          session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* opened = static_cast<Listener*>(data);
            opened->connection = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
            if (opened->connection == nullptr) return;
            soup_websocket_connection_set_max_incoming_payload_size(opened->connection, 1024 * 1024);
            g_signal_connect(opened->connection, "message", G_CALLBACK(onMessage), opened);
          },
          listener.get());
      g_object_unref(message);
      listeners_.push_back(std::move(listener));
    }
    if (!pumpUntil([&] {
          return std::all_of(listeners_.begin(), listeners_.end(), [](const auto& l) { return l->connection; });
        })) {
      return false;
    }
    const std::string join = toJsonText(Json{{"topic", "realtime:nav:" + client.userId()},
                                             {"event", "phx_join"},
                                             {"payload", Json{{"access_token", client.accessToken()}}},
                                             {"ref", "1"},
                                             {"join_ref", "1"}});
    for (auto& listener : listeners_) soup_websocket_connection_send_text(listener->connection, join.c_str());
    return pumpUntil(
        [&] { return std::all_of(listeners_.begin(), listeners_.end(), [](const auto& l) { return l->replies > 0; }); });
  }

  // When every socket has heard `notices` notices, the last one's time.
  std::optional<Clock::time_point> waitForNotices(int notices) {
    if (!pumpUntil([&] {
          return std::all_of(listeners_.begin(), listeners_.end(),
                             [&](const auto& l) { return l->notices >= notices; });
        })) {
      return std::nullopt;
    }
    Clock::time_point last{};
    for (const auto& listener : listeners_) last = std::max(last, listener->lastNotice);
    return last;
  }

 private:
  SoupSession* session_ = nullptr;
  std::vector<std::unique_ptr<Listener>> listeners_;
};

void BM_RealtimeNoticeFanOut(benchmark::State& state) {
  const auto sockets = static_cast<int>(state.range(0));
  std::optional<BackendProgram> server;
  if (!startOrSkip(server, state)) return;
  BackendClient writer(*server);
  if (!writer.signIn("fanout@example.com")) {
    state.SkipWithError(writer.failure().c_str());
    return;
  }
  Listeners listeners;
  if (!listeners.open(*server, writer, sockets)) {
    state.SkipWithError("the sockets did not open and join");
    return;
  }
  const std::string target = "/rest/v1/profiles?id=eq." + writer.userId();
  std::vector<double> millis;
  int written = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!writer.call("PATCH", target, R"({"active_nav_item_kind":"profile"})", 204)) {
      state.SkipWithError(writer.failure().substr(0, 300).c_str());
      break;
    }
    const auto last = listeners.waitForNotices(++written);
    if (!last) {
      state.SkipWithError("a socket missed the notice");
      break;
    }
    const double elapsed = std::chrono::duration<double>(*last - start).count();
    state.SetIterationTime(elapsed);
    millis.push_back(elapsed * 1000);
  }
  reportMedianAndMax(state, std::move(millis));
}

BENCHMARK(BM_RealtimeNoticeFanOut)->ArgNames({"sockets"})->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vessa::bench
