#pragma once

// Turns picked files and clipboard images into attachments of a list and
// sends each to the host through the owner's upload operation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "services/files/picked_file.h"
#include "state/composer/attachments/composer_attachments.h"

namespace vessa {

struct AttachmentUploadRequest {
  std::vector<std::uint8_t> bytes;
  // Normalised: lower case, "jpeg" as "jpg".
  std::string ext;
  // "img" for images, "file" for the rest.
  std::string namePrefix;
  std::function<void(std::size_t sent, std::size_t total)> onProgress;
  // True once the attachment left the list; the transfer should stop.
  std::function<bool()> isCancelled;
};

// The host path written, none when the host is not connected; an exception
// when the transfer failed.
using AttachmentUpload = std::function<Task<std::optional<std::string>>(AttachmentUploadRequest)>;

// The composers' transfer: into the pasted folder of the project on the
// host, or of the host user's home without a project.
AttachmentUpload hostAttachmentUpload(ProviderContainer& container, std::string hostId,
                                      std::optional<std::string> projectPath);

struct AttachmentUploadMessages {
  std::string uploadFailed;
  std::string hostNotConnected;
};

// Holds nothing of its own: everything it records lives in the list, whose
// job queue runs the uploads one at a time, so an owner may build a new one
// whenever it needs one. Jobs keep copies of the functions given here.
class ComposerUploadQueue {
 public:
  using Uploaded = std::function<void(const std::string& id, const std::string& remotePath)>;

  ComposerUploadQueue(ComposerAttachments& attachments, AttachmentUpload upload, AttachmentUploadMessages messages,
                      std::function<bool()> alive, Uploaded onUploaded = {});

  // Adds all tiles at once, then queues one job per file; a file is read
  // only when its job runs. The new ids, in the order given.
  std::vector<std::string> enqueueFiles(std::vector<PickedFile> files);
  // A pasted image, kept in memory and shrunk before it is sent.
  std::string enqueueBytes(AttachmentBytes bytes, std::string extension, std::string name);
  // Sends a kept image again exactly as it was pasted or picked; nothing for
  // a file or an attachment without bytes.
  void sendOriginal(const std::string& id);

  // What the queued jobs share; they outlive the queue.
  struct Context;

 private:
  std::shared_ptr<const Context> context_;
};

// The text after the last "." of a file name, case kept; "bin" without one
// or after a final ".".
std::string attachmentExtensionOf(std::string_view name);
// Lower case, "jpeg" as "jpg".
std::string normalizeAttachmentExt(std::string_view ext);

}  // namespace vessa
