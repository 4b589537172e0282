/*
 * Decides what the preview of one host file shows, as plain values a view can draw. The provider
 * reads the file over the host's connection, and its async value feeds the body choice and the
 * title. The choice ranks the editors, PDF pages and the gallery above the body picked from that
 * value, and also tells whether the read is wanted at all. The edit offer, bar actions and error
 * words are computed from their arguments alone, so no state is kept here between calls.
 */
#include "state/files/file_preview_model.h"

#include <algorithm>
#include <cctype>

#include "domain/file_preview/preview_image_gallery.h"
#include "domain/file_preview/preview_paths.h"
#include "domain/files/file_transfer_errors.h"
#include "domain/files/human_bytes.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "services/files/project_file_service.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"

namespace vessa {
namespace {

// A missing connection and a connection without a ready handle end alike, as
// HostNotConnectedError, which previewErrorMessage has its own words for.
Task<FilePreview> readPreview(Ref ref, const FilePreviewSourceKey& key) {
  auto connection = co_await ref.read(connectionManagerProvider)->get(key.hostId);
  // The provider disposes itself, so it may be gone after the wait; stopping here spares a handle
  // and a read for a preview already replaced.
  if (!ref.mounted()) throw CancelledError("preview replaced");
  std::shared_ptr<SshHandle> handle;
  if (connection) handle = co_await connection->readyHandle();
  if (!handle) throw HostNotConnectedError();
  co_return co_await ProjectFileService::readFilePreview(std::move(handle), key.name, key.path);
}

}  // namespace

const ProviderFamily<FutureProvider<FilePreview>, FilePreviewSourceKey> filePreviewProvider("filePreview", readPreview,
                                                                                            {.autoDispose = true});

FilePreviewBody filePreviewBody(const AsyncValue<FilePreview>& preview, std::optional<std::int64_t> targetLine) {
  const auto* value = preview.valueOrNull();
  // The error is looked at only when there is no value: a preview that holds both still shows the
  // value's body.
  if (value == nullptr) return preview.hasError() ? FilePreviewBody::failed : FilePreviewBody::loading;
  switch (value->kind) {
    case FilePreviewKind::text:
      return FilePreviewBody::text;
    case FilePreviewKind::markdown:
      return targetLine ? FilePreviewBody::text : FilePreviewBody::markdown;
    case FilePreviewKind::table:
      return FilePreviewBody::table;
    case FilePreviewKind::html:
    case FilePreviewKind::svg:
      return FilePreviewBody::markup;
    case FilePreviewKind::image:
      // Missing and empty bytes both leave nothing to draw, so such an image gets the summary card
      // instead of a blank body.
      return value->imageBytes && !value->imageBytes->empty() ? FilePreviewBody::image : FilePreviewBody::summary;
    case FilePreviewKind::binary:
    case FilePreviewKind::tooLarge:
      return FilePreviewBody::summary;
  }
  // The switch has no default label, so a compiler that warns about unhandled enumerators can
  // point here when a kind is added; at run time such a kind gets the summary card.
  return FilePreviewBody::summary;
}

namespace {

// For markdown, sourceEditing is enough. Any other file needs plainTextEditing as well, so
// sourceEditing alone leaves its preview in place.
bool editorShown(const FilePreviewInputs& inputs, const FilePreviewState& state) {
  return state.sourceEditing && (isMarkdownFile(inputs.entry.name) || state.plainTextEditing);
}

bool showsGallery(const FilePreviewInputs& inputs) {
  // A gallery needs at least two paths; with one, the picture takes the ordinary image body.
  if (inputs.gallery.size() <= 1 || !isPreviewableImageName(inputs.entry.name)) return false;
  // The entry must itself be among the paths, compared character by character, or the gallery
  // would open without the file the user chose.
  return std::find(inputs.gallery.begin(), inputs.gallery.end(), inputs.entry.path) != inputs.gallery.end();
}

}  // namespace

// The two full-screen returns come first because they replace the whole frame; everything after
// them shares the framed layout and differs only in body and flags.
FilePreviewChoice chooseFilePreview(const FilePreviewInputs& inputs, const FilePreviewState& state,
                                    const AsyncValue<FilePreview>& preview) {
  const std::string_view name = inputs.entry.name;
  const bool md = isMarkdownFile(name);
  const auto kind = detectFileEditor(name);
  const bool editor = editorShown(inputs, state);
  FilePreviewChoice choice;
  if (editor && inputs.fullscreen) {
    return {.frame = FilePreviewFrame::sourceEditorAlone, .body = FilePreviewBody::source, .watchesPreview = false};
  }
  // Markdown is left out even if an editor kind is detected for its name: full screen, it keeps
  // the framed preview until source editing starts.
  if (inputs.fullscreen && !md && kind) {
    return {.frame = FilePreviewFrame::officeEditorAlone, .body = FilePreviewBody::office, .watchesPreview = false};
  }
  // In full screen this is false, so a name that got past both returns above is shown as source,
  // PDF, gallery or by its read value.
  const bool embedded = !inputs.fullscreen && editorHandlesPreview(name);
  choice.outline = embedded && kind == FileEditorKind::docs;
  const bool pdf = isPdfFileName(name);
  // A gallery keeps the read watched although its body does not use the value: filePreviewTitle
  // takes size and type from it.
  choice.watchesPreview = !editor && !embedded && !pdf;
  // The first match wins, so the order is the priority: running source editing beats the office
  // card, which beats PDF pages, which beat the gallery.
  if (editor) {
    choice.body = FilePreviewBody::source;
  } else if (embedded) {
    choice.body = FilePreviewBody::office;
  } else if (pdf) {
    choice.body = FilePreviewBody::pdf;
  } else if (showsGallery(inputs)) {
    choice.body = FilePreviewBody::gallery;
  } else {
    choice.body = filePreviewBody(preview, inputs.targetLine);
    // A projected body is served from the host and opened in the browser;
    // it stays the page's fallback for files that are not for the web.
    // Without a web view in the window, pictures, audio and video (the names
    // the static server always takes) keep their own preview here rather
    // than leave for the browser.
    const bool plainLook = !inputs.sourceOnly && !inputs.targetLine && !inputs.diff;
    // A target line, a diff or source-only mode asks for the text itself, so none of them is
    // projected. Presence is what counts: a target line of 0 blocks projection just as 12 does.
    choice.projected = plainLook && canProjectWebPreview(name);
  }
  return choice;
}

// `preview` may be null while nothing has been read; markdown is offered even then, plain text is
// not.
FilePreviewEdit filePreviewEditOffer(const FilePreviewInputs& inputs, const FilePreviewState& state,
                                     const FilePreview* preview, bool complete) {
  // Any one of the three gives room. Since editInPlace starts out true, only a pane that turns it
  // off depends on the other two.
  const bool room = inputs.fullscreen || static_cast<bool>(inputs.onToggleFullscreen) || inputs.editInPlace;
  if (!room || state.sourceEditing) return FilePreviewEdit::none;
  const std::string_view name = inputs.entry.name;
  if (isMarkdownFile(name)) return FilePreviewEdit::markdown;
  // Names with an editor of their own get no plain-text offer. An incomplete read is refused
  // because the editor would start from only part of the file.
  if (detectFileEditor(name) || preview == nullptr || preview->kind != FilePreviewKind::text || !complete) {
    return FilePreviewEdit::none;
  }
  return FilePreviewEdit::plainText;
}

// Preview and chunk refusals are first folded into one kind, so both share the same words. A
// denied preview, for example, becomes FileChunkErrorKind::denied and gets the same text as a
// denied chunk.
std::string previewErrorMessage(const AppLocalizations& texts, const std::exception_ptr& error) {
  std::optional<FileChunkErrorKind> refusal;
  if (const auto* refused = errorAs<FilePreviewException>(error)) {
    switch (refused->errorKind()) {
      case FilePreviewErrorKind::notFound: refusal = FileChunkErrorKind::notFound; break;
      case FilePreviewErrorKind::notFile: refusal = FileChunkErrorKind::notFile; break;
      case FilePreviewErrorKind::denied: refusal = FileChunkErrorKind::denied; break;
      // Leaves `refusal` empty, so a malformed answer falls through to the general read failure at
      // the end.
      case FilePreviewErrorKind::malformed: break;
    }
  } else if (const auto* chunk = errorAs<FileChunkException>(error)) {
    refusal = chunk->chunkKind();
  }
  if (refusal) {
    switch (*refusal) {
      case FileChunkErrorKind::notFound: return std::string(texts.commonFileNotFoundChoose());
      case FileChunkErrorKind::notFile: return std::string(texts.commonItemIsnTFile());
      case FileChunkErrorKind::denied: return std::string(texts.commonTOpenFileCheck());
      case FileChunkErrorKind::changed: return std::string(texts.editorFileChangedWhileLoading());
      case FileChunkErrorKind::malformed: break;
    }
  }
  // Only these two transfer kinds have words of their own here; the others reach the general
  // message.
  if (const auto* transfer = errorAs<FileTransferException>(error)) {
    if (transfer->transferKind() == FileTransferErrorKind::noDecoder) return std::string(texts.commonHostTPrepareFile());
    if (transfer->transferKind() == FileTransferErrorKind::notConnected) {
      return std::string(texts.sessionHostNotConnected());
    }
  }
  if (errorAs<HostNotConnectedError>(error)) return std::string(texts.sessionHostNotConnected());
  return std::string(texts.commonCouldnTReadFile());
}

bool isPdfFileName(std::string_view name) {
  // Without this test the unsigned subtraction below would wrap for a short name and substr would
  // throw. A name that is just ".pdf" has length 4 and counts as a PDF.
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  // The cast to unsigned char matters for names with non-ASCII bytes: tolower is undefined for
  // negative values other than EOF.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".pdf";
}

std::string filePreviewSummary(const FilePreview& preview, std::string_view locale) {
  return humanBytes(preview.size, locale) + " \u00b7 " + preview.mime;
}

FilePreviewTitle filePreviewTitle(const ProjectFileEntry& entry, const AsyncValue<FilePreview>& preview,
                                  std::string_view locale) {
  FilePreviewTitle title{entry.name, {}};
  // Tested before the read value, in line with chooseFilePreview, which does not watch the read
  // for a framed PDF.
  if (isPdfFileName(entry.name)) {
    // Nothing reads the file's type: only a known size is worth showing.
    if (entry.size != 0) title.detail = "  (" + humanBytes(entry.size, locale) + ")";
  } else if (const auto* value = preview.valueOrNull()) {
    title.detail = "  (" + filePreviewSummary(*value, locale) + ")";
  } else {
    // While the read is loading or has failed, the listing's size stands in; unlike for a PDF, a
    // size of 0 is written out too.
    title.detail = "  (" + humanBytes(entry.size, locale) + ")";
  }
  return title;
}

// The face names where the toggle leads, not where the pane is now.
FileGeometryToggleFace fileGeometryToggleFace(FileDockGeometry geometry, const AppLocalizations& texts) {
  if (geometry == FileDockGeometry::stack) return {std::string(texts.filesShowAsSheet()), KitIcon::openInNew};
  return {std::string(texts.filesShowBesideChat()), KitIcon::viewSidebar};
}

// The order of the pushes is the order in the bar. Copy path and back depend on no condition, so
// the list is never empty.
std::vector<FilePreviewBarAction> filePreviewBarActions(const FilePreviewInputs& inputs, bool hasPinButton,
                                                        std::size_t extraCount, const AppLocalizations& texts,
                                                        FilePreviewBarOffers offers) {
  std::vector<FilePreviewBarAction> actions;
  if (hasPinButton) actions.push_back({FilePreviewAction::pin, {}, KitIcon::pushPin});
  if (offers.outline) {
    actions.push_back({FilePreviewAction::outline, std::string(texts.editorOpenDocumentOutline()), KitIcon::viewList});
  }
  if (offers.editBlock) {
    actions.push_back({FilePreviewAction::editBlock, std::string(texts.markdownEditBlock()), KitIcon::editNote});
  }
  if (offers.edit) actions.push_back({FilePreviewAction::edit, std::string(texts.filePreviewEditFile()), KitIcon::edit});
  actions.push_back({FilePreviewAction::copyPath, std::string(texts.filePreviewCopyFilePath()), KitIcon::contentCopy});
  // Both are required: the geometry is dereferenced below, and without the callback the button
  // would do nothing.
  if (inputs.geometry && inputs.onToggleGeometry) {
    auto face = fileGeometryToggleFace(*inputs.geometry, texts);
    actions.push_back({FilePreviewAction::geometry, std::move(face.tooltip), face.icon});
  }
  if (inputs.onToggleFullscreen) {
    actions.push_back({FilePreviewAction::fullscreen,
                       std::string(inputs.fullscreen ? texts.filePreviewFullScreenPreviewOpen()
                                                     : texts.filePreviewPreviewDialogOpenSelect()),
                       inputs.fullscreen ? KitIcon::compress : KitIcon::openInFull});
  }
  if (extraCount > 0) actions.push_back({FilePreviewAction::extra, {}, KitIcon::add});
  if (inputs.onCloseFileBrowser) {
    actions.push_back({FilePreviewAction::closeFileBrowser, std::string(texts.filePreviewCloseFileBrowser()),
                       KitIcon::close});
  }
  if (inputs.onMinimize) {
    actions.push_back({FilePreviewAction::minimize, std::string(texts.filesMinimizeFileBrowser()), KitIcon::minimize});
  }
  // No web page is shown here, so back always returns to the folder.
  actions.push_back({FilePreviewAction::back, std::string(texts.commonBack()), KitIcon::arrowBack});
  return actions;
}

}  // namespace vessa
