// The collaborative-document library's C interface: one shared text per
// document, kept in the Yjs update, state-vector and relative-position
// encodings so that any Yjs replica can join in.
//
// Calls are made by function id with one argument buffer, laid out as the
// document binding writes it (little-endian numbers; a document handle is a
// u64, a byte list or a text a u32 length and its bytes).
//
// Every reply is one buffer owned by the library, released with
// vessa_crdt_free_reply:
//   byte 0      VESSA_CRDT_OK or VESSA_CRDT_ERROR
//   bytes 1...  on success the operation's value in the binding's encoding;
//               on error the message as a byte-list reply (i32 length, UTF-8).
// The reply's total length is written to *reply_length.
//
// Behaviour the binding leaves open:
// - the undo history groups a tracked origin's edits into one step until
//   stopCapturing (id 17) closes it; no timer closes a step;
// - relativePositionFromUtf16Index's association flag: false (the binding's
//   only value) gives Yjs association 0, true gives -1 (stick to the left);
// - an index or range past the end of the text is refused with an error.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VESSA_CRDT_OK 0
#define VESSA_CRDT_ERROR 1

// Stream messages (those posted to a localUpdates sink) start with one of
// these tags: an item is followed by a byte-list reply, an error by the
// message, and the end (the document is gone) by nothing.
#define VESSA_CRDT_STREAM_ITEM 0
#define VESSA_CRDT_STREAM_ERROR 1
#define VESSA_CRDT_STREAM_END 2

// Test-only function id: (doc; client id u64). Fixes the client id new edits
// are made under, so that a test can compare bytes with another replica.
#define VESSA_CRDT_SET_CLIENT_ID 100

// Receives the asynchronous replies and the stream items. port is the
// NUL-terminated port name given to the call; message is laid out as a reply
// (for a call) or a stream message (for a localUpdates sink), and is valid
// only during the call. It is called on the thread whose call produced the
// message, after the library has let go of its own lock, so it may call the
// library again.
typedef void (*vessa_crdt_post_fn)(void* context, const char* port, const uint8_t* message, size_t length);

__attribute__((visibility("default"))) void vessa_crdt_set_post(vessa_crdt_post_fn post, void* context);

// The synchronous operations.
__attribute__((visibility("default"))) uint8_t* vessa_crdt_call(int32_t function_id, const uint8_t* arguments,
                                                                size_t length, size_t* reply_length);

// The asynchronous operations (initApp, localUpdates): the reply is posted to
// reply_port. For localUpdates the sink's port name is the last argument, as
// the binding writes it; items are posted there for each transaction made
// through this document's own operations.
__attribute__((visibility("default"))) void vessa_crdt_call_async(int32_t function_id, const char* reply_port,
                                                                  const uint8_t* arguments, size_t length);

__attribute__((visibility("default"))) void vessa_crdt_free_reply(uint8_t* reply);

// Reference counting of a document handle (createDoc's reply holds one).
// The last decrement destroys the document and ends its streams.
__attribute__((visibility("default"))) void vessa_crdt_doc_increment_ref(uint64_t handle);
__attribute__((visibility("default"))) void vessa_crdt_doc_decrement_ref(uint64_t handle);

#ifdef __cplusplus
}
#endif
