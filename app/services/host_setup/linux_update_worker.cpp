#include "services/host_setup/linux_update_worker.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/stopwatch.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/base64.h"
#include "domain/host_setup/linux_update_plan.h"
#include "services/host_setup/linux_update_texts.h"

namespace vessa {

struct LinuxUpdateWorker::Shared {
  EventLoop* loop = nullptr;
  // Set before the thread starts and never replaced; cancelling is thread-safe.
  GObjectPtr<GCancellable> cancellable;
  // The rest is the loop's.
  UniqueFunction<void(LinuxUpdateWorkerMessage)> onMessage;
  bool delivering = true;
  std::thread thread;

  // Joined when its exit message is handled; only a loop torn down before
  // that (the process ending mid-download) leaves it to run out alone.
  ~Shared() {
    if (thread.joinable()) thread.detach();
  }
};

namespace {

using Shared = LinuxUpdateWorker::Shared;

constexpr std::size_t bodyChunkBytes = 256 * 1024;
constexpr std::size_t hashChunkBytes = 1024 * 1024;
// Checksum files are a few lines; anything larger is not one.
constexpr std::size_t checksumFileLimit = 1024 * 1024;
constexpr std::size_t signatureFileLimit = 4096;

// The failure the worker reports, already in the user's words.
struct WorkerFailure {
  std::string message;
};

[[noreturn]] void failWith(const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) throw WorkerFailure{linuxUpdateCancelledText};
  // The user sees one fixed text; the log keeps what went wrong.
  const bool described = error != nullptr && error->message != nullptr;
  logFailure("selfUpdate", "download failed", described ? error->message : "unknown");
  throw WorkerFailure{linuxUpdateNetworkText};
}

void deliver(const std::shared_ptr<Shared>& shared, LinuxUpdateWorkerMessage message) {
  if (std::holds_alternative<LinuxUpdateWorkerExit>(message)) {
    // The thread only unwinds after posting this, so the join is short.
    if (shared->thread.joinable()) shared->thread.join();
    shared->loop->endExternalWork();
    // Taken out first: its captures may own the handle that owns `shared`.
    auto onMessage = std::move(shared->onMessage);
    if (shared->delivering && onMessage) onMessage(std::move(message));
    return;
  }
  if (shared->delivering && shared->onMessage) shared->onMessage(std::move(message));
}

class Poster {
 public:
  explicit Poster(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void operator()(LinuxUpdateWorkerMessage message) const {
    shared_->loop->postFromAnyThread(
        [shared = shared_, message = std::move(message)]() mutable { deliver(shared, std::move(message)); });
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// The worker's own context, current on its thread while it lives, so its
// HTTP session never touches the main loop's.
class ThreadContext {
 public:
  ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_.get()); }
  ~ThreadContext() { g_main_context_pop_thread_default(context_.get()); }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

 private:
  std::unique_ptr<GMainContext, ReleaseWith<g_main_context_unref>> context_;
};

struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int value) : fd(value) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

class Transfer {
 public:
  Transfer(const LinuxUpdateWorkerStart& start, GCancellable* cancellable, const Poster& post)
      : start_(start), cancellable_(cancellable), post_(post) {
    // No redirects are followed and no credentials asked for: every address
    // was checked against the release origin before the worker started.
    session_.reset(soup_session_new_with_options("timeout", 0u, "idle-timeout", 0u, nullptr));
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_AUTH_MANAGER);
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);
    if (!start.caFile.empty()) {
      GErrorPtr error;
      GObjectPtr<GTlsDatabase> database(g_tls_file_database_new(start.caFile.c_str(), outPtr(error)));
      if (!database) throw WorkerFailure{linuxUpdateGenericText};
      soup_session_set_tls_database(session_.get(), database.get());
    }
  }
  ~Transfer() { soup_session_abort(session_.get()); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void run() {
    std::string sums;
    const unsigned sumsStatus = fetchSmall(start_.sumsUrl, checksumFileLimit, sums);
    if (sumsStatus != SOUP_STATUS_OK) {
      throw WorkerFailure{"Could not read the release checksums (HTTP " + std::to_string(sumsStatus) + ")."};
    }
    verifySignature(sums);
    if (!g_utf8_validate(sums.data(), static_cast<gssize>(sums.size()), nullptr)) {
      throw WorkerFailure{linuxUpdateGenericText};
    }
    const auto expected = LinuxChecksums::lookup(sums, lastPathSegment(start_.debUrl));
    if (!expected) throw WorkerFailure{"No Linux " + start_.arch + " package is published for this version yet."};
    download();
    if (*expected != sha256OfTarget()) throw WorkerFailure{"The downloaded package failed its checksum check."};
    post_(LinuxUpdateWorkerReady{});
  }

 private:
  GObjectPtr<SoupMessage> request(const std::string& url) {
    GObjectPtr<SoupMessage> message(soup_message_new("GET", url.c_str()));
    if (!message) throw WorkerFailure{linuxUpdateGenericText};
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    return message;
  }

  GObjectPtr<GInputStream> send(SoupMessage* message) {
    GErrorPtr error;
    GObjectPtr<GInputStream> body(soup_session_send(session_.get(), message, cancellable_, outPtr(error)));
    if (!body) failWith(error.get());
    return body;
  }

  // Reads a whole small body; a larger one than `limit` is not what was asked for.
  unsigned fetchSmall(const std::string& url, std::size_t limit, std::string& into) {
    auto message = request(url);
    auto body = send(message.get());
    const unsigned status = soup_message_get_status(message.get());
    if (status != SOUP_STATUS_OK) return status;
    std::array<char, 16 * 1024> buffer{};
    while (true) {
      GErrorPtr error;
      const gssize got = g_input_stream_read(body.get(), buffer.data(), buffer.size(), cancellable_, outPtr(error));
      if (got < 0) failWith(error.get());
      if (got == 0) break;
      if (into.size() + static_cast<std::size_t>(got) > limit) throw WorkerFailure{linuxUpdateSignatureText};
      into.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return status;
  }

  void verifySignature(const std::string& sums) {
    std::string text;
    if (fetchSmall(start_.signatureUrl, signatureFileLimit, text) != SOUP_STATUS_OK) {
      throw WorkerFailure{linuxUpdateSignatureText};
    }
    const auto signature = base64Decode(trimmedAscii(text));
    if (sodium_init() < 0 || !signature || signature->size() != crypto_sign_BYTES ||
        start_.publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                    reinterpret_cast<const unsigned char*>(sums.data()), sums.size(),
                                    reinterpret_cast<const unsigned char*>(start_.publicKey.data())) != 0) {
      throw WorkerFailure{linuxUpdateSignatureText};
    }
  }

  void download() {
    auto message = request(start_.debUrl);
    auto body = send(message.get());
    const unsigned status = soup_message_get_status(message.get());
    if (status != SOUP_STATUS_OK) {
      throw WorkerFailure{"Could not download the update (HTTP " + std::to_string(status) + ")."};
    }
    SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
    std::int64_t total = 0;
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
      total = soup_message_headers_get_content_length(headers);
    }
    const Stopwatch stopwatch;
    std::chrono::milliseconds lastReportedAt{0};
    double lastPercent = 0;
    post_(LinuxUpdateWorkerProgress{0, total, 0.0});

    std::vector<char> buffer(bodyChunkBytes);
    std::int64_t received = 0;
    while (true) {
      GErrorPtr error;
      const gssize got = g_input_stream_read(body.get(), buffer.data(), buffer.size(), cancellable_, outPtr(error));
      if (got < 0) failWith(error.get());
      if (got == 0) break;
      received += got;
      // More than announced is not the file the listing was made for.
      if (total > 0 && received > total) throw WorkerFailure{linuxUpdateNetworkText};
      writeAll(buffer.data(), static_cast<std::size_t>(got));
      if (total > 0 && received == total) continue;
      const double fraction = total < 1 ? 0.0 : static_cast<double>(received) / static_cast<double>(total);
      const double percent = std::floor(100 * fraction);
      const auto now = stopwatch.elapsed();
      if (shouldEmitLinuxUpdateProgress(lastReportedAt, lastPercent, now, percent)) {
        lastReportedAt = now;
        lastPercent = percent;
        post_(LinuxUpdateWorkerProgress{received, total, fraction});
      }
    }
    if (total > 0 && received != total) throw WorkerFailure{linuxUpdateNetworkText};
    post_(LinuxUpdateWorkerProgress{received, total, 1.0});
    post_(LinuxUpdateWorkerStage{"extracting"});
  }

  void writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t wrote = ::write(start_.targetFd, data, size);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) throw WorkerFailure{linuxUpdateDiskText};
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
    }
  }

  // Read back from the file itself, never from memory: what is checked is
  // what gets installed.
  std::string sha256OfTarget() {
    std::unique_ptr<EVP_MD_CTX, ReleaseWith<EVP_MD_CTX_free>> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
      throw WorkerFailure{linuxUpdateGenericText};
    }
    std::vector<unsigned char> buffer(hashChunkBytes);
    off_t offset = 0;
    while (true) {
      if (g_cancellable_is_cancelled(cancellable_)) throw WorkerFailure{linuxUpdateCancelledText};
      const ssize_t got = ::pread(start_.targetFd, buffer.data(), buffer.size(), offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw WorkerFailure{linuxUpdateDiskText};
      if (got == 0) break;
      offset += got;
      EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
      text += hex[digest[i] >> 4];
      text += hex[digest[i] & 0xf];
    }
    return text;
  }

  static std::string lastPathSegment(const std::string& url) {
    GUriPtr parsed(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!parsed) throw WorkerFailure{linuxUpdateGenericText};
    std::string path = g_uri_get_path(parsed.get());
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  static std::string_view trimmedAscii(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  }

  const LinuxUpdateWorkerStart& start_;
  GCancellable* cancellable_;
  const Poster& post_;
  GObjectPtr<SoupSession> session_;
};

void workerMain(LinuxUpdateWorkerStart start, std::shared_ptr<Shared> shared) {
  const Poster post(shared);
  FileDescriptor target(start.targetFd);
  try {
    ThreadContext context;
    try {
      Transfer transfer(start, shared->cancellable.get(), post);
      transfer.run();
    } catch (const WorkerFailure& failure) {
      post(LinuxUpdateWorkerError{failure.message});
    }
  } catch (...) {
    post(LinuxUpdateWorkerCrash{describeError(std::current_exception()), {}});
  }
  post(LinuxUpdateWorkerExit{});
}

}  // namespace

std::unique_ptr<LinuxUpdateWorker> LinuxUpdateWorker::start(LinuxUpdateWorkerStart start,
                                                            UniqueFunction<void(LinuxUpdateWorkerMessage)> onMessage) {
  EventLoop& loop = EventLoop::current();
  loop.assertLoopThread("LinuxUpdateWorker::start");
  auto shared = std::make_shared<Shared>();
  shared->loop = &loop;
  shared->cancellable.reset(g_cancellable_new());
  shared->onMessage = std::move(onMessage);
  loop.beginExternalWork();
  try {
    shared->thread = std::thread(workerMain, std::move(start), shared);
  } catch (...) {
    loop.endExternalWork();
    if (start.targetFd >= 0) ::close(start.targetFd);
    throw;
  }
  return std::unique_ptr<LinuxUpdateWorker>(new LinuxUpdateWorker(std::move(shared)));
}

LinuxUpdateWorker::~LinuxUpdateWorker() {
  shared_->delivering = false;
  kill();
}

void LinuxUpdateWorker::kill() { g_cancellable_cancel(shared_->cancellable.get()); }

}  // namespace vessa
