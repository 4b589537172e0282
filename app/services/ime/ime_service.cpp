#include "services/ime/ime_service.h"

namespace vessa {

ImeService& ImeService::instance() {
  static ImeService service;
  return service;
}

ImeComposer* ImeService::composerFor(ImeLanguage language) const {
  auto found = composers_.find(language);
  return found == composers_.end() ? nullptr : found->second.get();
}

Future<void> ImeService::ensureReady() {
  ++readyRequests_;
  if (!composers_.empty()) return Future<void>::fromValue();
  if (!preparation_) {
    // No engine to load: the preparation ends at once with nothing to offer.
    status_.setValue(ImeStatus::unavailable);
    preparation_ = Future<void>::fromValue();
  }
  return *preparation_;
}

}  // namespace vessa
