#pragma once

// What the appearance settings do with terminal fonts: import picked
// files, remove a family, and measure whether a family suits a terminal.

#include <memory>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "database/app_database.h"
#include "domain/terminal_fonts/terminal_font_import.h"
#include "services/files/picked_file.h"
#include "state/terminal_fonts/terminal_font_registry.h"

namespace vessa {

// Reads, checks and stores the picked files in order, then registers each
// imported family again (with force) and measures it. A file's own fault is
// a rejection in the result; a failed store or registration fails the
// whole import.
Task<TerminalFontImportResult> importTerminalFontFiles(std::shared_ptr<AppDatabase> database,
                                                       std::shared_ptr<TerminalFontRegistry> registry,
                                                       std::vector<PickedFile> files);

// Deletes the family's faces and clears the terminal font choice when it
// was this family. The family stays registered until the application ends.
Task<void> removeTerminalFontFamily(std::shared_ptr<AppDatabase> database, std::string family);

// Lays out "m" and "i" in the family at 13 pixels; meaningful only once the
// family is registered (another family stands in for an unknown one).
TerminalFontMetricsCheck checkTerminalFontMetrics(const std::string& family);

}  // namespace vessa
