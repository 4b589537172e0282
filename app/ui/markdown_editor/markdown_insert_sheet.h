#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "state/markdown_editor/markdown_insert_sheet_model.h"
#include "theme/app_theme.h"

namespace Gtk {
class Widget;
}
namespace vessa::engine {
class BinaryMessenger;
}

namespace vessa::ui {

struct MarkdownInsertSheetInputs {
  std::function<AppTheme()> theme;
  std::shared_ptr<const AppLocalizations> texts;
  // The platform's chooser for one file of any type over the window holding
  // `from`, titled `title` (the file views' pickFileForUpload, which this
  // folder cannot include); without it "Choose image" finds nothing.
  std::function<Task<std::optional<PickedFile>>(Gtk::Widget& from, std::string title)> pickFile;
  // Reads the clipboard's image for "Paste image"; without it a paste finds
  // none.
  engine::BinaryMessenger* messenger = nullptr;
};

// "Insert" over the overlay above `over`: completes with the chosen value,
// or none when the sheet was dismissed (or no overlay holds `over`). The
// table and image tiles open their form over the sheet, which stays open
// when the form is cancelled. `applyMarkdownInsert` makes the edit.
Task<std::optional<MarkdownInsertResult>> showMarkdownInsertSheet(Gtk::Widget& over, MarkdownInsertSheetInputs inputs);

}  // namespace vessa::ui
