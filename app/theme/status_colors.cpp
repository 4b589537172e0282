/*
 * Keeps two fixed sets of twelve status colours and blends them. The table of member pointers
 * drives the rest: construction, interpolation and comparison each walk it, so a colour missing
 * from it would stay 0, never blend and never count as a difference.
 */
#include "theme/status_colors.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vessa {

namespace {

// The order is that of the colour lists passed to make() below; moving an entry here reassigns the
// constants there.
constexpr std::array<Argb StatusColors::*, 12> fields{
    &StatusColors::success,          &StatusColors::onSuccess,        &StatusColors::successContainer,
    &StatusColors::onSuccessContainer, &StatusColors::warning,        &StatusColors::onWarning,
    &StatusColors::warningContainer, &StatusColors::onWarningContainer, &StatusColors::info,
    &StatusColors::onInfo,           &StatusColors::infoContainer,    &StatusColors::onInfoContainer,
};

StatusColors make(std::array<Argb, 12> colors) {
  StatusColors set;
  for (std::size_t i = 0; i < fields.size(); ++i) set.*fields[i] = colors[i];
  return set;
}

}  // namespace

const StatusColors StatusColors::light = make({0xFF1E8E3E, 0xFFFFFFFF, 0xFFDFF6E3, 0xFF1E8E3E, 0xFFFF8F00, 0xFF3D2100,
                                               0xFFFFF8E1, 0xFF4A3000, 0xFF1A73E8, 0xFFFFFFFF, 0xFFDDE9FF, 0xFF1A73E8});
const StatusColors StatusColors::dark = make({0xFF4CC26F, 0xFF0E2916, 0xFF0E2916, 0xFF9FDFB2, 0xFFFFECB3, 0xFF3D2100,
                                              0xFF3D2100, 0xFFFFECB3, 0xFF8AB4F8, 0xFF0A2756, 0xFF0A2756, 0xFF8AB4F8});

Argb lerpColor(Argb from, Argb to, double t) {
  Argb out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // The shift binds tighter than the mask, so this takes one byte: blue first, alpha last.
    double a = from >> shift & 0xFF;
    double b = to >> shift & 0xFF;
    // From 30 to 76 at t = 0.25 gives 41.5, rounded to 42. The clamp keeps a t outside 0..1 from
    // spilling into the neighbouring channel.
    auto channel = static_cast<Argb>(std::clamp(std::lround(a + (b - a) * t), 0L, 255L));
    out |= channel << shift;
  }
  return out;
}

StatusColors StatusColors::lerp(const ThemeExtension* other, double t) const {
  // A null `other` fails the cast as well and leads to the same unchanged copy.
  const auto* target = dynamic_cast<const StatusColors*>(other);
  if (!target) return *this;
  StatusColors mixed;
  for (auto field : fields) mixed.*field = lerpColor(this->*field, target->*field, t);
  return mixed;
}

bool StatusColors::operator==(const StatusColors& other) const {
  return std::all_of(fields.begin(), fields.end(), [&](auto field) { return this->*field == other.*field; });
}

}  // namespace vessa
