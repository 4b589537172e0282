/*
 * Runs the sockets of live documents from admission to close. A socket gets its id and member
 * entry in admitted, joins its document's room in opened, and has its frames queued by received
 * and worked off by a single process task. That task answers step 1, applies updates through the
 * hooks and relays them once applied, and takes awareness frames directly. Leaving the room and
 * dropping the member are separate steps, so queued updates of a closed socket are still applied
 * before the closed hook runs. The hooks suspend, so member state has to be checked again after
 * them.
 */
#include "backend/doc_sessions.h"

#include <deque>
#include <limits>
#include <map>
#include <set>

#include "backend/doc_awareness.h"
#include "backend/realtime_notices.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "domain/vessa_crdt/y_protocol.h"

namespace vessa::backend {

namespace {

// WebSocket close codes, sent to the peer as the reason its socket ends.
constexpr int kProtocolError = 1002;
constexpr int kPolicyViolation = 1008;
constexpr int kMessageTooBig = 1009;
constexpr int kInternalError = 1011;
// Frames read but not handled yet, per socket: past it the sender is
// flooding a store that cannot keep up.
constexpr std::size_t kMaxWaitingBytes = 2 * kMaxDocFrameBytes;
// A device speaks for one awareness client, two while it reconnects.
constexpr std::size_t kMaxAwarenessClients = 64;

// A view without a copy: the text must outlive it. The same goes for bytesAsText.
ByteView byteViewOf(std::string_view bytes) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string_view bytesAsText(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct DocMember {
  DocKey key;
  std::string sessionId;
  // The document's state vector at admission, until the socket opens.
  std::string stateVector;
  // None until the socket opens.
  std::shared_ptr<DocConnection> connection;
  // The awareness clients this socket spoke for last, by client id.
  std::map<std::uint64_t, AwarenessEntry> announced;
  // Frames in order of arrival. waitingBytes is the sum of their sizes and must change with the
  // queue; the frame being handled is no longer counted.
  std::deque<std::string> waiting;
  std::size_t waitingBytes = 0;
  // True while a process task exists for this socket, which keeps a second one from handling
  // frames out of order.
  bool working = false;
  // Out of its document's room: nothing more goes to it, and what it sent
  // before is still applied.
  bool closing = false;
  // Its sign-in ended before its socket opened.
  bool signedOut = false;
};

}  // namespace

// Held by shared pointer so that a running process task can keep it alive after DocSessions itself
// is gone. A room holds opened sockets only, so its members have a connection, and a room left
// empty is erased.
struct DocSessions::State : std::enable_shared_from_this<DocSessions::State> {
  Hooks hooks;
  std::map<SocketId, DocMember> members;
  std::map<DocKey, std::set<SocketId>> rooms;
  SocketId nextSocket = 1;

  DocMember* member(SocketId id) {
    const auto found = members.find(id);
    return found == members.end() ? nullptr : &found->second;
  }

  // To every other socket that has the document open.
  void relay(const DocKey& key, SocketId from, std::string_view message) {
    const auto room = rooms.find(key);
    if (room == rooms.end()) return;
    for (const SocketId id : room->second) {
      // The sender is skipped, as it already has what it sent.
      if (id == from) continue;
      if (DocMember* other = member(id)) other->connection->send(message);
    }
  }

  // The socket leaves its document's room; the others hear that the
  // clients it spoke for are gone, one clock step past what it last said.
  void leave(SocketId id, DocMember& leaving) {
    // Both a refusal and the later close come through here, so the second call must do nothing.
    if (leaving.closing) return;
    leaving.closing = true;
    const auto room = rooms.find(leaving.key);
    if (room == rooms.end()) return;
    room->second.erase(id);
    if (room->second.empty()) {
      rooms.erase(room);
      return;
    }
    if (leaving.announced.empty()) return;
    std::vector<AwarenessEntry> gone;
    for (const auto& [client, entry] : leaving.announced) {
      // A last clock of 7 goes out as 8 with state "null", so receivers take it as newer. At the
      // signed 64-bit maximum the clock stays put, because one more would turn negative when the
      // message is written.
      const std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
      gone.push_back(AwarenessEntry{client, entry.clock < limit ? entry.clock + 1 : limit, "null"});
    }
    leaving.announced.clear();
    const Bytes message = awarenessMessage(gone);
    relay(leaving.key, id, bytesAsText(message));
  }

  // Nothing more of this socket comes; the store lets its document go
  // once no socket has it open.
  void finish(SocketId id) {
    DocMember* finished = member(id);
    if (finished == nullptr) return;
    // Copied first, because erasing the member destroys the key it points to.
    const DocKey key = finished->key;
    members.erase(id);
    spawn(hooks.closed(key), "live document close");
  }

  // Ends the socket for what it sent: nothing it sent later is handled.
  void refuse(SocketId id, int code, const std::string& reason) {
    // The member entry stays here. The process task drops it if one is running, otherwise the
    // closed call for this socket does.
    DocMember* refused = member(id);
    if (refused == nullptr) return;
    refused->waiting.clear();
    refused->waitingBytes = 0;
    leave(id, *refused);
    if (refused->connection != nullptr) refused->connection->close(code, reason);
  }

  void takeAwareness(SocketId id, const YProtocolMessage& message, std::string_view frame) {
    std::vector<AwarenessEntry> entries;
    try {
      // The whole frame is read before any state changes, so a malformed one leaves no entries
      // half taken.
      entries = readAwarenessEntries(message.payload);
    } catch (const FormatError&) {
      refuse(id, kProtocolError, "");
      return;
    }
    DocMember* from = member(id);
    // A socket that has left already had its clients reported gone. Entries taken now would never
    // be withdrawn.
    if (from == nullptr || from->closing) return;
    const auto room = rooms.find(from->key);
    for (AwarenessEntry& entry : entries) {
      // The newest socket to speak for a client owns it: an older one
      // closing later must not say it left.
      if (room != rooms.end()) {
        for (const SocketId other : room->second) {
          DocMember* sibling = member(other);
          if (sibling != nullptr && other != id) sibling->announced.erase(entry.clientId);
        }
      }
      if (entry.removed()) {
        from->announced.erase(entry.clientId);
      } else {
        from->announced[entry.clientId] = std::move(entry);
      }
    }
    // Counted after the merge, so updates for known clients are free: with 64 announced, a frame
    // naming a 65th ends the socket and is not relayed.
    if (from->announced.size() > kMaxAwarenessClients) {
      refuse(id, kPolicyViolation, "too many awareness clients");
      return;
    }
    // The original frame goes on as it came, without being encoded again.
    relay(from->key, id, frame);
  }

  Task<void> takeStep1(SocketId id, DocKey key, std::string stateVector);
  Task<void> takeUpdate(SocketId id, DocKey key, Bytes update);
  Task<void> handle(SocketId id, std::string frame);
  Task<void> process(SocketId id);
};

// An exception from the hook closes with an internal error, while an empty answer means the
// client's state vector was unreadable and closes as a protocol error.
Task<void> DocSessions::State::takeStep1(SocketId id, DocKey key, std::string stateVector) {
  std::optional<std::string> answer;
  bool failed = false;
  try {
    answer = co_await hooks.answerStep1(std::move(key), std::move(stateVector));
  } catch (const std::exception& error) {
    logFailure("docs", "sync step 1", error.what());
    failed = true;
  }
  if (failed) {
    refuse(id, kInternalError, "");
    co_return;
  }
  if (!answer) {
    refuse(id, kProtocolError, "");
    co_return;
  }
  // Looked up again because the socket may have left the room while the hook ran.
  DocMember* asking = member(id);
  if (asking == nullptr || asking->closing) co_return;
  const Bytes message = YProtocol::encodeSyncStep2(byteViewOf(*answer));
  asking->connection->send(bytesAsText(message));
}

// Takes the key by value, so the relay needs nothing from the sender's member entry.
Task<void> DocSessions::State::takeUpdate(SocketId id, DocKey key, Bytes update) {
  std::optional<DocUpdateOutcome> outcome;
  try {
    // The hook gets its own copy, as the update's bytes are needed again for the relay.
    const std::string bytes(bytesAsText(update));
    outcome = co_await hooks.applyUpdate(key, bytes);
  } catch (const std::exception& error) {
    logFailure("docs", "update", error.what());
  }
  // Still empty only when the hook threw, so a failed store ends the socket instead of losing the
  // update silently.
  if (!outcome) {
    refuse(id, kInternalError, "");
    co_return;
  }
  switch (*outcome) {
    case DocUpdateOutcome::applied: {
      // On disk now: the others may hear of it, whether or not its sender
      // is still there.
      const Bytes message = YProtocol::encodeUpdate(update);
      relay(key, id, bytesAsText(message));
      break;
    }
    // Nothing changed in the document, so there is nothing to relay and no fault to report.
    case DocUpdateOutcome::empty:
      break;
    case DocUpdateOutcome::malformed:
      refuse(id, kProtocolError, "");
      break;
    case DocUpdateOutcome::tooLarge:
      refuse(id, kMessageTooBig, "document too large");
      break;
  }
}

Task<void> DocSessions::State::handle(SocketId id, std::string frame) {
  const DocMember* from = member(id);
  if (from == nullptr) co_return;
  const DocKey key = from->key;
  YProtocolMessage message;
  try {
    message = YProtocol::decode(byteViewOf(frame));
  } catch (const FormatError&) {
    refuse(id, kProtocolError, "");
    co_return;
  }
  // Message kinds this service does not know are dropped without closing the socket.
  if (message.unrecognised) co_return;
  if (message.messageType == 1) {
    takeAwareness(id, message, frame);
    co_return;
  }
  if (message.syncType == 0) {
    // The answer to a step 1 goes to the asker alone, so there is no use in working it out for a
    // socket that has left. Updates below have no such check, since they matter to the others.
    if (from->closing) co_return;
    co_await takeStep1(id, key, std::string(bytesAsText(message.payload)));
    co_return;
  }
  // A step 2 and a plain update both carry update bytes and are applied the same way.
  co_await takeUpdate(id, key, std::move(message.payload));
}

Task<void> DocSessions::State::process(SocketId id) {
  // Keeps the state alive across the suspensions below.
  const auto self = shared_from_this();
  while (true) {
    // Looked up anew each round, since no pointer to a member may be relied on across the await.
    DocMember* working = member(id);
    if (working == nullptr) co_return;
    if (working->waiting.empty()) {
      working->working = false;
      // closed leaves the finish to this point while work is going on, so the closed hook is
      // called after the last queued update.
      if (working->closing) finish(id);
      co_return;
    }
    std::string frame = std::move(working->waiting.front());
    // Taken off the queue before handling, because refuse may clear the queue in the meantime.
    working->waiting.pop_front();
    working->waitingBytes -= frame.size();
    co_await handle(id, std::move(frame));
  }
}

DocSessions::DocSessions(Hooks hooks) : state_(std::make_shared<State>()) { state_->hooks = std::move(hooks); }

DocSessions::~DocSessions() = default;

// Creates the entry without a connection and outside any room, so nothing is relayed to it yet,
// but deliver can already mark it signed out.
DocSessions::SocketId DocSessions::admitted(const DocAdmission& admission) {
  const SocketId id = state_->nextSocket++;
  DocMember& admittedMember = state_->members[id];
  admittedMember.key = admission.key;
  admittedMember.sessionId = admission.sessionId;
  admittedMember.stateVector = admission.stateVector;
  return id;
}

void DocSessions::opened(SocketId id, std::shared_ptr<DocConnection> connection) {
  DocMember* joining = state_->member(id);
  if (joining == nullptr) {
    connection->close(kInternalError, "");
    return;
  }
  // Stored before the sign-out check, because refuse closes the socket through it.
  joining->connection = std::move(connection);
  if (joining->signedOut) {
    state_->refuse(id, kPolicyViolation, "session ended");
    return;
  }
  std::set<SocketId>& room = state_->rooms[joining->key];
  // Gathered before this socket joins, so the list holds the others' clients only.
  std::vector<AwarenessEntry> present;
  for (const SocketId other : room) {
    if (const DocMember* sibling = state_->member(other)) {
      for (const auto& [client, entry] : sibling->announced) present.push_back(entry);
    }
  }
  room.insert(id);
  const Bytes step1 = YProtocol::encodeSyncStep1(byteViewOf(joining->stateVector));
  joining->stateVector.clear();
  joining->connection->send(bytesAsText(step1));
  // Who else is here, without waiting for their next heartbeat.
  if (!present.empty()) joining->connection->send(bytesAsText(awarenessMessage(present)));
}

// Queues the frame and starts the process task if none is running. Frames before opened or after
// leaving are ignored.
void DocSessions::received(SocketId id, std::string frame) {
  DocMember* from = state_->member(id);
  if (from == nullptr || from->closing || from->connection == nullptr) return;
  if (frame.size() > kMaxDocFrameBytes) {
    state_->refuse(id, kMessageTooBig, "frame too large");
    return;
  }
  // Two frames of the largest size may wait; one more byte on top of them ends the socket.
  if (from->waitingBytes + frame.size() > kMaxWaitingBytes) {
    state_->refuse(id, kPolicyViolation, "too many frames waiting");
    return;
  }
  from->waitingBytes += frame.size();
  from->waiting.push_back(std::move(frame));
  if (from->working) return;
  // Set before the spawn, because process clears it when the queue runs dry; setting it afterwards
  // could leave the socket marked busy with no task.
  from->working = true;
  spawn(state_->process(id), "live document socket");
}

// Unlike refuse, this keeps the queue: the others hear at once that the clients are gone, while
// frames already received are still worked off.
void DocSessions::closed(SocketId id) {
  DocMember* closing = state_->member(id);
  if (closing == nullptr) return;
  state_->leave(id, *closing);
  if (!closing->working) state_->finish(id);
}

void DocSessions::deliver(const std::vector<RealtimeEvent>& events) {
  for (const RealtimeEvent& event : events) {
    if (event.kind != RealtimeEvent::Kind::sessionsEnded) continue;
    const std::set<std::string> ended(event.sessionIds.begin(), event.sessionIds.end());
    // Ids are collected first and refused after the walk, so that nothing a refusal sets off can
    // change the map being iterated.
    std::vector<SocketId> closing;
    for (auto& [id, held] : state_->members) {
      // Both the user and the session must match; the user's sockets under other sign-ins stay
      // open.
      if (held.key.userId != event.userId || !ended.contains(held.sessionId)) continue;
      if (held.connection == nullptr) {
        held.signedOut = true;
      } else {
        closing.push_back(id);
      }
    }
    for (const SocketId id : closing) state_->refuse(id, kPolicyViolation, "session ended");
  }
}

}  // namespace vessa::backend
