#pragma once

// The launcher's key cards of the two launch kinds that run a stock agent
// CLI against another provider (DeepSeek in Codex, Z.ai in Claude Code): what
// each says, where its key page is, and how a typed key reaches the host's
// private key file. The key lives only in the field and on its way to the
// host's standard input: never stored here, logged or named to assistive
// technology.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"

namespace vessa {

class AppLocalizations;
class ProviderContainer;
class SshHandle;
struct ProviderKeyPages;

enum class KeyProvider { deepseek, zai };

struct ProviderKeyCardTexts {
  std::string explanation;
  // The field's accessible name.
  std::string fieldLabel;
  std::string hint;
  std::string getKey;
  std::string save;
  bool operator==(const ProviderKeyCardTexts&) const = default;
};
ProviderKeyCardTexts providerKeyCardTexts(const AppLocalizations& texts, KeyProvider provider);
// "new-session-deepseek-key-field"; Z.ai's field has no key.
std::optional<std::string> providerKeyFieldKey(KeyProvider provider);
std::string providerKeyPage(const ProviderKeyPages& pages, KeyProvider provider);

// What the launcher shows for a provider: a small spinner while the host is
// still checked, nothing once it has a key, the card while it has none.
enum class ProviderKeyFieldsForm { checking, hidden, card };
ProviderKeyFieldsForm providerKeyFieldsForm(const std::optional<bool>& keyPresent);

// The launcher's ready SSH handle of its host; null when there is none.
using HostHandleGetter = std::function<Task<std::shared_ptr<SshHandle>>()>;

// One provider's key fields in the launcher: whether the host has a key
// (none while unknown), the typed key and whether a save runs. Main loop
// only; listeners hear of every change.
class ProviderKeyFields : public Listenable {
 public:
  using OpenLink = std::function<void(const std::string&)>;

  // `container` gives the snack bars and the vendors' addresses and must
  // outlive this; `openLink` opens the key page (the desktop's browser by
  // default).
  ProviderKeyFields(KeyProvider provider, ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                    OpenLink openLink = {});
  ~ProviderKeyFields() override;

  KeyProvider provider() const { return provider_; }
  const std::optional<bool>& keyPresent() const { return keyPresent_; }
  void setKeyPresent(std::optional<bool> present);
  ProviderKeyFieldsForm form() const { return providerKeyFieldsForm(keyPresent_); }
  const std::string& typedKey() const { return typedKey_; }
  void setTypedKey(std::string key);
  bool saving() const { return saving_; }
  ProviderKeyCardTexts texts() const;

  // Opens the provider's key page outside the application.
  void openKeyPage();

  // Saves the typed key to the host (see saveProviderKey).
  Task<void> save(HostHandleGetter hostHandle, std::function<bool()> stillShown);

  WeakRef<ProviderKeyFields> weakRef() const { return weak_.weakRef(); }

 private:
  friend Task<void> saveProviderKey(WeakRef<ProviderKeyFields> fields, std::string typedKey,
                                    HostHandleGetter hostHandle, std::function<bool()> stillShown);
  void setSaving(bool saving);

  KeyProvider provider_;
  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  OpenLink openLink_;
  std::optional<bool> keyPresent_;
  std::string typedKey_;
  bool saving_ = false;
  WeakRefFactory<ProviderKeyFields> weak_{this};
};

// Trims the key; nothing when it is blank or a save of these fields runs.
// Without a host handle: the warning bar, the key kept. Otherwise writes the
// provider's key file (DeepSeek then its model catalogue, whose failure is
// ignored) and, while the launcher is still shown, empties the field and
// records the key as present. A failed write shows the error bar and keeps
// the key. The fields are touched after a wait only while they exist and
// `stillShown` holds.
Task<void> saveProviderKey(WeakRef<ProviderKeyFields> fields, std::string typedKey, HostHandleGetter hostHandle,
                           std::function<bool()> stillShown);

}  // namespace vessa
