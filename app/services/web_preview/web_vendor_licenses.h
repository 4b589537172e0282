#pragma once

namespace vessa {

// Adds the notices of the JavaScript bundles the application ships for its
// diagrams and previews (Mermaid, Redoc, Viz.js) to the licence registry,
// read from assets/licenses/ only when the licences page asks. Once per run.
void registerWebVendorLicenses();

}  // namespace vessa
