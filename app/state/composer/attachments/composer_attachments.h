#pragma once

// The attachments of one composer: files picked and images pasted, each
// uploaded to the host's pasted folder before the prompt carries its path.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"

namespace vessa {

// Kept content of an image; shared, since every transition copies the value.
using AttachmentBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

enum class ComposerAttachmentState { uploading, uploaded, failed };

struct ComposerAttachment {
  std::string id;
  std::string name;
  bool isImage = false;
  std::int64_t size = 0;
  AttachmentBytes bytes;
  ComposerAttachmentState state = ComposerAttachmentState::uploading;
  double progress = 0;
  std::optional<std::string> remotePath;
  std::optional<std::string> error;

  bool isUploaded() const { return state == ComposerAttachmentState::uploaded; }

  // Each keeps id, name, isImage, size and the bytes.
  ComposerAttachment asUploading() const;
  ComposerAttachment asUploaded(std::string path) const;
  ComposerAttachment asFailed(std::string message) const;
  // Clamped to [0, 1]; NaN is 0.
  ComposerAttachment withProgress(double fraction) const;

  // Bytes compare by identity: the list never rewrites kept content in place.
  bool operator==(const ComposerAttachment&) const = default;
};

// An observable list that uploads its attachments one at a time, in the
// order their jobs were queued. Listeners run synchronously after each
// change. Main loop only; owned by the view that shows it.
class ComposerAttachments : public Listenable {
 public:
  using UploadRun = std::function<Task<void>()>;

  ComposerAttachments();
  ~ComposerAttachments() override;

  // Appends an attachment that is uploading at 0; returns its id ("att-N",
  // counting on across clear and resetToPaths).
  std::string add(std::string name, bool isImage, std::int64_t size, AttachmentBytes bytes = nullptr);
  void remove(const std::string& id);
  void clear();

  bool contains(const std::string& id) const;
  std::optional<ComposerAttachment> attachmentForId(const std::string& id) const;
  // A snapshot in list order.
  std::vector<ComposerAttachment> items() const { return items_; }
  bool isEmpty() const { return items_.empty(); }
  bool isNotEmpty() const { return !items_.empty(); }
  // Remote paths of the uploaded attachments, in list order.
  std::vector<std::string> uploadedPaths() const;
  // Some attachment is uploading or failed: a prompt must not go out yet.
  bool hasPending() const;
  AttachmentBytes bytesForPath(const std::string& remotePath) const;

  // These do nothing for an id not in the list.
  void markUploading(const std::string& id);
  void markUploaded(const std::string& id, std::string remotePath);
  void markFailed(const std::string& id, std::string message);
  void setBytes(const std::string& id, AttachmentBytes bytes);
  // Only while uploading; steps under 0.01 are dropped except the final 1.
  void setProgress(const std::string& id, double fraction);

  // Queues `run` behind the jobs already queued; it never runs when the
  // attachment is removed before its turn. What a job throws is logged and
  // the next job runs.
  void enqueueUpload(std::string id, UploadRun run);
  bool isDraining() const { return draining_; }

  // Replaces the list by uploaded attachments of restored host paths, unless
  // it already holds exactly those.
  void resetToPaths(const std::vector<std::string>& paths);

  // Null once the list is gone, for work that outlives a wait.
  WeakRef<ComposerAttachments> weakRef() const { return weak_.weakRef(); }

 private:
  struct UploadJob {
    std::string id;
    UploadRun run;
  };

  std::string nextId();
  // Replaces the attachment with `id` by `change` of it, then notifies.
  void update(const std::string& id, const std::function<ComposerAttachment(const ComposerAttachment&)>& change);
  static Task<void> drain(WeakRef<ComposerAttachments> self);

  std::vector<ComposerAttachment> items_;
  std::deque<UploadJob> uploadJobs_;
  std::int64_t idCounter_ = 0;
  bool draining_ = false;
  WeakRefFactory<ComposerAttachments> weak_{this};
};

}  // namespace vessa
