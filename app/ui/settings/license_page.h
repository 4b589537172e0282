#pragma once

#include "core/async/task.h"

namespace vessa::ui {

struct FrameContext;

// The open-source licences in a dialog: the application's name, version and
// the maker's notice, then every notice registered with the licence registry,
// one package a row that opens to its texts. Completes when it closes.
Task<void> showLicensePage(FrameContext& context);

}  // namespace vessa::ui
