#include "state/diagnostics/keyring_diagnostics.h"

#include <iterator>
#include <utility>

#include "core/async/event_loop.h"

namespace vessa {

void KeyringDiagnostics::record(KeyringDiagnostic failure) {
  auto kept = state();
  kept.push_back(std::move(failure));
  if (kept.size() > kKept) kept.erase(kept.begin(), std::next(kept.begin(), static_cast<long>(kept.size() - kKept)));
  setState(std::move(kept));
}

void captureKeyringDiagnostic(const Ref& ref, std::string code, std::string message) {
  KeyringDiagnostic failure{std::move(code), std::move(message), EventLoop::current().clock().now().toUtc()};
  ref.read(keyringDiagnosticsProvider.notifier())->record(std::move(failure));
}

const NotifierProvider<KeyringDiagnostics> keyringDiagnosticsProvider("keyringDiagnostics");

}  // namespace vessa
