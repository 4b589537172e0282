/*
 * Wires the file dock to the composer through two callbacks that hold the rectangle slot and the
 * preview notifier, so each call looks at the state of that moment, not at a value copied when the
 * provider was built.
 */
#include "state/composer/composer_file_dock.h"

#include <memory>

#include "state/composer/attachments/composer_image_preview.h"
#include "state/composer/composer_path_insert.h"
#include "state/files/file_dock_composer.h"

namespace vessa {

ProviderOverride composerFileDockOverride() {
  return fileDockComposerProvider.overrideWith([](Ref ref) {
    auto rect = ref.read(composerContentRectProvider);
    auto preview = ref.read(composerImagePreviewProvider.notifier());
    FileDockComposer composer;
    composer.contentRectKnown = [rect] { return rect->value().has_value(); };
    composer.clearImagePreview = [preview] { preview->clear(); };
    return std::make_shared<const FileDockComposer>(std::move(composer));
  });
}

}  // namespace vessa
