#pragma once

// The faces of the composer's attachment tiles and the strip's count line,
// painted without a display so that the views only place and wire them.

#include <memory>

#include "state/composer/attachments/composer_attachment_strip_model.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vessa {

inline constexpr double kComposerTileSize = 72;
inline constexpr double kComposerTileGap = 8;
inline constexpr double kComposerTileRemoveSize = 22;
inline constexpr double kComposerTileRemoveInset = 3;

// What an image tile (or a pending tile with kept bytes) shows.
struct ComposerTilePicture {
  enum class State { none, decoded, loading, broken, undecodable };
  State state = State::none;
  // Set when decoded; scaled to cover the tile.
  std::shared_ptr<cairo_surface_t> surface;
  // The spinner's turn, 0 to 1, while loading.
  double spinnerPhase = 0;
};

// The whole 72 × 72 tile at the origin: content, veil and centre mark of a
// pending tile, the frame, and the remove button.
void paintComposerAttachmentTile(cairo_t* cr, const ComposerAttachmentTile& tile, const ComposerTilePicture& picture,
                                 const AppTheme& theme);

// Where the remove button sits in the tile.
KitRect composerTileRemoveRect();

// The icon and label above the band; its height.
double composerCountLineHeight(const AppTheme& theme);
void paintComposerCountLine(cairo_t* cr, const ComposerAttachmentCountLine& line, const AppTheme& theme);

}  // namespace vessa
