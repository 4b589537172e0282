/*
 * Holds the state a provider's key card is drawn from and carries a typed key to a key file on the
 * host. The setters change one value and notify the listeners only on a real change; the free
 * functions turn provider and state into texts, addresses and a form. A save runs as a free
 * coroutine over a weak reference, because the launcher can close while the host is being reached.
 * It therefore copies what it needs before its first wait and asks again after the waits whether
 * the fields may still be touched.
 */
#include "state/launcher/provider_key_cards.h"

#include <exception>

#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "platform/assets.h"
#include "services/browser/web_link.h"
#include "services/launcher/provider_env_files.h"
#include "state/agent_control/vendor_endpoints_provider.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {
namespace {

constexpr const char* kDeepseekModelsAsset = "config/deepseek_models.json";

// The weak reference is tested first, so `stillShown` is not called once the fields are gone. An
// empty `stillShown` counts as shown.
bool alive(const WeakRef<ProviderKeyFields>& fields, const std::function<bool()>& stillShown) {
  return fields && (!stillShown || stillShown());
}

const char* providerName(KeyProvider provider) { return provider == KeyProvider::deepseek ? "DeepSeek" : "Z.ai"; }

// The catalogue is what Codex reads for DeepSeek's models; the launch works
// without it, so its failure only leaves a line in the log.
Task<void> writeModelsCatalogue(std::shared_ptr<SshHandle> handle) {
  try {
    // Failures end in this function: saveProviderKey awaits it after the key file is written, and
    // an exception passing through would make the saved key count as not saved.
    co_await writeDeepseekModelsFile(std::move(handle), co_await loadAssetText(kDeepseekModelsAsset));
  } catch (const std::exception& error) {
    logLine(std::string("the DeepSeek model list was not written after the key: ") + error.what());
  }
}

}  // namespace

ProviderKeyCardTexts providerKeyCardTexts(const AppLocalizations& texts, KeyProvider provider) {
  const bool deepseek = provider == KeyProvider::deepseek;
  // The values fill the struct by position, so their order must follow the order of its fields.
  return {
      std::string(deepseek ? texts.sessionUseOwnDeepseekApi() : texts.sessionUseOwnGlmCoding()),
      std::string(deepseek ? texts.sessionDeepseekApiKey() : texts.sessionZAiApiKey()),
      std::string(texts.sessionPasteKey()),
      std::string(texts.sessionGetKey()),
      std::string(texts.sessionSave()),
  };
}

std::optional<std::string> providerKeyFieldKey(KeyProvider provider) {
  if (provider == KeyProvider::deepseek) return "new-session-deepseek-key-field";
  return std::nullopt;
}

std::string providerKeyPage(const ProviderKeyPages& pages, KeyProvider provider) {
  return provider == KeyProvider::deepseek ? pages.deepseek : pages.zai;
}

ProviderKeyFieldsForm providerKeyFieldsForm(const std::optional<bool>& keyPresent) {
  // The optional itself is tested before its value: none gives the spinner, while a present
  // `false` gives the card.
  if (!keyPresent) return ProviderKeyFieldsForm::checking;
  return *keyPresent ? ProviderKeyFieldsForm::hidden : ProviderKeyFieldsForm::card;
}

ProviderKeyFields::ProviderKeyFields(KeyProvider provider, ProviderContainer& container,
                                     std::shared_ptr<const AppLocalizations> texts, OpenLink openLink)
    : provider_(provider),
      container_(container),
      texts_(std::move(texts)),
      openLink_(openLink ? std::move(openLink) : OpenLink([](const std::string& address) { launchWebAddress(address); })) {}

ProviderKeyFields::~ProviderKeyFields() = default;

void ProviderKeyFields::setKeyPresent(std::optional<bool> present) {
  // Unknown and `false` are different values here, so going from none to `false` does notify and
  // the spinner gives way to the card.
  if (present == keyPresent_) return;
  keyPresent_ = present;
  notifyListeners();
}

void ProviderKeyFields::setTypedKey(std::string key) {
  if (key == typedKey_) return;
  typedKey_ = std::move(key);
  notifyListeners();
}

void ProviderKeyFields::setSaving(bool saving) {
  if (saving == saving_) return;
  saving_ = saving;
  notifyListeners();
}

ProviderKeyCardTexts ProviderKeyFields::texts() const { return providerKeyCardTexts(*texts_, provider_); }

void ProviderKeyFields::openKeyPage() {
  // The address is looked up at each call, not kept from construction.
  openLink_(providerKeyPage(container_.read(vendorEndpointsProvider)->keyPages, provider_));
}

Task<void> ProviderKeyFields::save(HostHandleGetter hostHandle, std::function<bool()> stillShown) {
  // Passes a weak reference and a copy of the key, so the running save does not depend on this
  // object staying alive.
  return saveProviderKey(weakRef(), typedKey_, std::move(hostHandle), std::move(stillShown));
}

Task<void> saveProviderKey(WeakRef<ProviderKeyFields> fields, std::string typedKey, HostHandleGetter hostHandle,
                           std::function<bool()> stillShown) {
  const std::string key(trimWhiteSpace(typedKey));
  // A key of blanks only is empty after the trim and stops here, before any state changes. No wait
  // lies between this test and setSaving(true), so two saves on the main loop cannot both get past
  // it.
  if (!fields || key.empty() || fields->saving_) co_return;
  // What the flow needs after its waits, taken while the fields exist.
  const KeyProvider provider = fields->provider_;
  ProviderContainer& container = fields->container_;
  const std::shared_ptr<const AppLocalizations> texts = fields->texts_;
  const std::shared_ptr<SnackBarSlot> bars = container.read(snackBarSlotProvider);
  const std::string zaiBaseUrl = container.read(vendorEndpointsProvider)->models.zaiAnthropicBase;
  fields->setSaving(true);

  std::shared_ptr<SshHandle> handle;
  bool saved = false;
  try {
    // An empty getter leaves the handle null and ends in the same warning as a getter that finds
    // no host.
    if (hostHandle) handle = co_await hostHandle();
    if (handle) {
      if (provider == KeyProvider::zai) {
        co_await writeZaiEnvFile(handle, key, zaiBaseUrl);
      } else {
        // The key file comes first: if writing it throws, the catalogue is not attempted and
        // `saved` stays false.
        co_await writeDeepseekEnvFile(handle, key);
        co_await writeModelsCatalogue(handle);
      }
      saved = true;
    }
  } catch (const std::exception& error) {
    // The writers' messages name the file, never the key.
    logLine(std::string("the ") + providerName(provider) + " key was not saved: " + error.what());
  }
  // The handle tells the two failures apart. A getter that throws leaves it null and gives the
  // host warning; a writer that throws does so with a handle and gives the save error. The bars
  // were taken before the waits, so they can be shown without the fields.
  if (saved) {
    if (alive(fields, stillShown)) {
      fields->setTypedKey("");
      fields->setKeyPresent(true);
    }
  } else if (!handle) {
    AppSnackBars::showWarning(*bars, std::string(texts->sessionTReachHostCheck()));
  } else {
    AppSnackBars::showError(*bars, std::string(texts->sessionCouldNotSaveKey()));
  }
  if (alive(fields, stillShown)) fields->setSaving(false);
}

}  // namespace vessa
