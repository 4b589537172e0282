#pragma once

// The dialogs of the edits made on a rendered markdown preview: the
// deletion confirmation, the link editor, the block picker and the block
// editor over the window's overlay, and the snack bars that report an edit.

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/file_preview/markdown_preview_edits.h"
#include "theme/app_theme.h"

namespace vessa {
class SnackBarSlot;
}

namespace vessa::ui {

struct MarkdownPreviewEditViews {
  // Any widget under the window's overlay.
  Gtk::Widget& inside;
  ProviderContainer& container;
  L10nContext l10n;
  std::function<AppTheme()> theme;
};

// The host's notice and confirmation, shown over `views`; `snackBars` and
// the widget must outlive the edits' host (the view detaches it first).
void bindMarkdownPreviewEditViews(MarkdownPreviewEditHost& host, const MarkdownPreviewEditViews& views,
                                  SnackBarSlot& snackBars);

// The renderer's edit callbacks: full screen (`page`) everything the file
// allows; in the dock only ticking tasks.
void applyMarkdownPreviewEdits(ChatMarkdownInputs& inputs, const std::shared_ptr<MarkdownPreviewEdits>& edits,
                               const ProgressivePreview* value, bool page, MarkdownPreviewEditViews views);

// "Edit block": the picker of the file's blocks, then the chosen block in
// an editor over the overlay.
void openMarkdownBlockPicker(const MarkdownPreviewEditViews& views, const std::shared_ptr<MarkdownPreviewEdits>& edits);

}  // namespace vessa::ui
