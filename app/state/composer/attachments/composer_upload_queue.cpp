/*
 * Adds attachments to a list and queues a job for each that reads, optionally shrinks and uploads
 * its bytes, then records the outcome in the list. Picked files are read inside their job and then
 * join the path that pasted images take directly, uploadAttachment. Jobs share one immutable
 * Context and may outlive both the queue object and the list. They therefore reach the list
 * through a weak reference and check it again after each wait before writing a result.
 */
#include "state/composer/attachments/composer_upload_queue.h"

#include <exception>
#include <memory>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/base/log.h"
#include "domain/chat/pasted_images.h"
#include "state/agent_control/image_upload.h"
#include "state/files/image_downscale.h"

namespace vessa {

struct ComposerUploadQueue::Context {
  // Used by the queue's own methods while the caller still has the list; jobs go through list()
  // instead, because this pointer is not cleared when the list goes away.
  ComposerAttachments* attachments;
  WeakRef<ComposerAttachments> liveList;
  AttachmentUpload upload;
  AttachmentUploadMessages messages;
  std::function<bool()> alive;
  Uploaded onUploaded;

  // None once the list is gone; read again after every wait.
  ComposerAttachments* list() const { return liveList.get(); }
  // An empty alive function sets no extra condition: the owner then counts as alive as long as the
  // list exists.
  bool ownerAlive() const { return list() != nullptr && (!alive || alive()); }
  // False both when the list is gone and when the attachment was removed, so one test covers
  // either reason to drop a result.
  bool holds(const std::string& id) const {
    auto* current = list();
    return current != nullptr && current->contains(id);
  }
};

namespace {

using Context = std::shared_ptr<const ComposerUploadQueue::Context>;

struct UploadStep {
  AttachmentBytes bytes;
  std::string extension;
  std::string id;
  std::string prefix;
  bool optimizeImage = false;
};

// Parameters are taken by value so that they live in the coroutine frame across the waits.
Task<void> uploadAttachment(Context context, UploadStep step) {
  try {
    // Works on a copy because the kept bytes are shared and const: the list may still show them,
    // and sendOriginal may send them again.
    std::vector<std::uint8_t> sent = *step.bytes;
    if (step.optimizeImage) sent = co_await downscaleImageForUpload(std::move(sent), step.extension);
    AttachmentUploadRequest request{
        .bytes = std::move(sent),
        .ext = normalizeAttachmentExt(step.extension),
        .namePrefix = step.prefix,
        .onProgress =
            [context, id = step.id](std::size_t done, std::size_t total) {
              auto* list = context->list();
              // A total of 0 is skipped to avoid dividing by zero. 512 of 2048 bytes is recorded
              // as 0.25.
              if (list != nullptr && total > 0) list->setProgress(id, static_cast<double>(done) / total);
            },
        .isCancelled = [context, id = step.id] { return !context->holds(id); }};
    const std::optional<std::string> remotePath = co_await context->upload(std::move(request));
    // The attachment may have been removed during the transfer; its result is then dropped without
    // a failure mark or a callback.
    if (!context->holds(step.id)) co_return;
    if (!remotePath) {
      context->list()->markFailed(step.id, context->messages.hostNotConnected);
      co_return;
    }
    context->list()->markUploaded(step.id, *remotePath);
    // Runs after markUploaded, so the callback finds the path already recorded in the list.
    if (context->onUploaded) context->onUploaded(step.id, *remotePath);
  } catch (...) {
    // The tile shows the failure; the error itself names no user text.
    if (context->holds(step.id)) {
      logFailure("composer", "attachment upload", std::current_exception());
      context->list()->markFailed(step.id, context->messages.uploadFailed);
    }
  }
}

Task<void> uploadPickedFile(Context context, std::string id, PickedFile file, bool isImage) {
  // The job may have waited behind others, so the owner is checked before the file is read at all.
  if (!context->ownerAlive()) co_return;
  std::vector<std::uint8_t> content;
  bool readFailed = false;
  try {
    content = co_await file.openRead();
  } catch (...) {
    logFailure("composer", "reading a picked file", std::current_exception());
    // The failure is carried out in a flag so that the owner check below comes before the list is
    // touched, whether or not the read worked.
    readFailed = true;
  }
  if (!context->ownerAlive()) co_return;
  // An empty file is treated like a failed read and is not sent.
  if (readFailed || content.empty()) {
    context->list()->markFailed(id, context->messages.uploadFailed);
    co_return;
  }
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(content));
  // Keeping the bytes in the list is what lets sendOriginal work later for a picked image. Other
  // files keep none, and their content lives only as long as the job.
  if (isImage) context->list()->setBytes(id, bytes);
  UploadStep step{.bytes = std::move(bytes),
                  .extension = attachmentExtensionOf(file.name),
                  .id = std::move(id),
                  .prefix = isImage ? "img" : "file",
                  .optimizeImage = isImage};
  co_await uploadAttachment(context, std::move(step));
}

}  // namespace

ComposerUploadQueue::ComposerUploadQueue(ComposerAttachments& attachments, AttachmentUpload upload,
                                         AttachmentUploadMessages messages, std::function<bool()> alive,
                                         Uploaded onUploaded)
    : context_(std::make_shared<const Context>(Context{.attachments = &attachments,
                                                       .liveList = attachments.weakRef(),
                                                       .upload = std::move(upload),
                                                       .messages = std::move(messages),
                                                       .alive = std::move(alive),
                                                       .onUploaded = std::move(onUploaded)})) {}

std::vector<std::string> ComposerUploadQueue::enqueueFiles(std::vector<PickedFile> files) {
  ComposerAttachments& list = *context_->attachments;
  std::vector<std::string> ids;
  std::vector<bool> images;
  for (const auto& file : files) {
    images.push_back(isImageExtension(attachmentExtensionOf(file.name)));
    ids.push_back(list.add(file.name, images.back(), file.size));
  }
  // ids, images and files run in parallel: index i means the same file in all three.
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A bool of its own: images[i] is a proxy into this function's vector.
    list.enqueueUpload(ids[i], [context = context_, id = ids[i], file = files[i], isImage = bool(images[i])] {
      return uploadPickedFile(context, id, file, isImage);
    });
  }
  return ids;
}

std::string ComposerUploadQueue::enqueueBytes(AttachmentBytes bytes, std::string extension, std::string name) {
  ComposerAttachments& list = *context_->attachments;
  const auto size = static_cast<std::int64_t>(bytes ? bytes->size() : 0);
  // The list and the job share one buffer; only the pointer is copied.
  std::string id = list.add(std::move(name), true, size, bytes);
  list.enqueueUpload(id, [context = context_, step = UploadStep{.bytes = std::move(bytes),
                                                                .extension = std::move(extension),
                                                                .id = id,
                                                                .prefix = "img",
                                                                .optimizeImage = true}] {
    return uploadAttachment(context, step);
  });
  return id;
}

void ComposerUploadQueue::sendOriginal(const std::string& id) {
  ComposerAttachments& list = *context_->attachments;
  const auto attachment = list.attachmentForId(id);
  if (!attachment || !attachment->isImage || !attachment->bytes) return;
  list.markUploading(id);
  // optimizeImage keeps its default of false, so uploadAttachment skips the shrinking and sends
  // the kept bytes as they are.
  list.enqueueUpload(id, [context = context_, step = UploadStep{.bytes = attachment->bytes,
                                                                .extension = attachmentExtensionOf(attachment->name),
                                                                .id = id,
                                                                .prefix = "img"}] {
    return uploadAttachment(context, step);
  });
}

AttachmentUpload hostAttachmentUpload(ProviderContainer& container, std::string hostId,
                                      std::optional<std::string> projectPath) {
  // The container is held by reference and must outlive every copy of the returned function.
  // hostId and projectPath are copied for each request, not moved, so the function can be called
  // repeatedly.
  return [&container, hostId = std::move(hostId),
          projectPath = std::move(projectPath)](AttachmentUploadRequest request) {
    return uploadImageToHost(container, {.bytes = std::move(request.bytes),
                                         .extension = std::move(request.ext),
                                         .hostId = hostId,
                                         .isCancelled = std::move(request.isCancelled),
                                         .prefix = std::move(request.namePrefix),
                                         .onProgress = std::move(request.onProgress),
                                         .projectPath = projectPath});
  };
}

std::string attachmentExtensionOf(std::string_view name) {
  const auto dot = name.rfind('.');
  // "README" and "notes." both give "bin", "a.tar.gz" gives "gz" and ".profile" gives "profile".
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "bin";
  return std::string(name.substr(dot + 1));
}

std::string normalizeAttachmentExt(std::string_view ext) {
  std::string lower = lowerCaseAscii(ext);
  // "JPEG" becomes "jpg" and "PNG" becomes "png".
  return lower == "jpeg" ? "jpg" : lower;
}

}  // namespace vessa
