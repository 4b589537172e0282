#pragma once

// The manual SSH host being edited in the devices section: its draft, what
// the form changes in it, and saving or deleting it.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/hosts/host_config.h"

namespace vessa {

// The editable copy of a manual host, every text as typed.
struct HostDraft {
  // Never changed by editing: saving writes back under this id.
  std::string id;
  std::string name;
  std::string address;
  std::string port;
  std::string username;
  // A new password or private key; blank keeps the stored one.
  std::string secret;
  HostAuth auth = HostAuth::password;
  HostTransport transport = HostTransport::direct;
  // Empty when none.
  std::string relayHostname;
  // Made by startNew: nothing is stored under the id yet.
  bool isNew = false;

  static HostDraft fromHost(const HostConfig& host);
  // An empty host under `id`, reached directly on port 22 with a key.
  static HostDraft newHost(std::string id);

  struct Changes {
    std::optional<std::string> address;
    std::optional<HostAuth> auth;
    std::optional<std::string> name;
    std::optional<std::string> port;
    std::optional<std::string> relayHostname;
    std::optional<std::string> secret;
    std::optional<HostTransport> transport;
    std::optional<std::string> username;
  };
  HostDraft copyWith(const Changes& changes) const;

  // The address for direct hosts, the relay host name for any other.
  const std::string& target() const;
  // The typed number; 22 for text that is no number; none for a number
  // outside 1..65535, which cannot be saved.
  std::optional<std::int64_t> savedPort() const;
  bool portOutOfRange() const { return !savedPort().has_value(); }
  // A target and a user name are filled in and the port is in range; the
  // secret is not required.
  bool canSave() const;
  // The record saving writes; none while it cannot be saved. A blank name
  // becomes the target, texts are trimmed, a blank relay host name is none.
  std::optional<HostConfig> toHostConfig() const;

  bool operator==(const HostDraft&) const = default;
};

// Every field but the secret, of which only whether one was typed: drafts
// reach logs and test failures, the secret must not.
std::ostream& operator<<(std::ostream& out, const HostDraft& draft);

// The host being edited, or none. Saving and deleting also end the host's
// live connection, so the next one reads the new record and secret.
class HostEditNotifier : public Notifier<std::optional<HostDraft>> {
 public:
  std::optional<HostDraft> build() override { return std::nullopt; }

  // Replaces any draft.
  HostDraft startEdit(const HostConfig& host);
  // A draft for a host not stored yet, under a random UUID v4.
  HostDraft startNew();
  // Nothing without a draft.
  void patch(const std::function<HostDraft(HostDraft)>& change);
  // Ends the edit; nothing is written.
  void clear() { setState(std::optional<HostDraft>()); }
  // Writes the draft's host and, when one was typed, its secret; ends the
  // edit only when both were written. A failure leaves the draft and reaches
  // the caller. Nothing without a draft or while it cannot be saved.
  Task<void> save();
  // Ends the edit before it removes the host, so a second call does nothing.
  Task<void> deleteEditing();
};

extern const NotifierProvider<HostEditNotifier> hostEditProvider;

}  // namespace vessa
