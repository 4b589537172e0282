#pragma once

// The voice button's face on Cairo: a 40-pixel circle with the equaliser
// glyph, its faded form while starting, four pulsing bars while recording,
// and a close mark in the error colour while a release would discard.

#include "state/voice_input/voice_input_button_model.h"
#include "theme/color_scheme.h"

typedef struct _cairo cairo_t;

namespace vessa {

inline constexpr double kVoiceInputButtonSize = 40;
inline constexpr double kVoiceInputGlyphSize = 22;

// Bar `index` (0 to 3) of the recording face at `phase` (0 to 1), as a
// share of the glyph square's height.
double voicePulseBarHeight(int index, double phase);

// Paints at the context's origin, kVoiceInputButtonSize across.
void paintVoiceInputButton(cairo_t* cr, VoiceInputPhase phase, double pulsePhase, const ColorScheme& colors);

}  // namespace vessa
