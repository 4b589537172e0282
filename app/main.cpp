#include "main.h"

namespace vessa {

void appMain() {}

}  // namespace vessa
