/*
 * Builds an icon button whose tooltip and icon both follow from the dock geometry, and swaps them
 * when the geometry changes.
 */
#include "ui/files/file_geometry_toggle_button.h"

#include "state/files/file_preview_model.h"

namespace vessa::ui {

// The base is built before l10n_ takes l10n over, so both lookups still read it.
FileGeometryToggleButton::FileGeometryToggleButton(FileDockGeometry geometry, std::function<void()> onToggle,
                                                   std::function<AppTheme()> theme, L10nContext l10n)
    : IconButton(fileGeometryToggleFace(geometry, *l10n.l10n()).tooltip,
                 fileGeometryToggleFace(geometry, *l10n.l10n()).icon, std::move(theme), std::move(onToggle)),
      l10n_(std::move(l10n)) {
  set_name(std::string(kFileGeometryToggleKey));
}

void FileGeometryToggleButton::setGeometry(FileDockGeometry geometry) {
  auto face = fileGeometryToggleFace(geometry, *l10n_.l10n());
  setFace(std::move(face.tooltip), face.icon);
}

}  // namespace vessa::ui
