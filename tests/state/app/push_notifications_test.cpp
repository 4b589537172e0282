/*
 * Checks how a push message's JSON becomes a desktop notice or a withdrawal, and how the notice
 * texts are kept in the preference store. The first part feeds applyPushMessage one JSON object
 * per case and compares what a recording desktop was told to show and to cancel. The second part
 * writes texts with setPushNotificationCopy and reads them with storedPushNotificationCopy, over a
 * JSON file store wrapped so that string writes can be counted.
 */
#include "state/app/push_notifications.h"

#include <gtest/gtest.h>

#include "data/preferences/preference_store.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

#include "../session_list/recording_notifications.h"

namespace vessa {
namespace {

// Serves both parts: as the texts passed to applyPushMessage, and as the value expected back from
// the store. It must stay equal to the literals in the cases and in the write test.
const PushNotificationCopy kCopy{.title = "Agent session", .body = "Needs your input"};

class PushMessageTest : public test::LoopTest {};

TEST_F(PushMessageTest, a_message_shows_or_withdraws_by_its_tag_and_drops_what_it_cannot_name) {
  // Both lists are complete expectations, so an empty one asserts that nothing of that kind
  // happened. The id is the given tag, else it is built from host and session: h1 and s1 give
  // needs-input:h1:s1. Showing needs a host id even when a tag is given, while withdrawing with
  // tag t alone works.
  const struct {
    std::string name;
    Json data;
    std::vector<NeedsInputNotice> shown;
    std::vector<std::string> cancelled;
  } cases[] = {
      {"shown under the host's tag",
       Json{{"type", "needs_input"}, {"sessionId", "s1"}, {"hostId", "h1"}, {"projectId", "p1"}},
       {{.id = "needs-input:h1:s1",
         .payload = R"({"hostId":"h1","sessionId":"s1","projectId":"p1"})",
         .title = "Agent session",
         .body = "Needs your input"}},
       {}},
      {"a given tag as it stands",
       Json{{"type", "needs_input"}, {"sessionId", "s1"}, {"hostId", "h1"}, {"tag", "custom"}},
       {{.id = "custom", .payload = R"({"hostId":"h1","sessionId":"s1"})", .title = "Agent session",
         .body = "Needs your input"}},
       {}},
      {"an empty project id left out",
       Json{{"type", "needs_input"}, {"sessionId", "s1"}, {"hostId", "h1"}, {"projectId", ""}},
       {{.id = "needs-input:h1:s1", .payload = R"({"hostId":"h1","sessionId":"s1"})", .title = "Agent session",
         .body = "Needs your input"}},
       {}},
      {"a tag without a host: nothing to open", Json{{"type", "needs_input"}, {"sessionId", "s1"}, {"tag", "t"}}, {},
       {}},
      {"a tag without a host still withdraws", Json{{"type", "needs_input_resolved"}, {"sessionId", "s1"}, {"tag", "t"}},
       {}, {"t"}},
      {"withdrawn under the host's tag", Json{{"type", "needs_input_resolved"}, {"sessionId", "s1"}, {"hostId", "h1"}},
       {}, {"needs-input:h1:s1"}},
      {"no session id", Json{{"type", "needs_input_resolved"}, {"hostId", "h1"}, {"tag", "t"}}, {}, {}},
      {"an empty session id", Json{{"type", "needs_input"}, {"sessionId", ""}, {"hostId", "h1"}}, {}, {}},
      {"neither tag nor host", Json{{"type", "needs_input_resolved"}, {"sessionId", "s1"}}, {}, {}},
      {"an unknown type", Json{{"type", "chat_message"}, {"sessionId", "s1"}, {"hostId", "h1"}}, {}, {}},
      {"no type", Json{{"sessionId", "s1"}, {"hostId", "h1"}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case, or the calls of earlier cases would show up in the lists
    // compared below.
    auto desktop = std::make_shared<test::RecordingNotifications>();
    run(applyPushMessage(desktop, c.data, kCopy));
    EXPECT_EQ(desktop->shown, c.shown);
    EXPECT_EQ(desktop->cancelled, c.cancelled);
  }
}

// The real file store, with its writes counted.
class CountingStore final : public PreferenceStore {
 public:
  explicit CountingStore(const std::filesystem::path& file) : inner_(std::make_shared<JsonFilePreferenceStore>(file)) {}

  Task<std::optional<std::string>> getString(std::string key) override { return inner_->getString(std::move(key)); }
  Task<std::optional<bool>> getBool(std::string key) override { return inner_->getBool(std::move(key)); }
  Task<std::optional<std::int64_t>> getInt(std::string key) override { return inner_->getInt(std::move(key)); }
  Task<std::optional<double>> getDouble(std::string key) override { return inner_->getDouble(std::move(key)); }
  Task<std::optional<std::vector<std::string>>> getStringList(std::string key) override {
    return inner_->getStringList(std::move(key));
  }
  // The one call that is counted. It is a plain function that returns the inner task, so the count
  // rises when the call is made, whether or not the write has finished.
  Task<void> setString(std::string key, std::string value) override {
    ++writes;
    return inner_->setString(std::move(key), std::move(value));
  }
  Task<void> setBool(std::string key, bool value) override { return inner_->setBool(std::move(key), value); }
  Task<void> setInt(std::string key, std::int64_t value) override { return inner_->setInt(std::move(key), value); }
  Task<void> setDouble(std::string key, double value) override { return inner_->setDouble(std::move(key), value); }
  Task<void> setStringList(std::string key, std::vector<std::string> value) override {
    return inner_->setStringList(std::move(key), std::move(value));
  }
  Task<void> remove(std::string key) override { return inner_->remove(std::move(key)); }
  Task<std::vector<std::string>> keys() override { return inner_->keys(); }

  int writes = 0;

 private:
  std::shared_ptr<JsonFilePreferenceStore> inner_;
};

class PushNotificationCopyTest : public test::LoopTest {
 protected:
  // Declared before store_, whose initializer builds its file path from it. Members are destroyed
  // in reverse order, so the fixture lets go of the store before the directory.
  test::TempDir dir_;
  std::shared_ptr<CountingStore> store_ = std::make_shared<CountingStore>(dir_ / "preferences.json");
};

TEST_F(PushNotificationCopyTest, the_texts_are_written_once_and_read_back) {
  EXPECT_EQ(run(storedPushNotificationCopy(store_)), std::nullopt) << "none stored yet";
  run(setPushNotificationCopy(store_, "Agent session", "Needs your input"));
  run(setPushNotificationCopy(store_, "Agent session", "Needs your input"));
  EXPECT_EQ(store_->writes, 1) << "the same texts again: nothing to write";
  EXPECT_EQ(run(storedPushNotificationCopy(store_)), kCopy);
  // Compares the raw text, so the member order and the lack of spaces are checked too, not just
  // the parsed values.
  EXPECT_EQ(run(store_->getString(std::string(pushNotificationCopyKey))),
            R"({"title":"Agent session","body":"Needs your input"})");

  // Different texts replace the pair under the same key: the count goes from 1 to 2 and the read
  // gives only the new pair.
  run(setPushNotificationCopy(store_, "Sitzung", "Braucht deine Eingabe"));
  EXPECT_EQ(store_->writes, 2) << "another language";
  EXPECT_EQ(run(storedPushNotificationCopy(store_)),
            (PushNotificationCopy{.title = "Sitzung", .body = "Braucht deine Eingabe"}));
}

// Covers text that does not parse, JSON that is not an object, and an object with a wrongly typed
// member. One bad member discards both texts: with title 7 the valid body "b" is lost as well.
TEST_F(PushNotificationCopyTest, stored_text_that_is_not_two_texts_reads_as_none) {
  for (const std::string stored : {"not json", "[]", R"("text")", R"({"title":7,"body":"b"})",
                                   R"({"title":"t","body":["b"]})"}) {
    SCOPED_TRACE(stored);
    // Goes straight to the store, to plant text that does not come from a title and body pair.
    run(store_->setString(std::string(pushNotificationCopyKey), stored));
    EXPECT_EQ(run(storedPushNotificationCopy(store_)), std::nullopt);
  }
  // A missing member is treated differently from a mistyped one: here the title "t" survives and
  // only the body is empty. Code that uses the stored copy must therefore cope with one text being
  // absent.
  run(store_->setString(std::string(pushNotificationCopyKey), R"({"title":"t"})"));
  EXPECT_EQ(run(storedPushNotificationCopy(store_)), (PushNotificationCopy{.title = "t", .body = std::nullopt}))
      << "a member left out is none, the other still read";
}

}  // namespace
}  // namespace vessa
