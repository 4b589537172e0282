#include "state/voice_input/voice_transcription_consent.h"

#include "core/providers/provider_container.h"
#include "state/auth/auth_providers.h"

namespace vessa {

namespace {

// The state now once it has settled: the build's future keeps the first
// load's answer, not what set() stored since.
Task<bool> settledConsent(ProviderContainer& container) {
  const AsyncValue<bool> now = container.read(voiceTranscriptionConsentProvider);
  if (!now.isLoading()) {
    if (now.hasError()) std::rethrow_exception(now.error());
    co_return now.requireValue();
  }
  // Listened to while it loads, so that a change of user meanwhile rebuilds
  // it rather than leaving the wait on a build nobody runs.
  const ProviderSubscription listening =
      container.listen(voiceTranscriptionConsentProvider, [](const auto&, const auto&) {});
  co_return co_await container.read(voiceTranscriptionConsentProvider.future());
}

}  // namespace

Task<bool> VoiceTranscriptionConsentNotifier::build() {
  Ref ref = this->ref();
  const std::optional<std::string> userId = ref.watch(authUserProvider.select(signedInUserIdOf));
  const auto store = ref.read(voiceTranscriptionConsentStoreProvider);
  co_return co_await store->load(userId);
}

Task<void> VoiceTranscriptionConsentNotifier::set(bool value) {
  Ref ref = this->ref();
  const std::optional<std::string> userId = signedInUserIdOf(ref.read(authUserProvider));
  const auto store = ref.read(voiceTranscriptionConsentStoreProvider);
  co_await store->save(userId, value);
  if (!ref.mounted()) co_return;
  // A sign-out or switch during the save leaves the state to the rebuild.
  if (signedInUserIdOf(ref.read(authUserProvider)) != userId) co_return;
  setData(userId ? value : false);
}

Task<bool> ensureVoiceTranscriptionConsent(ProviderContainer& container, std::function<bool()> mounted,
                                           std::function<Task<bool>()> askUser) {
  const bool given = co_await settledConsent(container);
  if (given) co_return true;
  if (!mounted()) co_return false;
  const bool confirmed = co_await askUser();
  if (!confirmed || !mounted()) co_return false;
  const auto notifier = container.read(voiceTranscriptionConsentProvider.notifier());
  co_await notifier->set(true);
  const auto* now = container.read(voiceTranscriptionConsentProvider).valueOrNull();
  co_return now != nullptr && *now;
}

const Provider<const VoiceTranscriptionConsentStore> voiceTranscriptionConsentStoreProvider(
    "voiceTranscriptionConsentStore", [](Ref ref) {
      return std::make_shared<const VoiceTranscriptionConsentStore>(ref.watch(preferenceStoreProvider));
    });
const AsyncNotifierProvider<VoiceTranscriptionConsentNotifier> voiceTranscriptionConsentProvider(
    "voiceTranscriptionConsent", {.retry = [](int, const std::exception_ptr&) { return std::optional<Duration>(); }});

}  // namespace vessa
