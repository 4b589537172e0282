#pragma once

// What a composer does with attachments: picking files, pasting images or
// text, opening and removing tiles, sending a kept picture again, and keeping
// the image preview in step with the images still present. GTK-free: the
// field's text operations and the platform's picker and clipboard come in as
// functions, so the input field (and its tests) supply them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "services/files/clipboard_image.h"
#include "services/files/picked_file.h"
#include "state/composer/attachments/composer_attachment_strip_model.h"
#include "state/composer/attachments/composer_attachments.h"
#include "state/composer/attachments/composer_upload_queue.h"

namespace vessa {

class AppLocalizations;

// The composer's text controller as the actions use it. Positions count
// UTF-16 code units.
struct ComposerTextAccess {
  std::function<std::string()> text;
  // Replaces the selection (or inserts at the caret) without scrolling.
  std::function<void(const std::string& inserted)> insertAtCursor;
  // The selection's base offset; none when the selection is invalid.
  std::function<std::optional<std::size_t>()> selectionBase;
  // The whole text replaced, with a collapsed caret at `caret`.
  std::function<void(const std::string& text, std::size_t caret)> setText;
};

// The platform's picker and clipboard. A throwing picker counts as a failed
// pick; an image reader that finds nothing (Linux answers no image channel)
// gives none.
struct ComposerAttachmentPlatform {
  std::function<Task<std::vector<PickedFile>>()> pickFiles;
  std::function<Task<std::optional<ClipboardImage>>()> readClipboardImage;
  std::function<Task<std::optional<std::string>>()> readClipboardText;
};

// The composer's own state the actions read or change.
struct ComposerAttachmentHost {
  std::string hostId;
  std::optional<std::string> projectPath;
  // The owner key of this composer's image preview.
  std::string previewOwner;
  // Whether the field is engaged; the picker's focus loss must not end that.
  std::function<bool()> engaged;
  std::function<void(bool open)> setPickerOpen;
  std::function<void()> refocusAfterPicker;
  // Opens a file tile's path; empty where no file-path link scope encloses
  // the composer, and then a tap does nothing.
  std::function<void(const std::string& path)> openFile;
  // The composer draws itself again.
  std::function<void()> rebuild;
  // Runs after the next frame.
  std::function<void(std::function<void()>)> afterFrame;
};

// Owned by the composer; its waits end quietly once it is destroyed.
class ComposerAttachmentActions {
 public:
  ComposerAttachmentActions(ProviderContainer& container, ComposerAttachments& attachments,
                            const AppLocalizations& texts, ComposerAttachmentHost host, ComposerTextAccess text,
                            ComposerAttachmentPlatform platform);
  ~ComposerAttachmentActions();
  ComposerAttachmentActions(const ComposerAttachmentActions&) = delete;
  ComposerAttachmentActions& operator=(const ComposerAttachmentActions&) = delete;

  // The attach button.
  Task<void> attachFile();
  // Control+V: a clipboard image as an attachment, else the clipboard text
  // at the caret.
  Task<void> pasteClipboard();
  // "Paste image": a clipboard image, else a notice.
  Task<void> pasteImageFromClipboard();
  // Empty bytes are ignored.
  void attachFileBytes(std::vector<std::uint8_t> bytes, const std::string& extension);

  // Image tile: opens its preview, or closes it on a second tap.
  void openAttachment(const std::string& remotePath);
  void openFileAttachment(const std::string& remotePath);
  // A pasted path's tile: the path leaves the text.
  void removeAttachment(const std::string& pastedPath);
  void removeAttachmentItem(const std::string& id);
  void sendOriginalAttachment(const std::string& id);

  // After every text change; rebuilds only when the pasted paths changed.
  void syncAttachments();
  // After every change of the attachment list.
  void onAttachmentsChanged();

  const std::vector<std::string>& pastedImagePaths() const { return pastedImagePaths_; }
  const std::vector<std::string>& pastedFilePaths() const { return pastedFilePaths_; }
  // The strip's tiles: attachments, then the pasted paths no attachment
  // holds, with this composer's preview path marked.
  ComposerAttachmentStripModel stripModel() const;
  // A new queue over this composer's list, as the upload queue expects.
  ComposerUploadQueue uploadQueue() const;

 private:
  enum class ClipboardImageOutcome { attached, none, gone };
  Task<ClipboardImageOutcome> attachClipboardImage();
  void retainPreview();

  ProviderContainer& container_;
  ComposerAttachments& attachments_;
  const AppLocalizations& texts_;
  ComposerAttachmentHost host_;
  ComposerTextAccess text_;
  ComposerAttachmentPlatform platform_;
  std::vector<std::string> pastedImagePaths_;
  std::vector<std::string> pastedFilePaths_;
  ListenerRegistration listening_;
  WeakRefFactory<ComposerAttachmentActions> weak_{this};
};

// The text without the first "path " (or, failing that, the first bare
// path), and where the caret goes: the old selection base, or the end for an
// invalid selection, within the new text. UTF-16 offsets.
struct PathRemoval {
  std::string text;
  std::size_t caret = 0;
  bool operator==(const PathRemoval&) const = default;
};
PathRemoval removePastedPath(const std::string& text, const std::string& path, const std::string& pathWithSpace,
                             std::optional<std::size_t> selectionBase);

}  // namespace vessa
