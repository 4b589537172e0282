#include "state/host_setup/host_edit.h"

#include "core/base/errors.h"

namespace vessa {

Task<void> HostEditNotifier::save() {
  if (state()) throw StateError("saving an edited host is not available yet");
  co_return;
}

Task<void> HostEditNotifier::deleteEditing() {
  if (state()) throw StateError("deleting an edited host is not available yet");
  co_return;
}

const NotifierProvider<HostEditNotifier> hostEditProvider("hostEdit");

}  // namespace vessa
