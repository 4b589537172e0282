/*
 * Defines the provider through which the views share the desktop's brightness.
 */
#include "state/theme/platform_brightness.h"

namespace vessa {

const NotifierProvider<PlatformBrightnessNotifier> platformBrightnessProvider("platformBrightness");

}  // namespace vessa
