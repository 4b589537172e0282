#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "services/files/picked_file.h"

namespace Gtk {
class Widget;
}

namespace vessa::ui {

// The platform's file chooser for several files, over the window holding
// `from`: the chosen files, each read only when asked; empty when the user
// cancels. A chooser that cannot open throws PlatformError.
Task<std::vector<PickedFile>> pickFilesForUpload(Gtk::Widget& from, std::string title);
// The same chooser for one file of any type; none when the user cancels.
Task<std::optional<PickedFile>> pickFileForUpload(Gtk::Widget& from, std::string title);
// Several TrueType or OpenType font files; `filterName` names the chooser's
// font filter.
Task<std::vector<PickedFile>> pickTerminalFontFiles(Gtk::Widget& from, std::string title, std::string filterName);

}  // namespace vessa::ui
