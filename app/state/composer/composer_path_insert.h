#pragma once

// The insert action of the composer on screen, for views that show a host
// path (a file bar's insert button) to put a reference to it at the caret;
// and the rectangle of the content area beside that composer, where the file
// dock lays out its stacked files. The newest composer owns each.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/providers/providers.h"
#include "state/composer/composer_owned_slot.h"
#include "state/kit/kit_paint.h"

namespace vessa {

using ComposerPathInsertAction = std::function<void(const std::string& path, bool isDir)>;

// The action is held by pointer: a composer registers one object for its
// life, and an equal pointer tells no listener.
class ComposerPathInsert : public ComposerOwnedSlot<std::shared_ptr<const ComposerPathInsertAction>> {
 public:
  const std::shared_ptr<const ComposerPathInsertAction>& handler() const { return value(); }

  // "@" and the path inside the project, else the path as it stands; a
  // folder ends in one "/"; a space follows. Empty for a blank path.
  static std::string reference(std::string_view path, bool isDir, const std::optional<std::string>& projectPath);
};

// In the window's logical coordinates; none while no content region is
// measured.
using ComposerContentRect = ComposerOwnedSlot<std::optional<KitRect>>;

extern const Provider<ComposerPathInsert> composerPathInsertProvider;
extern const Provider<ComposerContentRect> composerContentRectProvider;

}  // namespace vessa
