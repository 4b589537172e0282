#pragma once

#include <gdk/gdk.h>

#include <functional>

#include "ui/selection/selectable_text.h"

namespace vessa::ui {

// The keys painted text answers as a label does: Ctrl+C or Ctrl+Insert runs
// `copy`, Ctrl+A selects all of `text`. False for any other key.
bool handleSelectionKeys(const GdkEventKey& event, SelectableText& text, const std::function<void()>& copy);

}  // namespace vessa::ui
