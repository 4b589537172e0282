/*
 * Shows one child at a time for a markup file, chosen by the state derived from the current value.
 * Each update either builds a new child, when the state changed, or refreshes the one in place. If
 * the value still calls for the whole file, a request is queued for after the next frame, and its
 * result is expected to come back through update. The child is owned by shown_, and the typed
 * pointers beside it only look into it.
 */
#include "ui/file_preview/progressive_markup_body.h"

#include <string>
#include <utility>

#include "domain/files/human_bytes.h"
#include "l10n/gen/app_localizations.h"
#include "state/files/file_preview_model.h"
#include "ui/browser/html_preview_view.h"
#include "ui/file_preview/code_text_preview.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/file_preview/preview_progress_body.h"
#include "ui/file_preview/selectable_region.h"
#include "ui/file_preview/truncated_banner.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {
namespace {

// The fallback string is static because a reference is returned; otherwise the reference stays
// good only as long as the preview's text does.
const std::string& shownText(const ProgressivePreview& value) {
  static const std::string kNoText;
  return value.preview.text ? *value.preview.text : kNoText;
}

}  // namespace

ProgressiveMarkupBody::ProgressiveMarkupBody(std::function<AppTheme()> theme, L10nContext l10n,
                                             std::shared_ptr<const ProgressivePreview> value,
                                             std::function<void()> loadFully)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      loadFully_(std::move(loadFully)) {
  set_name("file-preview-markup-body");
  update(std::move(value));
}

// From here a queued frame callback or a late retry finds no body and does nothing.
ProgressiveMarkupBody::~ProgressiveMarkupBody() { weak_.invalidate(); }

// A null value leaves the present child standing, and nothing below may then read value_.
void ProgressiveMarkupBody::update(std::shared_ptr<const ProgressivePreview> value) {
  value_ = std::move(value);
  if (!value_) return;
  const MarkupBodyState state = markupBodyState(*value_);
  // state_ starts out empty, so the first value that is not null always builds.
  if (state != state_) {
    state_ = state;
    build();
  } else {
    refresh();
  }
  if (markupShouldLoadFully(*value_)) loadFullyAfterFrame();
}

void ProgressiveMarkupBody::build() {
  // The old child leaves the box before it is destroyed, and all the typed pointers are cleared so
  // that none outlives its widget.
  if (shown_) remove(*shown_);
  shown_.reset();
  shownError_ = nullptr;
  html_ = nullptr;
  banner_ = nullptr;
  code_ = nullptr;
  error_ = nullptr;
  progress_ = nullptr;
  const auto texts = l10n_.l10n();
  switch (*state_) {
    case MarkupBodyState::html:
      shown_ = std::make_unique<HtmlPreviewView>(shownText(*value_),
                                                 codePreviewTextStyle(theme_().colorScheme.onSurface));
      html_ = static_cast<HtmlPreviewView*>(shown_.get());
      break;
    case MarkupBodyState::capped: {
      auto column = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
      // The banner and the code view are managed and belong to the column, so replacing shown_
      // frees them with it.
      banner_ = Gtk::make_managed<TruncatedBanner>(
          theme_, texts->filePreviewShowingFirstSize(humanBytes(value_->loadedBytes, texts->localeName())));
      code_ = Gtk::make_managed<CodeTextPreview>(theme_, CodeTextInputs{.text = shownText(*value_)});
      column->pack_start(*banner_, Gtk::PACK_SHRINK);
      column->pack_start(selectableRegion(*code_, theme_), Gtk::PACK_EXPAND_WIDGET);
      shown_ = std::move(column);
      break;
    }
    case MarkupBodyState::failed:
      // Kept so that refresh can tell a new failure from the one already on screen.
      shownError_ = value_->loadError;
      shown_ = std::make_unique<PreviewErrorBody>(
          theme_, previewErrorMessage(*texts, value_->loadError),
          [weak = weak_.weakRef()] {
            if (auto* self = weak.get(); self != nullptr && self->loadFully_) self->loadFully_();
          },
          std::string(texts->commonRetry()));
      error_ = static_cast<PreviewErrorBody*>(shown_.get());
      break;
    case MarkupBodyState::loading:
      shown_ = std::make_unique<PreviewProgressBody>(theme_, markupLoadingLabel(*value_, *texts));
      progress_ = static_cast<PreviewProgressBody*>(shown_.get());
      break;
  }
  pack_start(*shown_, Gtk::PACK_EXPAND_WIDGET);
  shown_->show_all();
}

void ProgressiveMarkupBody::refresh() {
  const auto texts = l10n_.l10n();
  switch (*state_) {
    case MarkupBodyState::html:
      // An unchanged document is not set again, so an update that alters only other fields leaves
      // the page alone.
      if (html_->document() != shownText(*value_)) html_->setDocument(shownText(*value_));
      break;
    case MarkupBodyState::capped:
      banner_->set_text(texts->filePreviewShowingFirstSize(humanBytes(value_->loadedBytes, texts->localeName())));
      code_->setText(shownText(*value_));
      break;
    case MarkupBodyState::failed:
      // Exception pointers compare by the object they hold, so a second failure with the same
      // wording still rebuilds. The error body has no way to change its message in place.
      if (value_->loadError != shownError_) build();
      break;
    case MarkupBodyState::loading:
      progress_->setLabel(markupLoadingLabel(*value_, *texts));
      break;
  }
}

// Never during a build: the request changes the value this body is built
// from. It runs once per frame however many updates arrive.
void ProgressiveMarkupBody::loadFullyAfterFrame() {
  if (loadFullyPending_) return;
  loadFullyPending_ = true;
  afterNextFrame(*this, [weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    // Cleared before the request, so an update that arrives during the call can queue another one.
    self->loadFullyPending_ = false;
    // The value may have been replaced since the request was queued, so the need is tested again.
    if (self->value_ && self->loadFully_ && markupShouldLoadFully(*self->value_)) self->loadFully_();
  });
}

}  // namespace vessa::ui
