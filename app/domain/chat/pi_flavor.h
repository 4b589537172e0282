#pragma once

namespace vessa {

// Pi and its OMP build share one agent kind; stored by name, in this order.
enum class PiFlavor { pi, omp };

}  // namespace vessa
