/*
 * Turns GIO's callback-style stream calls into futures that coroutines can await. Each call
 * allocates a Pending, takes its future and hands the raw pointer to GIO; the completion callback
 * takes ownership back, completes the outcome with data or with an error from ioError, and frees
 * it. Cancelling goes through the caller's GCancellable and arrives as a CancelledError.
 */
#include "services/host_data/gio_io.h"

#include <gio/gio.h>

#include <optional>

#include "core/async/event_loop.h"
#include "services/host_data/probe_errors.h"

namespace vessa {
namespace {

// One GIO call in flight; owned by its completion callback, which GIO always
// calls, also after a cancel.
template <class T>
struct Pending {
  explicit Pending(bool countsAsWork) : counted(countsAsWork) {
    if (counted) EventLoop::current().beginExternalWork();
  }
  // The loop may already be gone when a late callback frees this, so the count is given back only
  // while one exists.
  ~Pending() {
    if (counted && EventLoop::exists()) EventLoop::current().endExternalWork();
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  Completer<T> outcome;
  bool counted;
  // Owns the data of a write until the callback runs, because GIO only borrows the buffer.
  std::string bytes;
};

std::exception_ptr ioError(const GError* error) {
  const std::string message = error != nullptr && error->message != nullptr ? error->message : "I/O failure";
  // Only GIO's own cancel code becomes CancelledError, so awaiting code can tell an ended request
  // from a broken connection.
  if (error != nullptr && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
    return std::make_exception_ptr(CancelledError(message));
  }
  return std::make_exception_ptr(ProbeIoError(message));
}

}  // namespace

Future<std::string> readChunk(GInputStream* stream, std::size_t limit, GCancellable* cancellable, bool countsAsWork) {
  auto* pending = new Pending<std::string>(countsAsWork);
  auto result = pending->outcome.future();
  g_input_stream_read_bytes_async(
      stream, limit, G_PRIORITY_DEFAULT, cancellable,
      [](GObject* source, GAsyncResult* done, gpointer data) {
        std::unique_ptr<Pending<std::string>> owned(static_cast<Pending<std::string>*>(data));
        GErrorPtr error;
        GBytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), done, outPtr(error)));
        if (bytes == nullptr) {
          owned->outcome.tryCompleteError(ioError(error.get()));
          return;
        }
        gsize size = 0;
        const auto* data_ = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        // g_bytes_get_data returns null for zero bytes; the empty literal takes its place, so the
        // end of the stream yields an empty string.
        owned->outcome.tryComplete(std::string(data_ == nullptr ? "" : data_, size));
      },
      pending);
  return result;
}

Future<void> writeAll(GOutputStream* stream, std::string bytes, GCancellable* cancellable) {
  auto* pending = new Pending<void>(false);
  pending->bytes = std::move(bytes);
  auto result = pending->outcome.future();
  g_output_stream_write_all_async(
      stream, pending->bytes.data(), pending->bytes.size(), G_PRIORITY_DEFAULT, cancellable,
      [](GObject* source, GAsyncResult* done, gpointer data) {
        std::unique_ptr<Pending<void>> owned(static_cast<Pending<void>*>(data));
        GErrorPtr error;
        if (g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), done, nullptr, outPtr(error)) == FALSE) {
          owned->outcome.tryCompleteError(ioError(error.get()));
          return;
        }
        owned->outcome.tryComplete();
      },
      pending);
  return result;
}

}  // namespace vessa
