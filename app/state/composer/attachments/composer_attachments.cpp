/*
 * Keeps a composer's attachments as values, replaces them on each state change and tells listeners
 * afterwards. Uploads are queued as jobs beside the list and tied to it by id alone, so an
 * attachment can vanish while its job waits or runs. One drain coroutine at a time works through
 * the queue, holding the list by weak reference across its waits. The jobs themselves are expected
 * to report back through the mark and progress methods.
 */
#include "state/composer/attachments/composer_attachments.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "core/base/log.h"
#include "domain/chat/pasted_images.h"

namespace vessa {

// Dropping the old path takes the attachment out of uploadedPaths and bytesForPath until it is
// uploaded again.
ComposerAttachment ComposerAttachment::asUploading() const {
  ComposerAttachment next = *this;
  next.state = ComposerAttachmentState::uploading;
  next.progress = 0;
  next.remotePath.reset();
  next.error.reset();
  return next;
}

ComposerAttachment ComposerAttachment::asUploaded(std::string path) const {
  ComposerAttachment next = *this;
  next.state = ComposerAttachmentState::uploaded;
  next.progress = 1;
  next.remotePath = std::move(path);
  next.error.reset();
  return next;
}

// Progress stays where the transfer stopped; asUploading sets it back to 0.
ComposerAttachment ComposerAttachment::asFailed(std::string message) const {
  ComposerAttachment next = *this;
  next.state = ComposerAttachmentState::failed;
  next.error = std::move(message);
  return next;
}

ComposerAttachment ComposerAttachment::withProgress(double fraction) const {
  ComposerAttachment next = *this;
  // std::clamp passes NaN through, because its comparisons are all false, so NaN is caught first.
  next.progress = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  return next;
}

ComposerAttachments::ComposerAttachments() = default;

// A running drain finds the list gone and stops before its next job.
ComposerAttachments::~ComposerAttachments() = default;

// The counter never goes back, so a job still queued for a removed attachment cannot match a later
// one.
std::string ComposerAttachments::nextId() { return "att-" + std::to_string(++idCounter_); }

std::string ComposerAttachments::add(std::string name, bool isImage, std::int64_t size, AttachmentBytes bytes) {
  ComposerAttachment attachment{
      .id = nextId(), .name = std::move(name), .isImage = isImage, .size = size, .bytes = std::move(bytes)};
  // Copied before the move, and returned from the copy because a listener may already have changed
  // the list.
  std::string id = attachment.id;
  items_.push_back(std::move(attachment));
  notifyListeners();
  return id;
}

// A queued job is left in place, and drain skips it when its turn comes. A job already running
// goes on, and its later mark calls find no such id.
void ComposerAttachments::remove(const std::string& id) {
  if (std::erase_if(items_, [&](const ComposerAttachment& item) { return item.id == id; }) > 0) notifyListeners();
}

void ComposerAttachments::clear() {
  if (items_.empty()) return;
  items_.clear();
  notifyListeners();
}

bool ComposerAttachments::contains(const std::string& id) const {
  return std::ranges::any_of(items_, [&](const ComposerAttachment& item) { return item.id == id; });
}

std::optional<ComposerAttachment> ComposerAttachments::attachmentForId(const std::string& id) const {
  const auto found = std::ranges::find(items_, id, &ComposerAttachment::id);
  if (found == items_.end()) return std::nullopt;
  return *found;
}

std::vector<std::string> ComposerAttachments::uploadedPaths() const {
  std::vector<std::string> paths;
  for (const auto& item : items_) {
    if (item.isUploaded() && item.remotePath) paths.push_back(*item.remotePath);
  }
  return paths;
}

bool ComposerAttachments::hasPending() const {
  return std::ranges::any_of(items_, [](const ComposerAttachment& item) { return !item.isUploaded(); });
}

AttachmentBytes ComposerAttachments::bytesForPath(const std::string& remotePath) const {
  for (const auto& item : items_) {
    // An attachment without a path never matches. The first match decides, even if it has no
    // bytes.
    if (item.remotePath == remotePath) return item.bytes;
  }
  return nullptr;
}

void ComposerAttachments::update(const std::string& id,
                                 const std::function<ComposerAttachment(const ComposerAttachment&)>& change) {
  // The iterator must not be used after notifying, since a listener may change the list. Listeners
  // are told even when the change yields an equal value.
  const auto found = std::ranges::find(items_, id, &ComposerAttachment::id);
  if (found == items_.end()) return;
  *found = change(*found);
  notifyListeners();
}

void ComposerAttachments::markUploading(const std::string& id) {
  update(id, [](const ComposerAttachment& item) { return item.asUploading(); });
}

void ComposerAttachments::markUploaded(const std::string& id, std::string remotePath) {
  // Moving out of the captured path is fine because update calls the function at most once, before
  // it returns.
  update(id, [&](const ComposerAttachment& item) { return item.asUploaded(std::move(remotePath)); });
}

void ComposerAttachments::markFailed(const std::string& id, std::string message) {
  update(id, [&](const ComposerAttachment& item) { return item.asFailed(std::move(message)); });
}

void ComposerAttachments::setBytes(const std::string& id, AttachmentBytes bytes) {
  update(id, [&](const ComposerAttachment& item) {
    ComposerAttachment next = item;
    next.bytes = std::move(bytes);
    return next;
  });
}

void ComposerAttachments::setProgress(const std::string& id, double fraction) {
  const auto found = std::ranges::find(items_, id, &ComposerAttachment::id);
  // A report that arrives after the upload was marked done or failed is dropped here, so it cannot
  // alter the finished state.
  if (found == items_.end() || found->state != ComposerAttachmentState::uploading) return;
  // The step is measured from the last stored value, so small ones add up: from 0.500, a report of
  // 0.505 is dropped, but 0.512 after it is stored.
  ComposerAttachment next = found->withProgress(fraction);
  // A transfer reports often; about a hundred rebuilds are enough, but the
  // end is always shown.
  if (std::abs(next.progress - found->progress) < 0.01 && next.progress != 1.0) return;
  *found = std::move(next);
  notifyListeners();
}

void ComposerAttachments::enqueueUpload(std::string id, UploadRun run) {
  uploadJobs_.push_back({std::move(id), std::move(run)});
  // A running drain picks up the new job by itself; a second one would upload two attachments at
  // once.
  if (draining_) return;
  // Raised before spawning: were it set afterwards, a drain that finished inside spawn would leave
  // it true and no later job would start.
  draining_ = true;
  spawn(drain(weak_.weakRef()), "composer attachment uploads");
}

// Static and given a weak reference by value, so the coroutine never relies on a this that may be
// destroyed during a wait. The loop tests self again after each job.
Task<void> ComposerAttachments::drain(WeakRef<ComposerAttachments> self) {
  while (self && !self->uploadJobs_.empty()) {
    // Moved into the coroutine's own frame before the wait, so the callable and its captures
    // outlive changes to the queue and even the list itself.
    UploadJob job = std::move(self->uploadJobs_.front());
    self->uploadJobs_.pop_front();
    if (!self->contains(job.id)) continue;
    try {
      co_await job.run();
    } catch (...) {
      // One broken upload must not hold back the attachments behind it.
      logFailure("composer", "attachment upload job", std::current_exception());
    }
  }
  // No wait lies between finding the queue empty and this line, so no job can be queued unnoticed
  // in between.
  if (self) self->draining_ = false;
}

void ComposerAttachments::resetToPaths(const std::vector<std::string>& paths) {
  // Both tests are needed: with one uploaded and one uploading attachment, uploadedPaths can equal
  // a single given path while the sizes are 2 and 1. Leaving early keeps the ids and the kept
  // bytes.
  if (uploadedPaths() == paths && items_.size() == paths.size()) return;
  // Jobs still queued for the old ids are skipped by drain, as the new items get fresh ids.
  items_.clear();
  for (const auto& path : paths) {
    const auto slash = path.rfind('/');
    items_.push_back({.id = nextId(),
                      .name = slash == std::string::npos ? path : path.substr(slash + 1),
                      .isImage = !pastedImagePathsIn(path).empty(),
                      .state = ComposerAttachmentState::uploaded,
                      .progress = 1,
                      .remotePath = path});
  }
  notifyListeners();
}

}  // namespace vessa
