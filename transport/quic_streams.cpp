// The streams and datagrams of a QuicConnection: the send buffers and
// pending writes, the read credits that open the peer's window, and the
// datagram queue.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "quic_connection.h"
#include "quic_limits.h"

namespace vessa::transport {

namespace limits = quic_limits;

namespace {

// The reset a destroyed or released stream sends: not an error the peer
// reports as one of ours.
constexpr uint64_t kStreamAbandoned = 1;
// The most a header and DATAGRAM frame take of a packet: flags, the longest
// connection id, packet number, AEAD tag, frame type and length.
constexpr std::size_t kDatagramOverhead = 1 + NGTCP2_MAX_CIDLEN + 4 + 16 + 1 + 2;

// Queues what a connection's streams and datagrams carry in both directions and answers the
// callers' reply ports. A write waits in its stream until takeIntoSendBuffer finds room for it,
// and received bytes wait until deliver has a sink and a credit to spend. openBi and acceptBi only
// queue their reply port; answerWaiters later matches it with a stream. Stream entries are shared
// through streams_ and leave it in sweepStreams, once both ngtcp2 and the handle are done with
// them. Datagrams bypass the streams and are sent, held or dropped whole.
ReplyWriter successItem() { return ReplyWriter(ReplyAction::success); }

}  // namespace

// ---- streams ----

QuicConnection::Stream* QuicConnection::findStream(int64_t id) {
  // The pointer refers into streams_, so it must not be kept across a call that may run
  // sweepStreams.
  const auto found = streams_.find(id);
  return found == streams_.end() ? nullptr : &found->second;
}

// Empty means go ahead. The end is tested before the handshake, so a connection that failed while
// still connecting reports its real cause and not merely that it is not established.
std::optional<Failure> QuicConnection::usable() const {
  if (ended_) return endFailure_ ? *endFailure_ : Failure{ErrorKind::transportClosed, "the connection is closed"};
  if (!handshakeDone_) return Failure{ErrorKind::transportClosed, "the connection is not established"};
  return std::nullopt;
}

// Takes waiting writes strictly in order and answers each once its last byte is buffered, which
// may be long before the peer acknowledges it. The first write that finds no room stops the loop,
// so a smaller one behind it cannot overtake and scramble the stream.
void QuicConnection::takeIntoSendBuffer(Stream& stream) {
  while (!stream.writes.empty()) {
    PendingWrite& write = stream.writes.front();
    // Once sending has failed, each waiting write is answered with that failure, including one
    // already partly buffered.
    if (stream.writeFailure) {
      postOperation(write.reply, stream.writeFailure);
      stream.writes.pop_front();
      continue;
    }
    const uint64_t heldNow = stream.bufferedEnd - stream.acknowledgedOffset;
    // Only an untouched write may be moved whole: the front of a partly taken one is already in
    // unacknowledged and would be sent twice.
    if (write.taken == 0 && heldNow + write.bytes.size() <= limits::kStreamSendBuffer) {
      // All of it fits: the write's own copy becomes the buffered one.
      const std::size_t size = write.bytes.size();
      stream.unacknowledged.push_back(Chunk{stream.bufferedEnd, std::move(write.bytes)});
      stream.bufferedEnd += size;
      postOperation(write.reply, std::nullopt);
      stream.writes.pop_front();
      continue;
    }
    // A write that does not fit is copied piece by piece. With 10 bytes of room and 25 to write
    // (kReadChunk being no smaller), 10 are copied, taken becomes 10, and the next pass finds the
    // buffer full and returns. The write stays at the front, unanswered, and resumes at byte 10
    // after an acknowledgement.
    while (write.taken < write.bytes.size()) {
      const uint64_t held = stream.bufferedEnd - stream.acknowledgedOffset;
      if (held >= limits::kStreamSendBuffer) return;
      // The check above keeps this subtraction from wrapping around.
      const std::size_t room = limits::kStreamSendBuffer - static_cast<std::size_t>(held);
      const std::size_t size = std::min({room, write.bytes.size() - write.taken, limits::kReadChunk});
      const auto from = write.bytes.begin() + static_cast<std::ptrdiff_t>(write.taken);
      std::vector<uint8_t> bytes(from, from + static_cast<std::ptrdiff_t>(size));
      stream.unacknowledged.push_back(Chunk{stream.bufferedEnd, std::move(bytes)});
      stream.bufferedEnd += size;
      write.taken += size;
    }
    postOperation(write.reply, std::nullopt);
    stream.writes.pop_front();
  }
}

// Each credit pays for one chunk, so a slow reader holds back the peer through the flow control
// window. The end of the stream costs no credit, but is posted only after the last received byte.
void QuicConnection::deliver(Stream& stream) {
  if (!stream.readSink || stream.readEnded) return;
  while (stream.credits > 0 && stream.receivedBytes > 0) {
    // Arrivals are kept in chunks of at most a read's size, all full but the last.
    const std::vector<uint8_t> chunk = std::move(stream.received.front());
    stream.received.pop_front();
    stream.receivedBytes -= chunk.size();
    stream.consumedOffset += chunk.size();
    --stream.credits;
    // The window opens only as far as the reader has taken.
    if (conn_) {
      // The connection's window is extended even when ngtcp2 has closed the stream: these bytes
      // were counted against it, and without the extension the other streams would have less and
      // less to share.
      if (!stream.ngtcp2Closed) ngtcp2_conn_extend_max_stream_offset(conn_, stream.id, chunk.size());
      ngtcp2_conn_extend_max_offset(conn_, chunk.size());
    }
    ReplyWriter item = successItem();
    item.bytes(chunk);
    if (!host_.post(*stream.readSink, item)) {
      // The reader went away: stop the peer instead of buffering for nobody.
      stream.readEnded = true;
      if (conn_ && !stream.ngtcp2Closed) ngtcp2_conn_shutdown_stream_read(conn_, stream.id, 0);
      return;
    }
  }
  // Bytes still wait for a credit here, so announcing the end now would cut them off.
  if (stream.receivedBytes > 0) return;
  // A finish from the peer takes precedence over a read failure. readEnded makes the later calls
  // return at the top, so the sink hears only one ending.
  if (stream.finReceived) {
    stream.readEnded = true;
    host_.post(*stream.readSink, ReplyWriter(ReplyAction::closeStream));
  } else if (stream.readFailure) {
    stream.readEnded = true;
    host_.post(*stream.readSink, streamError(*stream.readFailure));
  }
}

void QuicConnection::sweepStreams() {
  for (auto it = streams_.begin(); it != streams_.end();) {
    const Stream& stream = it->second;
    // An id still in incoming_ keeps its entry, because answerWaiters may yet build a handle for
    // it.
    const bool waiting = std::find(incoming_.begin(), incoming_.end(), it->first) != incoming_.end();
    if (stream.ngtcp2Closed && stream.handleReleased && !waiting) {
      // erase already returns the next entry, so only the other branch advances.
      it = streams_.erase(it);
    } else {
      ++it;
    }
  }
}

// The reply has two slots, the stream handle and then the failure. An opened stream fills the
// first, a failure the second, and the unused one is written as absent so the reader's positions
// stay the same.
void QuicConnection::postStreamResult(int64_t reply, std::optional<int64_t> stream,
                                      const std::optional<Failure>& failure) {
  ReplyWriter result = successItem();
  if (stream) {
    auto handle = std::make_shared<BiStream>(shared_from_this(), *stream);
    const int32_t estimate = handle->sizeEstimate();
    const uint64_t address = host_.adoptHandle(handle);
    result.present().handle(address, estimate);
    result.absent();
    // Nobody received the address, so nobody would ever release it; the reference is given back
    // here.
    if (!host_.post(reply, result)) host_.dropHandle(HandleType::biStream, address);
    return;
  }
  result.absent();
  if (failure) {
    writeFailure(result, *failure);
  } else {
    result.absent();
  }
  host_.post(reply, result);
}

// A failed operation still travels as a success message with its failure slot filled. That keeps
// an expected failure apart from the panic reply a broken call gets.
void QuicConnection::postOperation(int64_t reply, const std::optional<Failure>& failure) {
  ReplyWriter result = successItem();
  if (failure) {
    writeFailure(result, *failure);
  } else {
    result.absent();
  }
  host_.post(reply, result);
}

// Serves the waiting calls first come, first served: accepts as long as the peer's streams last,
// then opens as long as the peer's stream limit allows.
void QuicConnection::answerWaiters() {
  while (!acceptWaiters_.empty() && !incoming_.empty()) {
    const int64_t id = incoming_.front();
    incoming_.pop_front();
    postStreamResult(acceptWaiters_.front(), id, std::nullopt);
    acceptWaiters_.pop_front();
  }
  while (!openWaiters_.empty() && conn_) {
    int64_t id = -1;
    const int opened = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr);
    // The waiter has not been popped yet, so it keeps its place and is tried again on the next
    // call.
    if (opened == NGTCP2_ERR_STREAM_ID_BLOCKED) return;
    const int64_t reply = openWaiters_.front();
    openWaiters_.pop_front();
    if (opened != 0) {
      const std::string why = std::string("cannot open a stream: ") + ngtcp2_strerror(opened);
      postStreamResult(reply, std::nullopt, Failure{ErrorKind::transportClosed, why});
      continue;
    }
    // The entry must exist before the handle is posted, since calls on the handle, and its release
    // if the post fails, look the stream up by this id.
    Stream& stream = streams_[id];
    stream.id = id;
    postStreamResult(reply, id, std::nullopt);
  }
}

// A new sink first hears the current state, so one that subscribes late does not miss it. After
// the end it gets the final state and the ending at once and is not kept.
void QuicConnection::connectionEvents(int64_t sink) {
  if (ended_) {
    ReplyWriter item = successItem();
    item.i32(static_cast<int32_t>(endFailure_ ? PathState::failed : PathState::closed));
    host_.post(sink, item);
    host_.post(sink, endFailure_ ? streamError(*endFailure_) : ReplyWriter(ReplyAction::closeStream));
    return;
  }
  ReplyWriter item = successItem();
  item.i32(static_cast<int32_t>(handshakeDone_ ? PathState::directReady : PathState::starting));
  if (host_.post(sink, item)) eventSinks_.push_back(sink);
}

// Without a failure no reply is posted here; answerWaiters owes it.
void QuicConnection::openBi(int64_t reply) {
  if (const std::optional<Failure> failure = usable()) {
    postStreamResult(reply, std::nullopt, failure);
    return;
  }
  // Past the peer's stream limit the call waits for a stream to close.
  openWaiters_.push_back(reply);
}

void QuicConnection::acceptBi(int64_t reply) {
  if (const std::optional<Failure> failure = usable()) {
    postStreamResult(reply, std::nullopt, failure);
    return;
  }
  acceptWaiters_.push_back(reply);
}

// Success only queues the write; its reply comes from takeIntoSendBuffer. The checks depend on
// their order: once the missing stream has set failure, the later ones no longer dereference the
// pointer.
void QuicConnection::write(int64_t id, std::span<const uint8_t> bytes, int64_t reply) {
  Stream* stream = findStream(id);
  std::optional<Failure> failure = usable();
  if (!failure && !stream) failure = Failure{ErrorKind::transportClosed, "the stream is closed"};
  if (!failure && stream->finRequested) failure = Failure{ErrorKind::transportClosed, "the stream was finished"};
  if (!failure && stream->writeFailure) failure = stream->writeFailure;
  if (!failure && stream->writes.size() >= limits::kMaxWaitingWritesPerStream) {
    failure = Failure{ErrorKind::unknown, "the stream's writes are full: " +
                                              std::to_string(limits::kMaxWaitingWritesPerStream) +
                                              " wait for its send buffer"};
  }
  if (failure) {
    postOperation(reply, failure);
    return;
  }
  // The bytes are copied because the span points into the caller's memory, while the write may
  // wait long after this call.
  stream->writes.push_back(PendingWrite{std::vector<uint8_t>(bytes.begin(), bytes.end()), 0, reply});
}

// usable() is deliberately not asked, so bytes that arrived before the connection ended can still
// be read.
void QuicConnection::readBytes(int64_t id, int64_t sink) {
  Stream* stream = findStream(id);
  if (!stream) {
    host_.post(sink, streamError(ended_ && endFailure_ ? *endFailure_
                                                       : Failure{ErrorKind::transportClosed, "the stream is closed"}));
    return;
  }
  if (stream->readSink) {
    host_.post(sink, streamError(Failure{ErrorKind::unknown, "the stream already has a reader"}));
    return;
  }
  stream->readSink = sink;
  // The first credit comes with the subscription and replaces any granted earlier; each further
  // chunk needs a grantRead.
  stream->credits = 1;
  deliver(*stream);
}

std::optional<Failure> QuicConnection::grantRead(int64_t id) {
  Stream* stream = findStream(id);
  if (!stream) return Failure{ErrorKind::transportClosed, "the stream is closed"};
  // Credits add up: three grants with one chunk waiting deliver it and leave two for later
  // arrivals.
  ++stream->credits;
  // Directly: after the connection ended, settle() no longer hands over what
  // had already arrived.
  deliver(*stream);
  return std::nullopt;
}

// Only marks the stream. Writes already waiting remain queued, while write() refuses new ones from
// here on.
std::optional<Failure> QuicConnection::finish(int64_t id) {
  if (const std::optional<Failure> failure = usable()) return failure;
  Stream* stream = findStream(id);
  if (!stream) return Failure{ErrorKind::transportClosed, "the stream is closed"};
  if (stream->writeFailure) return stream->writeFailure;
  stream->finRequested = true;
  return std::nullopt;
}

// The gentle ending: waiting writes stay queued and only reading stops. An unknown stream counts
// as closed, so repeating the call does no harm.
std::optional<Failure> QuicConnection::closeStream(int64_t id) {
  Stream* stream = findStream(id);
  if (!stream) return std::nullopt;
  stream->finRequested = true;
  // After the peer's finish there is nothing left to ask it to stop.
  if (!stream->readEnded && !stream->finReceived && conn_ && !stream->ngtcp2Closed) {
    ngtcp2_conn_shutdown_stream_read(conn_, id, 0);
  }
  if (stream->readSink && !stream->readEnded) {
    stream->readEnded = true;
    host_.post(*stream->readSink, ReplyWriter(ReplyAction::closeStream));
  }
  return std::nullopt;
}

std::optional<Failure> QuicConnection::destroyStream(int64_t id) {
  Stream* stream = findStream(id);
  if (!stream) return std::nullopt;
  // Ends both directions at once: a reset for our side and a request to stop for the peer's.
  if (conn_ && !stream->ngtcp2Closed) ngtcp2_conn_shutdown_stream(conn_, id, kStreamAbandoned);
  const Failure aborted{ErrorKind::cancelled, "the stream was destroyed"};
  if (!stream->writeFailure) stream->writeFailure = aborted;
  // Each waiting write is still owed its reply, so they are answered before the queue is cleared.
  for (const PendingWrite& write : stream->writes) postOperation(write.reply, aborted);
  stream->writes.clear();
  stream->received.clear();
  stream->receivedBytes = 0;
  if (stream->readSink && !stream->readEnded) {
    stream->readEnded = true;
    host_.post(*stream->readSink, ReplyWriter(ReplyAction::closeStream));
  }
  stream->readEnded = true;
  return std::nullopt;
}

void QuicConnection::releaseStream(int64_t id) {
  Stream* stream = findStream(id);
  if (!stream) return;
  stream->handleReleased = true;
  if (conn_ && !stream->ngtcp2Closed) {
    // A finished stream may still send what it has buffered, so only its reading is stopped; an
    // unfinished one is abandoned in both directions.
    if (!stream->finRequested) {
      ngtcp2_conn_shutdown_stream(conn_, id, kStreamAbandoned);
    } else if (!stream->finReceived) {
      ngtcp2_conn_shutdown_stream_read(conn_, id, kStreamAbandoned);
    }
  }
  stream->readEnded = true;
}

// ---- datagrams ----

void QuicConnection::readDatagrams(int64_t sink) {
  // Held datagrams go out before the sink is registered, so newer ones cannot overtake them. After
  // the first failed post no more are offered.
  bool listening = true;
  for (const std::vector<uint8_t>& datagram : heldDatagrams_) {
    ReplyWriter item = successItem();
    item.bytes(datagram);
    listening = listening && host_.post(sink, item);
  }
  heldDatagrams_.clear();
  heldDatagramBytes_ = 0;
  if (ended_) {
    host_.post(sink, ReplyWriter(ReplyAction::closeStream));
    return;
  }
  if (listening) datagramSinks_.push_back(sink);
}

// Both the count and the bytes are bounded. A datagram that alone exceeds the byte limit removes
// itself too, and the loop then ends on an empty queue.
void QuicConnection::holdDatagram(const uint8_t* data, std::size_t size) {
  heldDatagrams_.emplace_back(data, data + size);
  heldDatagramBytes_ += size;
  // The newest matter most, as with the send queue.
  while (heldDatagrams_.size() > limits::kHeldDatagrams || heldDatagramBytes_ > limits::kHeldDatagramBytes) {
    heldDatagramBytes_ -= heldDatagrams_.front().size();
    heldDatagrams_.pop_front();
  }
}

// Zero means no datagram can be sent now. With a path of 1200 bytes and an overhead of 44 (20 of
// it the connection id), 1156 remain; a peer limit of 65535 allows 65532, so the answer is 1156.
std::size_t QuicConnection::maxDatagramPayload() const {
  if (ended_ || !conn_ || !handshakeDone_) return 0;
  const ngtcp2_transport_params* remote = ngtcp2_conn_get_remote_transport_params(conn_);
  // The peer's limit includes the frame's type and length, 3 bytes here, so this test also keeps
  // the subtraction below from wrapping.
  if (!remote || remote->max_datagram_frame_size <= 3) return 0;
  const std::size_t path = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
  const std::size_t byPath = path > kDatagramOverhead ? path - kDatagramOverhead : 0;
  return std::min<std::size_t>(byPath, remote->max_datagram_frame_size - 3);
}

ReplyWriter QuicConnection::datagramStatus() const {
  ReplyWriter reply = successItem();
  reply.u32(static_cast<uint32_t>(maxDatagramPayload()))
      .u32(static_cast<uint32_t>(queuedDatagramBytes_))
      .u64(droppedDatagrams_);
  if (const std::optional<Failure> failure = usable()) {
    writeFailure(reply, *failure);
  } else {
    reply.absent();
  }
  return reply;
}

// Answers at once with the same slots as datagramStatus. Only a datagram refused for its size or a
// full queue counts as dropped, not one sent on an unusable connection.
ReplyWriter QuicConnection::sendDatagram(std::span<const uint8_t> payload) {
  std::optional<Failure> failure = usable();
  const std::size_t largest = maxDatagramPayload();
  if (!failure && payload.size() > largest) {
    ++droppedDatagrams_;
    failure = Failure{ErrorKind::unknown, "the datagram of " + std::to_string(payload.size()) +
                                              " bytes is larger than the path takes (" + std::to_string(largest) +
                                              ")"};
  } else if (!failure && queuedDatagramBytes_ + payload.size() > limits::kDatagramQueueBytes) {
    ++droppedDatagrams_;
    failure = Failure{ErrorKind::unknown, "the datagram queue is full"};
  }
  if (!failure) {
    datagrams_.emplace_back(payload.begin(), payload.end());
    queuedDatagramBytes_ += payload.size();
    flush(monotonicNow());
  }
  ReplyWriter reply = successItem();
  // The queued bytes are read after flush, so they show what is still waiting; the size limit is
  // the one the payload was checked against.
  reply.u32(static_cast<uint32_t>(largest)).u32(static_cast<uint32_t>(queuedDatagramBytes_)).u64(droppedDatagrams_);
  if (failure) {
    writeFailure(reply, *failure);
  } else {
    reply.absent();
  }
  return reply;
}

}  // namespace vessa::transport
