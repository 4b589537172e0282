#include "domain/virtual_display/host_screen_access.h"

#include "core/uuid.h"

namespace vessa {

std::string generateSessionToken() { return uuidV4(); }

}  // namespace vessa
