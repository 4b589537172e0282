#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/async/future.h"
#include "core/memory/weak_ref.h"
#include "theme/color_scheme.h"

namespace vessa {

// The platform's own colour schemes, built from the system accent colour
// (this platform offers no palette). Refreshes on request and reports a
// new pair only when a primary changed. Main loop only.
class ReactiveDynamicColorBuilder {
 public:
  using ReadAccent = std::function<Future<std::optional<Argb>>()>;
  using SchemesChanged = std::function<void(const ColorScheme& light, const ColorScheme& dark)>;

  ReactiveDynamicColorBuilder(ReadAccent readAccent, SchemesChanged onSchemesChanged);

  // After a brightness change, a return to the foreground, or a change the
  // desktop signals. Overlapping refreshes each apply their own answer.
  void refresh();
  // The system theme channel: "systemThemeChanged" refreshes 200 ms later;
  // other methods are ignored.
  void handleSystemThemeCall(std::string_view method);

  const std::optional<ColorScheme>& light() const { return light_; }
  const std::optional<ColorScheme>& dark() const { return dark_; }

 private:
  void apply(const ColorScheme& light, const ColorScheme& dark);

  ReadAccent readAccent_;
  SchemesChanged onSchemesChanged_;
  std::optional<ColorScheme> light_;
  std::optional<ColorScheme> dark_;
  // Answers that arrive after the builder is gone are dropped.
  WeakRefFactory<ReactiveDynamicColorBuilder> weak_{this};
};

// The standard schemes of an accent seed: the primary palette keeps the
// seed's hue at a chroma of at least 48; tone 40 light, 80 dark.
ColorScheme standardSchemeFromAccent(Argb accent, Brightness brightness);

}  // namespace vessa
