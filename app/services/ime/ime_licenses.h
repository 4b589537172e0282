#pragma once

namespace vessa {

// Adds the notices of the input-method engines and data the keyboard's
// input methods are built on to the licence registry, read from
// assets/licenses/ only when the licences page asks. Once per run.
void registerImeLicenses();

}  // namespace vessa
