#pragma once

namespace vessa {

// Adds the notices of the bundled input-method data to the licence registry.
// No input-method data is bundled yet, so there is nothing to add; the
// keyboard work that bundles it registers its notices here.
void registerImeDataNotices();

}  // namespace vessa
