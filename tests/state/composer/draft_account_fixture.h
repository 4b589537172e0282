/*
 * Prepares signed-in computers of one account for draft tests and gives short ways to type a
 * draft, read its stored row and open sealed text. A test calls signedIn first; type then only
 * schedules a write in the store, and row shows it once that write has landed. The computers share
 * one host key, so what one seals another can open.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/composer/composer_draft_payload.h"
#include "domain/devices/semantic_key.h"
#include "services/devices/semantic_key_cache.h"
#include "state/composer/composer_draft_store.h"
#include "state/composer/draft_outbox.h"
#include "state/device_keys/device_key_providers.h"
#include "../devices/account_devices_fixture.h"

namespace vessa::test {

// Computers of one account whose composers write drafts for a project on
// one host, whose semantic key every computer has cached.
class DraftAccountTest : public AccountComputersTest {
 protected:
  static constexpr char kHost[] = "host-machine";
  static constexpr char kProject[] = "7d3e1f20-9a4b-4c5d-8e6f-112233445566";
  static constexpr char kDraft[] = "session:s1";

  AccountComputer& signedIn(const std::string& label, std::vector<ProviderOverride> more = {}) {
    auto& computer = startComputer(label, std::nullopt, std::move(more));
    // Cached before the sign-in, so the key is there when the first draft has to be sealed.
    run(computer.container->read(semanticKeyCacheProvider)->write(kHost, encodeSemanticKeyJson(hostKey_)));
    signIn(computer);
    // Rows are filed by profile, so text typed before the store has switched to the user would
    // land elsewhere.
    EXPECT_TRUE(runUntil([&] { return store(computer).profileId() == computer.userId(); }));
    return computer;
  }
  static ComposerDraftStore& store(AccountComputer& computer) {
    return *computer.container->read(composerDraftStoreProvider);
  }
  static DraftOutbox& outbox(AccountComputer& computer) { return *computer.container->read(draftOutboxProvider); }
  void type(AccountComputer& computer, const std::string& text, const std::string& draft = kDraft) {
    store(computer).schedule(draft, text, kHost, kProject);
  }
  std::optional<ComposerDraftRow> row(AccountComputer& computer, const std::string& draft = kDraft) {
    // Needs a signed-in user: the id is read without a check.
    return run(computer.database()->composerDraftRow({*computer.userId(), kHost, draft}));
  }
  // The text of sealed content the way the host's key opens it.
  std::optional<std::string> opened(const Json& content) const {
    return openComposerDraftContent(content, content.value("v", std::int64_t{0}), hostKey_);
  }

  const SemanticKey hostKey_ = newSemanticKey(2);
};

}  // namespace vessa::test
