#pragma once

#include <gtkmm/widget.h>

#include <optional>

#include "core/async/future.h"

namespace vessa::ui {

// The width ratio menu of an image ("25%" ... "100%") at a point of the
// toplevel holding `context`; answers the chosen ratio, or none when it is
// dismissed or cannot be shown.
Future<std::optional<double>> showMarkdownImageRatioMenu(Gtk::Widget& context, double windowX, double windowY);

}  // namespace vessa::ui
