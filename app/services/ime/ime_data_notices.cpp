#include "services/ime/ime_data_notices.h"

namespace vessa {

void registerImeDataNotices() {}

}  // namespace vessa
