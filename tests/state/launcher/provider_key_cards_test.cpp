/*
 * Drives the launcher's key fields against a private sshd and checks what ends up on the host, in
 * the fields and in the snack bar. A save takes the typed key, asks the fixture's getter for a
 * host handle, writes an env file under the host's home and then updates the fields if the
 * launcher is still shown. The switches reachable_ and shown_ are read when the save calls back,
 * so a test can flip them halfway. Written files are read back from the home directory or sourced
 * in a shell on the host.
 */
#include "state/launcher/provider_key_cards.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/async/task.h"
#include "core/io/sh_command.h"
#include "core/providers/provider_container.h"
#include "l10n/gen/app_localizations.h"
#include "services/ssh/ssh_handle.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/english_texts.h"
#include "support/file_helpers.h"
#include "support/private_keyring.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Collects the command lines of every process of this computer until told
// to stop, so that a test can ask whether a secret ever stood in one.
class ProcessListWatch {
 public:
  // The thread starts in the initializer list and uses the other members at once, so sampler_ must
  // stay declared last: members are constructed in the order of their declaration.
  ProcessListWatch()
      : sampler_([this] {
          // The body runs before stop_ is looked at, so even a save that ends at once leaves one
          // listing to judge by.
          do {
            std::string listing;
            if (FILE* ps = ::popen("ps -eo args 2>/dev/null", "r")) {
              char buffer[4096];
              std::size_t read = 0;
              while ((read = std::fread(buffer, 1, sizeof buffer, ps)) > 0) listing.append(buffer, read);
              ::pclose(ps);
            }
            std::lock_guard lock(mutex_);
            listings_.push_back(std::move(listing));
          } while (!stop_);
        }) {}
  ~ProcessListWatch() { finish(); }
  // Can be called more than once, as sightings calls it and then the destructor: after the first
  // join joinable() is false. Destroying a std::thread that was not joined would terminate the
  // program.
  void finish() {
    stop_ = true;
    if (sampler_.joinable()) sampler_.join();
  }
  // How many listings held `text`, of how many taken.
  std::pair<int, int> sightings(const std::string& text) {
    // Joining first makes listings_ final, so the loop below can read it without the lock.
    finish();
    int seen = 0;
    for (const auto& listing : listings_) seen += listing.find(text) != std::string::npos ? 1 : 0;
    return {seen, static_cast<int>(listings_.size())};
  }

 private:
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<std::string> listings_;
  std::thread sampler_;
};

// The key fields of a launcher over a private sshd: the host handle getter
// answers with the session to it, or with none while `reachable_` is off.
class ProviderKeyCardsTest : public test::SshdSessionTest {
 protected:
  void SetUp() override {
    SshdSessionTest::SetUp();
    // A skipped base leaves no sshd to talk to. TearDown still runs then, and resetting the empty
    // container_ does nothing.
    if (IsSkipped()) return;
    environment_.set("VESSA_ASSETS_DIR", std::string(VESSA_TESTS_DIR) + "/../assets");
    container_.emplace(std::vector<ProviderOverride>{});
  }
  void TearDown() override {
    container_.reset();
    SshdSessionTest::TearDown();
  }

  // Counts a request even when it answers with no handle, which tells a save that did not ask from
  // one that was turned away. The coroutine reaches the fixture through the lambda's capture, so
  // the getter has to live until its task is done.
  HostHandleGetter getter() {
    return [this]() -> Task<std::shared_ptr<SshHandle>> {
      ++handleRequests_;
      co_return reachable_ ? handle_ : nullptr;
    };
  }
  std::unique_ptr<ProviderKeyFields> fields(KeyProvider provider) {
    auto made = std::make_unique<ProviderKeyFields>(provider, *container_, test::english,
                                                    [this](const std::string& page) { opened_.push_back(page); });
    // Answers the presence check with "no key", which gives the card form; a save that works must
    // turn this to true.
    made->setKeyPresent(false);
    return made;
  }
  // Runs a whole save to its end. The callback reads shown_ at the time it is asked, not when the
  // save begins.
  void save(ProviderKeyFields& fields) { run(fields.save(getter(), [this] { return shown_; })); }
  fs::path home() const { return sshd_->home(); }
  std::shared_ptr<const SnackBarData> bar() { return container_->read(snackBarSlotProvider)->current(); }
  // Runs the file as shell code and prints the variable, so a quoting mistake in the file shows up
  // as a different value. printf adds no newline that would spoil the comparison.
  std::string sourced(const std::string& file, const std::string& variable) {
    return run(handle_->run(shCommand(". \"$HOME/" + file + "\"; printf '%s' \"$" + variable + "\"")));
  }

  test::ScopedEnvironment environment_;
  std::optional<ProviderContainer> container_;
  bool reachable_ = true;
  bool shown_ = true;
  int handleRequests_ = 0;
  std::vector<std::string> opened_;
};

TEST_F(ProviderKeyCardsTest, a_saved_key_lands_in_a_private_file_that_no_command_line_ever_shows) {
  struct Case {
    KeyProvider provider;
    std::string file;
    std::string variable;
  };
  for (const auto& c : std::vector<Case>{{KeyProvider::zai, ".claude/vessalink/zai.env", "ANTHROPIC_AUTH_TOKEN"},
                                         {KeyProvider::deepseek, ".codex/vessalink/deepseek.env", "DEEPSEEK_API_KEY"}}) {
    // Takes five letters of the folder, "claud" or "codex", so that one provider's key cannot pass
    // for the other's.
    const std::string key = "sk-" + c.file.substr(1, 5) + "-1f0c9e77d2b84a3c";
    auto keyFields = fields(c.provider);
    keyFields->setTypedKey("  " + key + "\n");
    // Sampling begins before the save and stops in sightings, so it spans the whole write.
    ProcessListWatch processes;
    save(*keyFields);
    const auto [seen, taken] = processes.sightings(key);
    EXPECT_EQ(seen, 0) << c.file << ": the key stood in a command line";
    EXPECT_GT(taken, 0);
    EXPECT_EQ(sourced(c.file, c.variable), key) << "trimmed as typed";
    EXPECT_EQ(test::permissionBits(home() / c.file), 0600u) << c.file;
    EXPECT_EQ(keyFields->typedKey(), "") << "the field is emptied";
    EXPECT_EQ(keyFields->keyPresent(), true);
    EXPECT_EQ(keyFields->form(), ProviderKeyFieldsForm::hidden) << "the card goes";
    EXPECT_FALSE(keyFields->saving());
    EXPECT_EQ(bar(), nullptr);
  }
  // Both rounds wrote into the same home directory, so the files of each can still be read after
  // the loop.
  EXPECT_EQ(sourced(".claude/vessalink/zai.env", "ANTHROPIC_BASE_URL"), "https://api.z.ai/api/anthropic");
  EXPECT_EQ(test::readWholeFile(home() / ".codex/vessalink/models.json"),
            test::readWholeFile(fs::path(VESSA_TESTS_DIR) / "../assets/config/deepseek_models.json"))
      << "DeepSeek's model list follows its key";
}

TEST_F(ProviderKeyCardsTest, what_keeps_a_key_from_the_host_leaves_it_typed_and_says_why) {
  struct Case {
    const char* name;
    std::string typed;
    bool reachable;
    bool blockFolder;
    int handleRequests;
    std::optional<SnackBarKind> bar;
    std::string message;
  };
  const auto& texts = *test::english;
  const std::vector<Case> cases = {
      {"blanks", " \t\n ", true, false, 0, std::nullopt, ""},
      {"no handle", "sk-unreachable", false, false, 1, SnackBarKind::warning,
       std::string(texts.sessionTReachHostCheck())},
      {"the write fails", "sk-blocked", true, true, 1, SnackBarKind::error, std::string(texts.sessionCouldNotSaveKey())},
  };
  // The case with the blocked folder has to stay last: it leaves a plain file at .claude/vessalink
  // for the rest of the test, and it can put one there because the cases before it wrote nothing.
  for (const auto& c : cases) {
    // Clears the bar of the case before, which would otherwise be taken for this one's.
    container_->read(snackBarSlotProvider)->dismiss();
    reachable_ = c.reachable;
    handleRequests_ = 0;
    if (c.blockFolder) {
      fs::create_directories(home() / ".claude");
      std::ofstream(home() / ".claude/vessalink") << "a file where the folder belongs";
    }
    auto keyFields = fields(KeyProvider::zai);
    keyFields->setTypedKey(c.typed);
    save(*keyFields);
    // Blanks trim to nothing and must end the save before the host is asked, hence 0 requests.
    EXPECT_EQ(handleRequests_, c.handleRequests) << c.name;
    EXPECT_EQ(keyFields->typedKey(), c.typed) << c.name << ": the key stays in the field";
    EXPECT_EQ(keyFields->keyPresent(), false) << c.name;
    EXPECT_EQ(keyFields->form(), ProviderKeyFieldsForm::card) << c.name;
    EXPECT_FALSE(keyFields->saving()) << c.name;
    // Also answers false, without throwing, when the parent is a plain file: such a path counts as
    // not found.
    EXPECT_FALSE(fs::is_regular_file(home() / ".claude/vessalink/zai.env")) << c.name;
    // Has to be fatal, because the lines below dereference bar().
    ASSERT_EQ(bar() != nullptr, c.bar.has_value()) << c.name;
    if (c.bar) {
      EXPECT_EQ(bar()->kind, *c.bar) << c.name;
      EXPECT_EQ(bar()->message, c.message) << c.name;
    }
  }
}

TEST_F(ProviderKeyCardsTest, a_deepseek_key_counts_as_saved_when_only_its_model_list_fails) {
  test::TempDir emptyAssets;
  // Replaces the directory from SetUp before the save runs. The key file can still be written; the
  // model list alone has no source.
  environment_.set("VESSA_ASSETS_DIR", emptyAssets.path().string());
  auto keyFields = fields(KeyProvider::deepseek);
  keyFields->setTypedKey("sk-deepseek-only");
  save(*keyFields);
  EXPECT_EQ(sourced(".codex/vessalink/deepseek.env", "DEEPSEEK_API_KEY"), "sk-deepseek-only");
  EXPECT_FALSE(fs::exists(home() / ".codex/vessalink/models.json"));
  EXPECT_EQ(keyFields->typedKey(), "");
  EXPECT_EQ(keyFields->form(), ProviderKeyFieldsForm::hidden);
  EXPECT_EQ(bar(), nullptr) << "the missing list is no failure of the save";
}

TEST_F(ProviderKeyCardsTest, a_second_save_while_one_runs_is_ignored_and_a_closed_launcher_is_left_alone) {
  auto keyFields = fields(KeyProvider::zai);
  keyFields->setTypedKey("sk-first");
  // Starts the save and returns while it still waits, so the checks and edits below fall into the
  // middle of it.
  auto first = keyFields->save(getter(), [this] { return shown_; }).start();
  EXPECT_TRUE(keyFields->saving()) << "the button shows the spinner at once";
  keyFields->setTypedKey("sk-second");
  run(keyFields->save(getter(), [this] { return shown_; }));
  await(std::move(first));
  // The second call came back without asking for a handle. The file then shows that the first save
  // had taken its key before the field changed.
  EXPECT_EQ(handleRequests_, 1);
  EXPECT_EQ(sourced(".claude/vessalink/zai.env", "ANTHROPIC_AUTH_TOKEN"), "sk-first");

  // Closed while the key travels: the file is written, the fields stay as
  // they were, and fields gone meanwhile are not touched.
  keyFields->setKeyPresent(false);
  keyFields->setTypedKey("sk-third");
  auto closing = keyFields->save(getter(), [this] { return shown_; }).start();
  // Flipped after the start: the save must ask again once the write is done instead of relying on
  // an answer from the beginning.
  shown_ = false;
  await(std::move(closing));
  EXPECT_EQ(sourced(".claude/vessalink/zai.env", "ANTHROPIC_AUTH_TOKEN"), "sk-third");
  EXPECT_EQ(keyFields->typedKey(), "sk-third");
  EXPECT_EQ(keyFields->keyPresent(), false);

  keyFields = fields(KeyProvider::zai);
  keyFields->setTypedKey("sk-fourth");
  // Shown again, so that the callback cannot be what keeps the save away from the destroyed
  // fields.
  shown_ = true;
  auto orphaned = keyFields->save(getter(), [this] { return shown_; }).start();
  keyFields.reset();
  // The fields are gone while the save still waits, so it must finish the file from what it holds
  // itself.
  await(std::move(orphaned));
  EXPECT_EQ(sourced(".claude/vessalink/zai.env", "ANTHROPIC_AUTH_TOKEN"), "sk-fourth");
}

TEST_F(ProviderKeyCardsTest, each_card_names_its_key_and_opens_its_vendors_key_page) {
  const auto& texts = *test::english;
  auto deepseek = fields(KeyProvider::deepseek);
  auto zai = fields(KeyProvider::zai);
  // The parentheses around the braces keep the macro from splitting its arguments at the inner
  // commas.
  EXPECT_EQ(deepseek->texts(), (ProviderKeyCardTexts{std::string(texts.sessionUseOwnDeepseekApi()), "DeepSeek API key",
                                                     "Paste key…", "Get your key", "Save"}));
  EXPECT_EQ(zai->texts().fieldLabel, "z.ai API key");
  EXPECT_EQ(providerKeyFieldKey(KeyProvider::deepseek), "new-session-deepseek-key-field");
  EXPECT_EQ(providerKeyFieldKey(KeyProvider::zai), std::nullopt);
  deepseek->openKeyPage();
  zai->openKeyPage();
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://platform.deepseek.com/api_keys",
                                               "https://z.ai/manage-apikey/subscription"}));
  // The presence has three states: "not known yet" is one of its own, so no card appears before
  // the probe has answered.
  EXPECT_EQ(providerKeyFieldsForm(std::nullopt), ProviderKeyFieldsForm::checking);
  EXPECT_EQ(providerKeyFieldsForm(true), ProviderKeyFieldsForm::hidden);
  EXPECT_EQ(providerKeyFieldsForm(false), ProviderKeyFieldsForm::card);
}

}  // namespace
}  // namespace vessa
