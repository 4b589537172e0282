#pragma once

#include "theme/cam16.h"

namespace vessa {

// Something a theme carries beyond its colour scheme; animated theme
// changes interpolate each one with another of the same kind.
struct ThemeExtension {
  virtual ~ThemeExtension() = default;
};

// Success, warning and info colours, fixed per brightness.
struct StatusColors final : ThemeExtension {
  Argb success = 0, onSuccess = 0, successContainer = 0, onSuccessContainer = 0;
  Argb warning = 0, onWarning = 0, warningContainer = 0, onWarningContainer = 0;
  Argb info = 0, onInfo = 0, infoContainer = 0, onInfoContainer = 0;

  static const StatusColors light;
  static const StatusColors dark;

  // Unchanged when `other` is not a StatusColors.
  StatusColors lerp(const ThemeExtension* other, double t) const;
  bool operator==(const StatusColors& other) const;
};

// Each channel, alpha included, interpolated and rounded.
Argb lerpColor(Argb from, Argb to, double t);

}  // namespace vessa
