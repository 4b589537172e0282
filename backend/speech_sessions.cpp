/*
 * Runs the speech sockets: each open socket has a session with a queue of work, drained in order
 * by one coroutine that hands loading and decoding to the session's own worker. Received frames
 * are checked on the event loop and queued; partials, transcripts and frame errors go out as the
 * queue is worked off. The shared state has no lock, so only the loop may touch it, and worker
 * jobs get copies of what they need. A session can end while a job runs, so the coroutine looks it
 * up again after each wait.
 */
#include "backend/speech_sessions.h"

#include <deque>
#include <map>
#include <set>
#include <variant>

#include "backend/realtime_hub.h"
#include "backend/realtime_notices.h"
#include "backend/speech_frames.h"
#include "backend/speech_recognizer.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/async/worker_pool.h"

namespace vessa::backend {

namespace {

// Standard WebSocket close codes. Here 1000 ends finished and idle sessions, 1003 frames of the
// wrong kind or audio format, 1008 exceeded limits, replaced sessions and ended sign-ins, 1009
// oversized frames and 1011 failed recognition.
constexpr int kNormalClosure = 1000;
constexpr int kUnsupportedData = 1003;
constexpr int kPolicyViolation = 1008;
constexpr int kMessageTooBig = 1009;
constexpr int kInternalError = 1011;
// Frames that wait for the worker; audio is bounded by the session's
// limit, this bounds the rest (commits are a few bytes each).
constexpr std::size_t kMaxWaitingFrames = 1024;

// Error replies queue along with the audio, so a client gets them after the answers to its earlier
// frames.
struct Work {
  enum class Kind { audio, commit, finish, reply };
  Kind kind = Kind::reply;
  // The PCM of audio, the frame text of a reply.
  std::string bytes;
};

struct Session {
  std::shared_ptr<RealtimeConnection> connection;
  std::string userId;
  std::string sessionId;
  std::optional<SpeechScript> script;
  std::shared_ptr<SerialWorker> worker;
  // Made and used on the worker only; null until loaded.
  std::shared_ptr<SpeechRecognizer> recognizer;
  std::deque<Work> waiting;
  // True while a process() coroutine exists for this session; it keeps a second one from starting
  // and the idle sweep away.
  bool working = false;
  // Once the finish arrived, later frames are ignored.
  bool finishing = false;
  // Total over the whole session; a commit does not reset it.
  std::size_t audioBytes = 0;
  MonoTime lastActivity;
};

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

// One millisecond is 32 bytes, so a limit of 60 seconds gives 60000 * 32000 / 1000 = 1920000
// bytes.
std::size_t audioBytesOf(Duration duration) {
  return static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) *
         kSpeechBytesPerSecond / 1000;
}

// Whole minutes are named as such: 60 seconds gives "1 minute", 90 gives "90 seconds". Fractions
// of a second are cut off.
std::string durationText(Duration duration) {
  const auto secondsCount = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  const auto counted = [](long long count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
  };
  if (secondsCount % 60 == 0) return counted(secondsCount / 60, "minute");
  return counted(secondsCount, "second");
}

}  // namespace

struct SpeechSessions::State : std::enable_shared_from_this<SpeechSessions::State> {
  std::filesystem::path modelDir;
  SpeechLimits limits;
  std::map<SocketId, Session> sessions;
  SocketId nextSocket = 1;
  Timer sweep;

  // The pointer survives changes to other sessions, as map entries do not move, but not the
  // erasure of its own. Ask again after a co_await or a call that may end the session.
  Session* session(SocketId id) {
    const auto found = sessions.find(id);
    return found == sessions.end() ? nullptr : &found->second;
  }

  // The client hears why, then the socket closes; pending work is dropped.
  void end(SocketId id, std::string_view code, std::string_view message, int closeCode) {
    // The session is erased before `code` and `message` are read, so neither may point into it.
    // The connection is copied out first for the same reason.
    Session* held = session(id);
    if (held == nullptr) return;
    auto connection = held->connection;
    sessions.erase(id);
    connection->send(speechErrorFrame(code, message));
    connection->close(closeCode, std::string(code));
  }

  // May erase the session when the queue is full, so callers must not use `held` afterwards.
  void enqueue(SocketId id, Session& held, Work work) {
    if (held.waiting.size() >= kMaxWaitingFrames) {
      end(id, "too_many_frames", "Too many frames are waiting.", kPolicyViolation);
      return;
    }
    held.waiting.push_back(std::move(work));
    if (held.working) return;
    held.working = true;
    spawn(process(id), "speech session");
  }

  void sweepIdle() {
    const MonoTime now = monotonicNow();
    // Collected first, because end() erases from the map being walked. Sessions with work under
    // way are skipped: slow decoding is not idleness.
    std::vector<SocketId> idle;
    for (const auto& [id, held] : sessions) {
      if (!held.working && now - held.lastActivity > limits.idleTimeout) idle.push_back(id);
    }
    for (const SocketId id : idle) end(id, "idle_timeout", "The speech session was idle too long.", kNormalClosure);
  }

  Task<void> process(SocketId id);
};

SpeechSessions::SpeechSessions(std::filesystem::path modelDir, SpeechLimits limits)
    : state_(std::make_shared<State>()) {
  state_->modelDir = std::move(modelDir);
  state_->limits = limits;
  // The state owns the timer, so a shared pointer in its callback would keep the state alive
  // forever.
  std::weak_ptr<State> weak = state_;
  state_->sweep = Timer::periodic(seconds(1), [weak] {
    if (auto state = weak.lock()) state->sweepIdle();
  });
}

// A coroutine still waiting on a job keeps the state alive past this point; with the sessions gone
// it finds nothing and returns.
SpeechSessions::~SpeechSessions() {
  state_->sweep.cancel();
  state_->sessions.clear();
}

SpeechSessions::SocketId SpeechSessions::opened(std::shared_ptr<RealtimeConnection> connection,
                                                const SpeechAccess& access) {
  // One sign-in holds one speech session at a time, and the newest wins.
  std::vector<SocketId> older;
  for (const auto& [id, held] : state_->sessions) {
    if (held.sessionId == access.access.sessionId) older.push_back(id);
  }
  for (const SocketId id : older) {
    state_->end(id, "session_replaced", "A newer speech session of this sign-in started.", kPolicyViolation);
  }
  // Ids only count up, so a coroutine that resumes late with an old id cannot reach a newer
  // session.
  const SocketId id = state_->nextSocket++;
  Session& held = state_->sessions[id];
  held.connection = std::move(connection);
  held.userId = access.access.userId;
  held.sessionId = access.access.sessionId;
  held.script = access.script;
  held.worker = std::make_shared<SerialWorker>();
  held.lastActivity = monotonicNow();
  // Loading the model takes about a second: it starts before the first audio.
  held.working = true;
  // The queue is still empty: this run loads the recogniser, then works off whatever arrived in
  // the meantime.
  spawn(state_->process(id), "speech session");
  return id;
}

void SpeechSessions::received(SocketId id, std::string text) {
  Session* held = state_->session(id);
  if (held == nullptr || held->finishing) return;
  held->lastActivity = monotonicNow();
  // Checked before parsing, so an oversized text costs no JSON or base64 work.
  if (text.size() > kMaxSpeechFrameBytes) {
    state_->end(id, "frame_too_large",
                "A frame may hold at most " + std::to_string(kMaxSpeechFrameBytes / 1024) + " KiB.", kMessageTooBig);
    return;
  }
  auto frame = readSpeechFrame(text);
  if (auto* refused = std::get_if<SpeechFrameRefusal>(&frame)) {
    if (refused->endsSession) {
      state_->end(id, refused->code, refused->message, kUnsupportedData);
    } else {
      state_->enqueue(id, *held, Work{Work::Kind::reply, speechErrorFrame(refused->code, refused->message)});
    }
    return;
  }
  auto& read = std::get<SpeechClientFrame>(frame);
  switch (read.kind) {
    // The format was already checked while reading the frame; there is nothing to store or answer.
    case SpeechClientFrame::Kind::sessionUpdate:
      return;
    case SpeechClientFrame::Kind::append:
      if (read.audio.empty()) return;
      // Counted on arrival rather than after decoding, so audio waiting in the queue falls under
      // the limit too.
      held->audioBytes += read.audio.size();
      if (held->audioBytes > audioBytesOf(state_->limits.maxAudio)) {
        state_->end(id, "audio_limit",
                    "A speech session may hold at most " + durationText(state_->limits.maxAudio) + " of audio.",
                    kPolicyViolation);
        return;
      }
      state_->enqueue(id, *held, Work{Work::Kind::audio, std::move(read.audio)});
      return;
    case SpeechClientFrame::Kind::commit:
      state_->enqueue(id, *held, Work{Work::Kind::commit, {}});
      return;
    case SpeechClientFrame::Kind::finish:
      // Set before queueing, since enqueue() may erase the session.
      held->finishing = true;
      state_->enqueue(id, *held, Work{Work::Kind::finish, {}});
      return;
  }
}

void SpeechSessions::receivedBinary(SocketId id) {
  state_->end(id, "invalid_event", "Frames are JSON text.", kUnsupportedData);
}

void SpeechSessions::closed(SocketId id) { state_->sessions.erase(id); }

// Closes the speech sessions whose sign-in has ended; the user and the sign-in must both match.
// Other kinds of event are ignored.
void SpeechSessions::deliver(const std::vector<RealtimeEvent>& events) {
  for (const RealtimeEvent& event : events) {
    if (event.kind != RealtimeEvent::Kind::sessionsEnded) continue;
    const std::set<std::string> ended(event.sessionIds.begin(), event.sessionIds.end());
    std::vector<SocketId> closing;
    for (const auto& [id, held] : state_->sessions) {
      if (held.userId == event.userId && ended.contains(held.sessionId)) closing.push_back(id);
    }
    for (const SocketId id : closing) signInEnded(id);
  }
}

void SpeechSessions::signInEnded(SocketId id) { state_->end(id, "session_ended", "The sign-in ended.", kPolicyViolation); }

std::size_t SpeechSessions::sessionCount() const { return state_->sessions.size(); }

Task<void> SpeechSessions::State::process(SocketId id) {
  // Keeps the state alive across the waits below, even if SpeechSessions is destroyed meanwhile.
  auto self = shared_from_this();
  Session* held = session(id);
  if (held == nullptr) co_return;
  // Kept here, so that a session ending while a job runs frees its worker
  // only after the job is back, never blocking the loop on it.
  const std::shared_ptr<SerialWorker> worker = held->worker;
  try {
    if (held->recognizer == nullptr) {
      // Captures copies, because the job runs on the worker while the session may be erased on the
      // loop.
      auto load = [modelDir = modelDir, script = held->script]() -> std::shared_ptr<SpeechRecognizer> {
        if (script) return makeScriptedRecognizer(*script);
        return makePocketsphinxRecognizer(modelDir);
      };
      auto loaded = co_await worker->run(std::move(load));
      held = session(id);
      if (held == nullptr) co_return;
      held->recognizer = std::move(loaded);
    }
    while (true) {
      held = session(id);
      if (held == nullptr) co_return;
      // Nothing is awaited between finding the queue empty and clearing `working`, so no frame can
      // slip in between unnoticed; the next one starts a new run. Idle time counts from here, not
      // from the last frame.
      if (held->waiting.empty()) {
        held->working = false;
        held->lastActivity = monotonicNow();
        co_return;
      }
      Work work = std::move(held->waiting.front());
      held->waiting.pop_front();
      // The job shares ownership, so the recogniser outlives a session erased during decoding.
      const std::shared_ptr<SpeechRecognizer> recognizer = held->recognizer;
      switch (work.kind) {
        case Work::Kind::reply:
          held->connection->send(work.bytes);
          break;
        // Reached only after all earlier work is done. Audio not yet committed gets no transcript.
        case Work::Kind::finish: {
          auto connection = held->connection;
          sessions.erase(id);
          connection->send(speechFinishedFrame());
          connection->close(kNormalClosure, "finished");
          co_return;
        }
        case Work::Kind::audio: {
          auto accept = [recognizer, audio = std::move(work.bytes)] { return recognizer->accept(audio); };
          const std::optional<std::string> partial = co_await worker->run(std::move(accept));
          held = session(id);
          if (held != nullptr && partial) held->connection->send(speechTextFrame(*partial));
          break;
        }
        case Work::Kind::commit: {
          auto commit = [recognizer] { return recognizer->commit(); };
          const std::string transcript = co_await worker->run(std::move(commit));
          held = session(id);
          // Every commit gets an answer while the session lives, even when the transcript is
          // empty.
          if (held != nullptr) held->connection->send(speechCompletedFrame(transcript));
          break;
        }
      }
    }
  } catch (const std::exception& error) {
    // The details go to the log and the client gets a general message. Ending the session also
    // drops the recogniser, so none is used again after a failure; if the session is already gone,
    // end() does nothing.
    logFailure("speech", "recognition", error.what());
    end(id, "recognition_failed", "Speech recognition failed.", kInternalError);
  }
}

}  // namespace vessa::backend
