/*
 * Builds the text that refers to a host path and defines the providers of the two slots that
 * composers report to.
 */
#include "state/composer/composer_path_insert.h"

#include "core/text/text_trim.h"
#include "domain/chat/path_scope.h"

namespace vessa {

std::string ComposerPathInsert::reference(std::string_view path, bool isDir,
                                          const std::optional<std::string>& projectPath) {
  const std::string_view trimmed = trimWhiteSpace(path);
  if (trimmed.empty()) return {};
  std::string text(trimmed);
  if (projectPath) {
    // A folder whose relative path is `src` becomes "@src/ "; without a project, or outside it,
    // the trimmed path stays and gets no "@".
    if (auto relative = relativePathWithin(trimmed, *projectPath)) text = "@" + *relative;
  }
  if (isDir && !text.ends_with("/")) text += "/";
  text += " ";
  return text;
}

const Provider<ComposerPathInsert> composerPathInsertProvider(
    "composerPathInsert", [](Ref) { return std::make_shared<ComposerPathInsert>(); });
const Provider<ComposerContentRect> composerContentRectProvider(
    "composerContentRect", [](Ref) { return std::make_shared<ComposerContentRect>(); });

}  // namespace vessa
