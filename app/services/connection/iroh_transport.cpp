#include "services/connection/iroh_transport.h"

#include "core/base/errors.h"

namespace vessa {

Task<void> ensureIrohRuntime() {
  throw UnsupportedError(kIrohRuntimeMissing);
  co_return;
}

Task<std::shared_ptr<IrohTransport>> createIrohTransport() {
  co_await ensureIrohRuntime();
  co_return nullptr;
}

}  // namespace vessa
