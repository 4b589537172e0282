/*
 * Logs the process age at the first paint of each start-up screen and ignores later paints.
 */
#include "ui/diagnostics/startup_paints.h"

#include <string>

#include "core/base/log.h"
#include "core/io/process_age.h"

namespace vessa::ui {

void noteStartupPaint(StartupScreen screen) {
  // Main thread only, as painting is.
  static bool noted[2] = {false, false};
  bool& done = noted[static_cast<int>(screen)];
  if (done) return;
  // Set before the age is read, so an age that cannot be found is logged once as "unknown" and not
  // tried again.
  done = true;
  const auto age = processAge();
  const char* field =
      screen == StartupScreen::signIn ? "sign_in_painted_since_process_start_ms" : "rail_painted_since_process_start_ms";
  logFields("startup", {{field, age ? std::to_string(age->count() / 1000) : "unknown"}});
}

}  // namespace vessa::ui
