#include "state/hosts/expanded_account_device.h"

namespace vessa {

const NotifierProvider<ExpandedAccountDeviceNotifier> expandedAccountDeviceProvider("expandedAccountDevice");

}  // namespace vessa
