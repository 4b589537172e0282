#pragma once

// The project rail's items in Cairo: the view sizes them by these layouts
// and paints them with these painters, so the goldens show what the window
// shows.

#include <optional>
#include <string>

#include "state/kit/kit_paint.h"
#include "state/projects/project_nav_tiles.h"

namespace vessa {

struct AppTheme;

// The pointer and keyboard states an item shows.
struct ProjectNavPaintState {
  bool hovered = false;
  bool focused = false;
  bool pressed = false;
};

// The onSurface overlay over an item: 12 % pressed, 10 % focused, 8 %
// hovered, the strongest state winning; none at rest.
std::optional<double> projectNavOverlayOpacity(const ProjectNavPaintState& state);

// A tile of `width` from its top left corner. At 172 or wider a folder icon
// leads and the host line starts under the name.
struct ProjectNavTileLayout {
  double height = 0;
  std::optional<KitRect> folder;
  std::optional<KitRect> pin;
  KitRect title;
  int titleLines = 1;
  std::optional<KitRect> hostLine;
};
inline constexpr double kProjectNavWideTile = 172;

ProjectNavTileLayout layoutProjectNavTile(const ProjectNavTile& tile, double width, const std::string& fontFamily);
void paintProjectNavTile(cairo_t* cr, const ProjectNavTile& tile, const ProjectNavPaintState& state, double width,
                         const AppTheme& theme);

// The round "SI" avatar over the title, both centred.
double projectNavSignInTileHeight(const ProjectNavSignInTile& tile, double width, const std::string& fontFamily);
void paintProjectNavSignInTile(cairo_t* cr, const ProjectNavSignInTile& tile, const ProjectNavPaintState& state,
                               double width, const AppTheme& theme);

double projectNavButtonHeight(const ProjectNavButton& button, double width, const std::string& fontFamily);
void paintProjectNavButton(cairo_t* cr, const ProjectNavButton& button, const ProjectNavPaintState& state,
                           double width, const AppTheme& theme);

// The line between the tiles and the action buttons.
inline constexpr double kProjectNavDividerHeight = 9;
void paintProjectNavDivider(cairo_t* cr, double width, const AppTheme& theme);

}  // namespace vessa
