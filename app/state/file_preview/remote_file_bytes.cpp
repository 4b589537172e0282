/*
 * Loads the bytes of one host file at a time and reports each stage through a change callback.
 * Showing a file takes a cache lease and uses bytes another view holds; otherwise a spawned load
 * probes the size, tries the cache by size and time, may stop to ask for confirmation, then reads
 * and stores the bytes. After a confirmation stop, starting again with approval runs the whole
 * load anew past that check. The model and its loads share one core, whose generation number tells
 * a load that a newer one, another file or the model's end has overtaken it.
 */
#include "state/file_preview/remote_file_bytes.h"

#include <utility>

#include "core/async/async.h"
#include "domain/files/file_transfer_errors.h"
#include "state/file_preview/editor_file_gateway.h"
#include "state/file_preview/remote_content_cache.h"

namespace vessa {

// Held by shared pointer, so a load suspended in an await still has valid state after the model is
// gone.
struct RemoteFileBytesModel::Core {
  std::shared_ptr<EditorFileGateway> gateway;
  std::shared_ptr<RemoteContentCache> cache;
  std::int64_t confirmAboveBytes = 0;
  std::function<void()> onChange;
  std::string hostId;
  std::string path;
  std::uint64_t generation = 0;
  bool disposed = false;
  std::unique_ptr<RemoteContentLease> lease;
  RemoteFileBytesState state;

  bool alive(std::uint64_t load) const { return !disposed && generation == load; }
  void publish() {
    if (onChange && !disposed) onChange();
  }
};

namespace {

bool isCancel(const std::exception_ptr& error) {
  const auto* transfer = errorAs<FileTransferException>(error);
  return transfer && transfer->transferKind() == FileTransferErrorKind::cancelled;
}

// One load; every await is followed by a check that it is still the
// current one, and superseded results change nothing.
Task<void> load(std::shared_ptr<RemoteFileBytesModel::Core> core, bool approved) {
  // Taking a new number also ends any earlier load, which finds itself outdated at its next check.
  const std::uint64_t generation = ++core->generation;
  core->state = RemoteFileBytesState{.stage = RemoteFileBytesStage::probing};
  core->publish();
  // Copied because showing another file rewrites the core's fields while this load is suspended.
  const std::string hostId = core->hostId;
  const std::string path = core->path;
  std::exception_ptr failure;
  try {
    // The time matters only when there are bytes to compare it with; it is
    // asked beside the size, so a reopen waits for one answer, not two.
    std::optional<Future<std::optional<std::int64_t>>> timing;
    if (core->lease->hasIdentifiedBytes()) timing = core->gateway->statMtimeEpoch(hostId, path).start();
    const std::int64_t size = co_await core->gateway->probeSize(hostId, path);
    if (!core->alive(generation)) co_return;
    // An empty file ends here, before the cache and the confirmation, and nothing is stored for
    // it.
    if (size == 0) {
      core->state = RemoteFileBytesState{.stage = RemoteFileBytesStage::empty};
      core->publish();
      co_return;
    }
    std::optional<std::int64_t> mtime;
    if (timing) {
      mtime = co_await std::move(*timing);
      if (!core->alive(generation)) co_return;
      // An unknown time matches nothing, so such a file is read again. Cached bytes are tried
      // before the size limit because they need no transfer to confirm.
      if (auto cached = core->lease->read(RemoteContentIdentity{size, mtime})) {
        core->state = RemoteFileBytesState{
            .stage = RemoteFileBytesStage::ready, .total = size, .received = size, .bytes = std::move(cached)};
        core->publish();
        co_return;
      }
    }
    // A size equal to the limit still loads without asking.
    if (!approved && size > core->confirmAboveBytes) {
      core->state = RemoteFileBytesState{.stage = RemoteFileBytesStage::confirm, .total = size};
      core->publish();
      co_return;
    }
    core->state = RemoteFileBytesState{.stage = RemoteFileBytesStage::loading, .total = size};
    core->publish();
    // The time is taken before the bytes: if a write during the transfer moves it, the stored
    // identity no longer matches and the next reopen reads the file again.
    if (!mtime) {
      mtime = co_await core->gateway->statMtimeEpoch(hostId, path);
      if (!core->alive(generation)) co_return;
    }
    // The callbacks hold the core weakly, so a transfer does not keep it alive through them; a
    // core that is gone counts as cancelled.
    std::weak_ptr<RemoteFileBytesModel::Core> weak = core;
    TransferCancelTest isCancelled = [weak, generation] {
      auto live = weak.lock();
      return !live || !live->alive(generation);
    };
    EditorFileGateway::Progress onProgress = [weak, generation](std::int64_t read) {
      auto live = weak.lock();
      if (!live || !live->alive(generation)) return;
      live->state.received = read;
      live->publish();
    };
    auto bytes = std::make_shared<const Bytes>(co_await core->gateway->readRange(
        hostId, path, size, size, std::move(isCancelled), std::move(onProgress)));
    if (!core->alive(generation)) co_return;
    // The lease is still the one this load began with: the generation is raised before a lease is
    // ever replaced or dropped, and the check above has just passed.
    core->lease->store(bytes, RemoteContentIdentity{size, mtime});
    core->state = RemoteFileBytesState{
        .stage = RemoteFileBytesStage::ready, .total = size, .received = size, .bytes = std::move(bytes)};
    core->publish();
  } catch (...) {
    failure = std::current_exception();
  }
  // An outdated or cancelled load leaves the state untouched, so a newer load's stage is not
  // overwritten by an old error.
  if (!failure || !core->alive(generation) || isCancel(failure)) co_return;
  // Changed in place, so the total and the received count reached so far stay beside the error.
  core->state.stage = RemoteFileBytesStage::failed;
  core->state.error = failure;
  core->publish();
}

}  // namespace

RemoteFileBytesModel::RemoteFileBytesModel(std::shared_ptr<EditorFileGateway> gateway,
                                           std::shared_ptr<RemoteContentCache> cache, std::int64_t confirmAboveBytes,
                                           std::function<void()> onChange)
    : core_(std::make_shared<Core>()) {
  core_->gateway = std::move(gateway);
  core_->cache = std::move(cache);
  core_->confirmAboveBytes = confirmAboveBytes;
  core_->onChange = std::move(onChange);
}

RemoteFileBytesModel::~RemoteFileBytesModel() {
  // Outdates the running load before its lease goes, and the disposed flag silences the callback,
  // whose owner may be going away too.
  ++core_->generation;
  core_->disposed = true;
  core_->lease.reset();
}

void RemoteFileBytesModel::show(std::string hostId, std::string path) {
  // Showing the same file again neither restarts a load nor retries a failed one.
  if (core_->lease && core_->hostId == hostId && core_->path == path) return;
  ++core_->generation;
  core_->lease.reset();
  core_->hostId = std::move(hostId);
  core_->path = std::move(path);
  core_->lease = core_->cache->acquire(core_->hostId, core_->path);
  // Without an identity this yields only bytes that another lease vouches for, which are shown at
  // once with no question to the host.
  if (auto held = core_->lease->read()) {
    const auto size = static_cast<std::int64_t>(held->size());
    core_->state = RemoteFileBytesState{
        .stage = RemoteFileBytesStage::ready, .total = size, .received = size, .bytes = std::move(held)};
    core_->publish();
    return;
  }
  start(false);
}

void RemoteFileBytesModel::start(bool approved) {
  if (!core_->lease) return;
  spawn(load(core_, approved), "remote file bytes");
}

const RemoteFileBytesState& RemoteFileBytesModel::state() const { return core_->state; }

}  // namespace vessa
