#include "state/markdown_editor/markdown_image_drop.h"

#include <exception>
#include <utility>

#include "core/base/log.h"
#include "state/markdown_editor/markdown_insert_sheet_model.h"

namespace vessa {

Task<std::optional<MarkdownDroppedImage>> readFirstDroppedImage(std::vector<DroppedFile> files) {
  for (auto& file : files) {
    auto type = markdownDropImageMimeType(file.reportedType, file.name);
    if (!type) continue;
    PickedFile picked;
    picked.name = file.name;
    picked.path = file.path;
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
      bytes = co_await readPickedFileUpTo(std::move(picked), kMarkdownImageMaxBytes);
    } catch (...) {
      // A drop that reads nothing is ignored; the next file may still do.
      logFailure("markdown", "reading the dropped image " + file.name, std::current_exception());
      continue;
    }
    if (!bytes || bytes->empty()) continue;
    co_return MarkdownDroppedImage{std::move(*bytes), std::move(*type)};
  }
  co_return std::nullopt;
}

}  // namespace vessa
