#pragma once

// The single-writer lease of a document edited from several devices: only
// the device holding it writes the file back to the host. The sync service
// decides who holds it; without the service a device writes on its own.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"

namespace vessa {

class HttpClient;
struct HttpRequest;
struct HttpResponse;

class EditorWriteLease {
 public:
  virtual ~EditorWriteLease() = default;
  // This device writes the document now.
  virtual bool isWriter() const = 0;
  // Another device holds the lease, by an answer under 15 s old.
  virtual bool heldByOther() const = 0;
  // The SHA-256 of the content last committed.
  virtual std::optional<std::string> committed() const = 0;
  // A reader is asked to rebase to the committed content.
  virtual bool rebaseRequested() const = 0;
  // Marks the last answer stale and asks again at once.
  virtual void invalidate() = 0;
  // Completes once the lease is given up.
  virtual Task<void> release() = 0;
  virtual void dispose() = 0;
  // Heard when the writer or rebase flag changed, and after every answer.
  virtual void setOnChange(std::function<void()> onChange) = 0;
  virtual void setOnBeat(std::function<void()> onBeat) = 0;
};

// The lease as the sync service grants it: asked at the document's control
// endpoint every 5 s and after each save. A device that never hears back,
// or a reader that may safely take over after 30 s of silence, writes on
// its own. Main loop only.
class ServiceEditorWriteLease final : public EditorWriteLease {
 public:
  static constexpr Duration kBeatInterval = seconds(5);
  static constexpr Duration kBeatTimeout = seconds(6);
  static constexpr Duration kReleaseTimeout = seconds(3);
  static constexpr Duration kFreshAnswer = seconds(15);
  static constexpr Duration kTakeoverSilence = seconds(30);

  // Without `http` the lease makes its own client and closes it on dispose;
  // a given one stays the caller's.
  ServiceEditorWriteLease(std::string docId, std::string token, std::string_view syncBaseUrl,
                          std::shared_ptr<HttpClient> http = nullptr);
  ~ServiceEditorWriteLease() override;
  ServiceEditorWriteLease(const ServiceEditorWriteLease&) = delete;
  ServiceEditorWriteLease& operator=(const ServiceEditorWriteLease&) = delete;

  // `container` is the SHA-256 of the content this device started from;
  // `seeded` tells the service this device seeded the document, with the
  // load id `seedClient`. Beats at once, then every 5 s.
  void start(std::optional<std::string> container, std::optional<std::string> seedClient, bool seeded);
  // A save wrote the content of SHA-256 `sha`; asks again at once.
  void advance(const std::string& sha);

  bool isWriter() const override;
  bool heldByOther() const override;
  std::optional<std::string> committed() const override { return committed_; }
  bool rebaseRequested() const override { return needsRebase_; }
  void invalidate() override;
  // No more beats; tells the service, at most 3 s, once it has answered.
  // Never fails.
  Task<void> release() override;
  void dispose() override;
  void setOnChange(std::function<void()> onChange) override { onChanged_ = std::move(onChange); }
  void setOnBeat(std::function<void()> onBeat) override { onBeat_ = std::move(onBeat); }

  const std::string& leaseClientId() const { return leaseClientId_; }
  // None without an endpoint: the lease then never asks anyone.
  const std::optional<std::string>& endpoint() const { return endpoint_; }

 private:
  struct SentBeat {
    std::optional<std::string> advanceSha;
    int generation = 0;
  };

  // Asks the service, sharing or queueing behind a beat in flight.
  Future<void> beat();
  HttpRequest beatRequest() const;
  static Task<void> runBeat(WeakRef<ServiceEditorWriteLease> weak, std::shared_ptr<HttpClient> http,
                            HttpRequest request, SentBeat sent, Completer<void> done);
  static Task<void> runFollowUp(WeakRef<ServiceEditorWriteLease> weak, Future<void> ahead);
  static Task<void> postRelease(std::shared_ptr<HttpClient> http, HttpRequest request);
  void onBeatAnswer(const HttpResponse& response, const SentBeat& sent);
  void onBeatFailure();
  // False when the callback destroyed the lease.
  bool notifyChanged();
  void notifyBeat();
  void stopBeatTimer();

  std::string docId_;
  std::string token_;
  std::optional<std::string> endpoint_;
  std::shared_ptr<HttpClient> http_;
  bool ownsHttp_ = false;
  std::string leaseClientId_;
  Timer beatTimer_;
  bool disposed_ = false;
  std::optional<Future<void>> inFlight_;
  std::optional<Future<void>> followUp_;
  int generation_ = 0;
  int beatGeneration_ = -1;
  std::optional<std::string> container_;
  std::optional<std::string> advanceSha_;
  bool seeded_ = false;
  std::optional<std::string> seedClient_;
  bool writerFlag_ = false;
  bool needsRebase_ = false;
  bool heldByOtherFlag_ = false;
  bool answered_ = false;
  // The last answer predates an invalidate or advance.
  bool stale_ = false;
  bool settled_ = false;
  std::optional<std::string> committed_;
  std::optional<MonoTime> lastAnswerAt_;
  std::function<void()> onChanged_;
  std::function<void()> onBeat_;
  WeakRefFactory<ServiceEditorWriteLease> weak_{this};
};

}  // namespace vessa
