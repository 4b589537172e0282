#include "state/navigation/shell_nav.h"

namespace vessa {

void ShellNav::openProfile() { profileRequests.bump(); }

}  // namespace vessa
