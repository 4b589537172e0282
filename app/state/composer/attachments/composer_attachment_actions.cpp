/*
 * Brings picked files and clipboard images into the composer and keeps the attachment strip and
 * image preview in step with them. Attachments have two sources: the items in ComposerAttachments,
 * and the paths found in the field's text, which are cached here. Item changes arrive through a
 * listener, but text changes count only once syncAttachments is called. Either way the host is
 * asked to rebuild and the preview is told which paths remain. The object may be destroyed while a
 * coroutine waits, so each checks a weak reference or the gone outcome before going on.
 */
#include "state/composer/attachments/composer_attachment_actions.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/base/log.h"
#include "core/text/utf16.h"
#include "domain/chat/pasted_images.h"
#include "l10n/gen/app_localizations.h"
#include "state/composer/attachments/composer_image_preview.h"
#include "state/files/file_dock.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {

// Removes the first occurrence only, trying the form with its space first so that no double space
// stays behind. With "/p.png " as that form, "see /p.png now" becomes "see now".
PathRemoval removePastedPath(const std::string& text, const std::string& path, const std::string& pathWithSpace,
                             std::optional<std::size_t> selectionBase) {
  std::string next = text;
  if (const auto at = next.find(pathWithSpace); at != std::string::npos) {
    next.erase(at, pathWithSpace.size());
  } else if (const auto bare = next.find(path); bare != std::string::npos) {
    next.erase(bare, path.size());
  }
  // The caret counts UTF-16 units, not bytes, so it is limited by the length in those units.
  // Without a selection it goes to the end; a base of 12 in a 7-unit text becomes 7.
  const std::size_t length = utf16Length(next);
  return {next, std::min(selectionBase.value_or(length), length)};
}

ComposerAttachmentActions::ComposerAttachmentActions(ProviderContainer& container, ComposerAttachments& attachments,
                                                     const AppLocalizations& texts, ComposerAttachmentHost host,
                                                     ComposerTextAccess text, ComposerAttachmentPlatform platform)
    : container_(container),
      attachments_(attachments),
      texts_(texts),
      host_(std::move(host)),
      text_(std::move(text)),
      platform_(std::move(platform)) {
  // Reading the text already in the field means a first syncAttachments with the same text finds
  // nothing changed.
  const std::string current = text_.text ? text_.text() : std::string();
  pastedImagePaths_ = pastedImagePathsIn(current);
  pastedFilePaths_ = pastedFilePathsIn(current);
  listening_ = attachments_.addListener([this] { onAttachmentsChanged(); });
}

ComposerAttachmentActions::~ComposerAttachmentActions() = default;

// Built anew for each use from the host's id and project path. The last callback lets the queue
// ask whether this object still exists.
ComposerUploadQueue ComposerAttachmentActions::uploadQueue() const {
  return ComposerUploadQueue(
      attachments_, hostAttachmentUpload(container_, host_.hostId, host_.projectPath),
      {.uploadFailed = std::string(texts_.chatCouldNotUploadFile()),
       .hostNotConnected = std::string(texts_.chatHostNotConnectedImage())},
      [weak = weak_.weakRef()] { return bool(weak); });
}

Task<void> ComposerAttachmentActions::attachFile() {
  // Taken before the first await, since weak_ itself cannot be read once the object is gone.
  const WeakRef<ComposerAttachmentActions> weak = weak_.weakRef();
  // Read before the picker opens, because opening it may change the answer; focus returns only to
  // a composer that was engaged.
  const bool wasEngaged = host_.engaged && host_.engaged();
  if (host_.setPickerOpen) host_.setPickerOpen(true);
  std::vector<PickedFile> files;
  bool failed = false;
  try {
    files = co_await platform_.pickFiles();
  } catch (...) {
    logFailure("composer", "file chooser", std::current_exception());
    // Only noted here, so that the picker flag and the focus are restored before the error shows.
    failed = true;
  }
  if (!weak) co_return;
  if (host_.setPickerOpen) host_.setPickerOpen(false);
  if (wasEngaged && host_.refocusAfterPicker) host_.refocusAfterPicker();
  if (failed) {
    AppSnackBars::showError(*container_.read(snackBarSlotProvider), std::string(texts_.chatCouldNotUploadFile()));
    co_return;
  }
  if (!files.empty()) uploadQueue().enqueueFiles(std::move(files));
}

Task<ComposerAttachmentActions::ClipboardImageOutcome> ComposerAttachmentActions::attachClipboardImage() {
  const WeakRef<ComposerAttachmentActions> weak = weak_.weakRef();
  auto image = co_await platform_.readClipboardImage();
  // Kept apart from none: callers treat none as leave to go on using their members, which must not
  // happen here.
  if (!weak) co_return ClipboardImageOutcome::gone;
  if (!image) co_return ClipboardImageOutcome::none;
  attachFileBytes(std::move(image->bytes), image->extension);
  co_return ClipboardImageOutcome::attached;
}

Task<void> ComposerAttachmentActions::pasteClipboard() {
  const WeakRef<ComposerAttachmentActions> weak = weak_.weakRef();
  const ClipboardImageOutcome image = co_await attachClipboardImage();
  // An image wins over text. The text is read only when the clipboard held no image and the object
  // is still alive.
  if (image != ClipboardImageOutcome::none) co_return;
  const auto pasted = co_await platform_.readClipboardText();
  if (!weak || !pasted || pasted->empty()) co_return;
  text_.insertAtCursor(*pasted);
}

Task<void> ComposerAttachmentActions::pasteImageFromClipboard() {
  const ClipboardImageOutcome image = co_await attachClipboardImage();
  if (image != ClipboardImageOutcome::none) co_return;
  AppSnackBars::showInfo(*container_.read(snackBarSlotProvider), std::string(texts_.chatNoImageClipboardPaste()));
}

void ComposerAttachmentActions::attachFileBytes(std::vector<std::uint8_t> bytes, const std::string& extension) {
  if (bytes.empty()) return;
  // The name is made from the extension: "png" gives "pasted.png".
  uploadQueue().enqueueBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), extension,
                             "pasted." + extension);
}

void ComposerAttachmentActions::openAttachment(const std::string& remotePath) {
  const auto dock = container_.read(fileDockProvider);
  const auto* presented = dock->presentedInstance();
  // Only a presented file in the stacked geometry is parked; in other geometries it stays.
  if (presented != nullptr && presented->geometry == FileDockGeometry::stack) {
    container_.read(fileDockProvider.notifier())->parkPresented();
  }
  ComposerImagePreview preview{.owner = host_.previewOwner,
                               .hostId = host_.hostId,
                               .path = remotePath,
                               .bytes = attachments_.bytesForPath(remotePath)};
  // Uploaded images come first in item order, then the paths from the text. Bytes are added only
  // for items that still hold them.
  for (const auto& item : attachments_.items()) {
    if (!item.isImage || !item.isUploaded() || !item.remotePath) continue;
    preview.paths.push_back(*item.remotePath);
    if (item.bytes) preview.bytesByPath.emplace(*item.remotePath, item.bytes);
  }
  preview.paths.insert(preview.paths.end(), pastedImagePaths_.begin(), pastedImagePaths_.end());
  container_.read(composerImagePreviewProvider.notifier())->toggle(std::move(preview));
}

void ComposerAttachmentActions::openFileAttachment(const std::string& remotePath) {
  if (host_.openFile) host_.openFile(remotePath);
}

void ComposerAttachmentActions::removeAttachment(const std::string& pastedPath) {
  const auto removal =
      removePastedPath(text_.text(), pastedPath, texts_.chatText5(pastedPath), text_.selectionBase());
  // The cached path lists are not touched here; they follow when syncAttachments reads the new
  // text.
  text_.setText(removal.text, removal.caret);
}

void ComposerAttachmentActions::removeAttachmentItem(const std::string& id) { attachments_.remove(id); }

void ComposerAttachmentActions::sendOriginalAttachment(const std::string& id) { uploadQueue().sendOriginal(id); }

void ComposerAttachmentActions::syncAttachments() {
  const std::string current = text_.text();
  auto images = pastedImagePathsIn(current);
  auto files = pastedFilePathsIn(current);
  // Ordinary typing leaves both lists equal and ends here, without a rebuild. Order counts, so
  // swapping two paths is a change.
  if (images == pastedImagePaths_ && files == pastedFilePaths_) return;
  pastedImagePaths_ = std::move(images);
  pastedFilePaths_ = std::move(files);
  if (host_.rebuild) host_.rebuild();
  retainPreview();
}

void ComposerAttachmentActions::onAttachmentsChanged() {
  if (host_.rebuild) host_.rebuild();
  retainPreview();
}

// Tells the preview which image paths still exist, from the items and from the text.
void ComposerAttachmentActions::retainPreview() {
  std::vector<std::string> paths;
  for (const auto& item : attachments_.items()) {
    if (item.isImage && item.remotePath) paths.push_back(*item.remotePath);
  }
  paths.insert(paths.end(), pastedImagePaths_.begin(), pastedImagePaths_.end());
  // May run after the frame, when this object could be gone, hence the weak reference tested
  // first. The paths are held by value, as they were when the call was made.
  auto retain = [this, weak = weak_.weakRef(), paths = std::move(paths)] {
    if (!weak) return;
    container_.read(composerImagePreviewProvider.notifier())->retain(host_.previewOwner, paths);
  };
  if (host_.afterFrame) {
    host_.afterFrame(std::move(retain));
  } else {
    retain();
  }
}

ComposerAttachmentStripModel ComposerAttachmentActions::stripModel() const {
  const auto items = attachments_.items();
  // A path that an item already holds is left out of the text's lists, so it is not handed over
  // twice. If an item holds /u/a.png and the text names /u/a.png and /u/b.png, only the second is
  // passed on as a pasted image. Items without a remote path match nothing.
  const auto held = [&](const std::string& path) {
    return std::ranges::any_of(items, [&](const ComposerAttachment& item) { return item.remotePath == path; });
  };
  std::vector<std::string> images;
  std::vector<std::string> files;
  std::ranges::copy_if(pastedImagePaths_, std::back_inserter(images), [&](const auto& path) { return !held(path); });
  std::ranges::copy_if(pastedFilePaths_, std::back_inserter(files), [&](const auto& path) { return !held(path); });
  const auto preview = container_.read(composerImagePreviewProvider);
  return composerAttachmentStripModel(texts_, items, images, files,
                                      composerStripPreviewPath(*preview, host_.previewOwner));
}

}  // namespace vessa
