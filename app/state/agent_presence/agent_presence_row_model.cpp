/*
 * Works out and paints the one-line status row under an agent's chat. agentPresenceRowFace first
 * reduces a presence to a face of icon, tones, text and optional extras; measuring and painting
 * then need only that face and the theme. Both take the line height from the same helper, so the
 * measured height fits what is painted. The stage links the parts: it is set only for working
 * agents with a known start, and it decides on the quip, the room for the mascot and the taller
 * line.
 */
#include "state/agent_presence/agent_presence_row_model.h"

#include <cairo.h>

#include <algorithm>

#include "domain/kit/relative_time.h"
#include "domain/observation/agent_compaction.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/agent_brand_label.h"
#include "state/chat_bubbles/vessa_reaction.h"
#include "state/discovery/session_activity_texts.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

constexpr double kIconSize = 16;
constexpr double kIconGap = 8;
constexpr double kQuipGap = 10;
constexpr double kMascotGap = 6;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

AgentPresenceRowFace staticFace(KitIcon icon, std::string text) {
  AgentPresenceRowFace face;
  face.icon = icon;
  face.text = std::move(text);
  return face;
}

// The verb is the reported reason if there is one, else a thinking phrase on a wide row or the
// compact verb on a narrow one. The elapsed time and a single ellipsis follow it.
AgentPresenceRowFace workingFace(const AgentPresence& presence, AgentBrand brand, Instant now, double width,
                                 const AppLocalizations& texts) {
  const auto elapsed = presenceElapsed(presence, now);
  std::optional<std::string> reason;
  // The label of a live turn is shown as it stands; any other goes through the localized reasons
  // and may come back empty.
  if (presence.fromLiveTurn) {
    reason = presence.activityLabel;
  } else {
    reason = localizedSessionActivityReason(texts, presence.activityLabel);
  }
  std::string verb;
  if (reason && !reason->empty()) {
    // The label's own ellipsis is removed because one is added after the time: "Building..."
    // becomes "Building", the time in brackets, then the ellipsis.
    verb = stripTrailingEllipsis(*reason);
  } else if (width >= kPresencePhraseMinWidth) {
    verb = stripTrailingEllipsis(agentThinkingPhrase(texts, brand));
  } else {
    verb = presenceCompactVerb(brand, texts);
  }
  AgentPresenceRowFace face;
  face.icon = KitIcon::psychology;
  face.breathing = true;
  face.iconTone = PresenceRowTone::primary;
  face.text = verb;
  if (elapsed) {
    face.text += " (" + formatCompactionElapsed(*elapsed) + ")";
    face.stage = vessaReactionStage(*elapsed);
  }
  face.text += kEllipsis;
  // The quip needs a stage, hence a known start time, as well as enough width.
  if (face.stage && width >= kPresenceQuipMinWidth) face.quip = std::string(vessaReactionQuip(texts, *face.stage));
  return face;
}

// mutedAlpha affects the muted tone only; the primary and error colors are returned as the theme
// has them.
Argb toneColor(PresenceRowTone tone, double mutedAlpha, const AppTheme& theme) {
  switch (tone) {
    case PresenceRowTone::primary:
      return theme.colorScheme.primary;
    case PresenceRowTone::error:
      return theme.colorScheme.error;
    case PresenceRowTone::muted:
      break;
  }
  return withOpacity(theme.colorScheme.onSurface, mutedAlpha);
}

KitTextStyle labelMedium(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 12, 500, 0}; }
KitTextStyle labelSmall(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 11, 500, 0}; }

// Measured on a scratch context, so it works before there is a surface to paint on. A face with a
// stage reserves the mascot's height even if no mascot is passed to the painter.
double lineHeight(const AgentPresenceRowFace& face, const AppTheme& theme) {
  ScratchContext scratch;
  KitText text(scratch.cr, face.text, labelMedium(theme));
  const double line = std::max(text.height(), kIconSize);
  return face.stage ? std::max(line, kPresenceMascotHeight) : line;
}

}  // namespace

std::optional<Duration> presenceElapsed(const AgentPresence& presence, Instant now) {
  if (!presence.activeSince) return std::nullopt;
  const auto micros = now.microsecondsSinceEpoch() - presence.activeSince->microsecondsSinceEpoch();
  // A start later than now, as when two clocks disagree, counts as zero instead of a negative
  // time.
  return Duration(std::max<std::int64_t>(0, micros));
}

// Removes one ellipsis at most, in either spelling. The result is a view into the argument, so a
// caller passing a temporary must copy it within the same expression, as workingFace does.
std::string_view stripTrailingEllipsis(std::string_view text) {
  if (text.ends_with(kEllipsis)) return text.substr(0, text.size() - kEllipsis.size());
  if (text.ends_with("...")) return text.substr(0, text.size() - 3);
  return text;
}

std::string presenceCompactVerb(AgentBrand brand, const AppLocalizations& texts) {
  switch (brand) {
    case AgentBrand::claude:
      return std::string(texts.chatClauding());
    case AgentBrand::codex:
      return std::string(texts.chatCodexing());
    case AgentBrand::grok:
      return std::string(texts.chatGrokking());
    case AgentBrand::zai:
      return "Z.ai";
    case AgentBrand::deepseek:
      return std::string(texts.chatDeepseeking());
    case AgentBrand::pi:
      return "Pi";
    case AgentBrand::omp:
      return "OMP";
    case AgentBrand::antigravity:
      return std::string(texts.commonAntigravity());
  }
  // Reached only by a value outside the enumerators; having no default lets the compiler warn
  // about a brand added later.
  return {};
}

// Empty when relativeTime gives no age. An age of "now" gets its own phrase, since it would not
// fit the "ago" wording.
std::string presenceAgo(const std::optional<Instant>& time, Instant now, const AppLocalizations& texts) {
  const auto age = relativeTime(time, now);
  if (age.empty()) return {};
  if (age == "now") return std::string(texts.sessionJustNow());
  return texts.sessionAgo(age);
}

// Only the working face depends on the width and can carry a stage or quip, so the other kinds
// need no new face when the row is resized.
AgentPresenceRowFace agentPresenceRowFace(const AgentPresence& presence, AgentBrand brand, Instant now, double width,
                                          const AppLocalizations& texts) {
  switch (presence.presenceKind) {
    case AgentPresenceKind::stopped:
      return staticFace(KitIcon::stopCircle, std::string(texts.chatStopped()));
    case AgentPresenceKind::needsInput: {
      auto face = staticFace(KitIcon::helpOutline, std::string(texts.commonWaitingAnswer()));
      face.breathing = true;
      face.iconTone = PresenceRowTone::primary;
      return face;
    }
    case AgentPresenceKind::disconnected: {
      // The same word in every language.
      std::string text = "Disconnected";
      const auto ago = presence.paneObservedAt ? presenceAgo(presence.paneObservedAt, now, texts) : std::string();
      if (presence.paneObservedAt) {
        const auto suffix = texts.chatPresenceLastUpdate(ago);
        // The separator is added only together with a suffix, so the text never ends in a dangling
        // one.
        if (!suffix.empty()) text += " \xC2\xB7 " + suffix;
      }
      return staticFace(KitIcon::cloudOff, std::move(text));
    }
    case AgentPresenceKind::idle: {
      const auto reason = localizedSessionActivityReason(texts, presence.activityLabel);
      // An idle session with a reason is shown as an error; without one the agent is ready for
      // more.
      if (!reason) {
        return staticFace(KitIcon::checkCircleOutline, texts.chatPresenceReadyForMore(brandLabel(brand, &texts)));
      }
      auto face = staticFace(KitIcon::errorOutline, *reason);
      face.iconTone = PresenceRowTone::error;
      face.textTone = PresenceRowTone::error;
      return face;
    }
    case AgentPresenceKind::working:
      return workingFace(presence, brand, now, width, texts);
  }
  return {};
}

double measureAgentPresenceRow(const AgentPresenceRowFace& face, const AppTheme& theme) {
  return kPresenceRowInsetTop + lineHeight(face, theme) + kPresenceRowInsetBottom;
}

double presenceMascotX(double width) { return width - kPresenceRowInsetX - kPresenceMascotWidth; }

// Space is given out from the right: first the mascot, then the quip, and the status text gets
// what remains. breath runs the pulse and matters only for a breathing face.
void paintAgentPresenceRow(cairo_t* cr, const AgentPresenceRowFace& face, double width, double breath,
                           const VessaPainter* mascot, const AppTheme& theme) {
  const double line = lineHeight(face, theme);
  const double top = kPresenceRowInsetTop;
  double right = width - kPresenceRowInsetX;
  // Depends on the stage, not on the mascot pointer, so the text keeps its place when no painter
  // is given.
  if (face.stage) right = presenceMascotX(width) - kMascotGap;

  std::optional<KitText> quip;
  double quipWidth = 0;
  if (face.quip) {
    quip.emplace(cr, *face.quip, labelSmall(theme));
    // The caption gives way to the status text first.
    quipWidth = std::min(quip->width(), std::max(0.0, (right - kPresenceRowInsetX) / 3));
    // The quip gets at most a third of the room: with 300 pixels between the left inset and right,
    // a quip 140 wide is cut to 100. The lower bound of 1 keeps the layout width positive on a
    // very narrow row.
    quip->setWidth(std::max(1.0, quipWidth), 1);
    right -= quipWidth + kQuipGap;
  }

  // From breath 0 to 1 the scale goes from 0.9 to 1.05 and the opacity from 0.78 to 1.
  const double scale = face.breathing ? 0.9 + 0.15 * breath : 1;
  const double iconOpacity = face.breathing ? 0.78 + 0.22 * breath : 1;
  auto icon = KitText::icon(cr, face.icon, kIconSize);
  cairo_save(cr);
  // The origin moves to the icon's center before scaling, so the icon grows around its middle
  // instead of drifting away from its corner.
  cairo_translate(cr, kPresenceRowInsetX + kIconSize / 2, top + line / 2);
  cairo_scale(cr, scale, scale);
  icon.paint(cr, -icon.width() / 2, -icon.height() / 2, toneColor(face.iconTone, 0.5, theme), iconOpacity);
  cairo_restore(cr);

  const double textX = kPresenceRowInsetX + kIconSize + kIconGap;
  KitText text(cr, face.text, labelMedium(theme));
  // Without this limit a long status would run under the quip or the mascot.
  text.setWidth(std::max(1.0, right - textX), 1);
  text.paint(cr, textX, top + (line - text.height()) / 2, toneColor(face.textTone, face.breathing ? 0.65 : 0.5, theme));

  if (quip) {
    // right was moved left by the quip's width and the gap, so adding the gap back gives the
    // quip's left edge.
    quip->paint(cr, right + kQuipGap, top + (line - quip->height()) / 2, theme.colorScheme.onSurface, 0.5);
  }
  if (face.stage && mascot) {
    cairo_save(cr);
    cairo_translate(cr, presenceMascotX(width), top + (line - kPresenceMascotHeight) / 2);
    mascot->paint(cr, kPresenceMascotWidth, kPresenceMascotHeight);
    cairo_restore(cr);
  }
}

}  // namespace vessa
