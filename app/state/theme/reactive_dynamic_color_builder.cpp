/*
 * Builds a light and a dark scheme from the system accent and reports them when they change. The
 * constructor, a caller or the delayed theme signal starts refresh(), which waits for the accent;
 * apply() then compares, stores and reports the pair. The tasks hold the builder weakly and test
 * that reference after their wait.
 */
#include "state/theme/reactive_dynamic_color_builder.h"

#include <algorithm>

#include "core/async/async.h"
#include "core/async/task.h"

namespace vessa {

ColorScheme standardSchemeFromAccent(Argb accent, Brightness brightness) {
  Hct key = Hct::fromArgb(accent);
  // A dull accent is lifted and a vivid one kept: chroma 5 becomes 48, chroma 90 stays 90.
  TonalPalette primary(key.hue, std::max(48.0, key.chroma));
  // Only the primaries reach the rest of the application, as seeds.
  ColorScheme scheme = buildColorScheme(accent, brightness);
  scheme.primary = primary.tone(brightness == Brightness::dark ? 80 : 40);
  // Must follow the line above, or the tint would keep the primary that was just replaced.
  scheme.surfaceTint = scheme.primary;
  return scheme;
}

ReactiveDynamicColorBuilder::ReactiveDynamicColorBuilder(ReadAccent readAccent, SchemesChanged onSchemesChanged)
    : readAccent_(std::move(readAccent)), onSchemesChanged_(std::move(onSchemesChanged)) {
  refresh();
}

void ReactiveDynamicColorBuilder::refresh() {
  // The accent read starts here, while the builder is sure to exist; the task itself carries only
  // the future and the weak reference.
  auto run = [self = weak_.weakRef(), accent = readAccent_()]() -> Task<void> {
    std::optional<Argb> color = co_await accent;
    // Without an accent the schemes of the last answer stay in place.
    if (!self || !color) co_return;
    self->apply(standardSchemeFromAccent(*color, Brightness::light), standardSchemeFromAccent(*color, Brightness::dark));
  };
  // A coroutine lambda reads its captures from the lambda object, so that object has to last until
  // the task ends.
  spawn(callKeepingAlive(std::move(run)), "dynamicColor refresh");
}

void ReactiveDynamicColorBuilder::handleSystemThemeCall(std::string_view method) {
  if (method != "systemThemeChanged") return;
  auto later = [self = weak_.weakRef()]() -> Task<void> {
    co_await sleep(milliseconds(200));
    if (self) self->refresh();
  };
  spawn(callKeepingAlive(std::move(later)), "dynamicColor system theme");
}

void ReactiveDynamicColorBuilder::apply(const ColorScheme& light, const ColorScheme& dark) {
  if (light_ && dark_ && light_->primary == light.primary && dark_->primary == dark.primary) return;
  light_ = light;
  dark_ = dark;
  // The new pair is stored before this call, so a callback that reads light() or dark() sees it.
  if (onSchemesChanged_) onSchemesChanged_(light, dark);
}

}  // namespace vessa
