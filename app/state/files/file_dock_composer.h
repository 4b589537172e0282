#pragma once

// What the file dock asks of the chat composer on screen: whether its content
// rectangle is known (beside chat is laid over it) and to close its image
// preview, so a file takes its place. The composer's state sits above the
// files and fills this in (`composerFileDockOverride`); without it no
// composer is ever on screen.

#include <functional>

#include "core/providers/providers.h"

namespace vessa {

struct FileDockComposer {
  std::function<bool()> contentRectKnown;
  std::function<void()> clearImagePreview;

  bool rectKnown() const { return contentRectKnown && contentRectKnown(); }
  void clearPreview() const {
    if (clearImagePreview) clearImagePreview();
  }
};

extern const Provider<const FileDockComposer> fileDockComposerProvider;

}  // namespace vessa
