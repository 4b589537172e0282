#pragma once

// The one line at the end of a timeline that says what the agent does now,
// as plain values; the painter and the view only draw it.

#include <optional>
#include <string>
#include <string_view>

#include "core/async/clock.h"
#include "core/base/instant.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/session_list/agent_presence.h"
#include "state/kit/kit_icon.h"

typedef struct _cairo cairo_t;

namespace vessa {

class AppLocalizations;
class VessaPainter;
struct AppTheme;

enum class PresenceRowTone {
  // On-surface at 0.5 (icon and static text), or 0.65 (breathing text).
  muted,
  primary,
  error,
};

struct AgentPresenceRowFace {
  KitIcon icon = KitIcon::info;
  bool breathing = false;
  PresenceRowTone iconTone = PresenceRowTone::muted;
  PresenceRowTone textTone = PresenceRowTone::muted;
  std::string text;
  // The waiting mascot's stage after a minute of work.
  std::optional<int> stage;
  // Its caption, on rows wide enough.
  std::optional<std::string> quip;

  bool operator==(const AgentPresenceRowFace&) const = default;
};

// Rows at least this wide name the brand's thinking phrase instead of its
// short verb.
inline constexpr double kPresencePhraseMinWidth = 280;
inline constexpr double kPresenceQuipMinWidth = 340;

// Now minus since, never negative; none without since.
std::optional<Duration> presenceElapsed(const AgentPresence& presence, Instant now);
std::string_view stripTrailingEllipsis(std::string_view text);
std::string presenceCompactVerb(AgentBrand brand, const AppLocalizations& texts);
// "" when there is no age, "just now" under a minute, else "5m ago".
std::string presenceAgo(const std::optional<Instant>& time, Instant now, const AppLocalizations& texts);

// The face at `width` (the row's inner width, without its insets).
AgentPresenceRowFace agentPresenceRowFace(const AgentPresence& presence, AgentBrand brand, Instant now, double width,
                                          const AppLocalizations& texts);

// Insets of the row around its line.
inline constexpr double kPresenceRowInsetX = 12;
inline constexpr double kPresenceRowInsetTop = 4;
inline constexpr double kPresenceRowInsetBottom = 6;
inline constexpr double kPresenceMascotWidth = 42;
inline constexpr double kPresenceMascotHeight = 46;

// Height of the whole row, insets included.
double measureAgentPresenceRow(const AgentPresenceRowFace& face, const AppTheme& theme);
// Paints the whole row at `width` (insets included); `breath` 0..1 moves a
// breathing icon, `mascot` is drawn where the face has a stage.
void paintAgentPresenceRow(cairo_t* cr, const AgentPresenceRowFace& face, double width, double breath,
                           const VessaPainter* mascot, const AppTheme& theme);
// Where the mascot sits in a row of `width` (insets included).
double presenceMascotX(double width);

}  // namespace vessa
