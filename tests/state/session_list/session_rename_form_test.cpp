/*
 * Checks the form for renaming a session: a submitted name is trimmed and checked, then handed to
 * the save callback, whose end closes the form or brings back an error. The test's callback waits
 * on a Completer, so each test decides when a save ends and whether it fails. runUntilIdle() after
 * submit() lets the save run up to that wait.
 */
#include "state/session_list/session_rename_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/async/future.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

constexpr char kRefused[] = "Enter a single-line name of 1–200 characters.";

// The save is the test's: it records the names and ends when told.
class SessionRenameFormTest : public test::LoopTest {
 protected:
  std::shared_ptr<SessionRenameForm> form(std::string initial = "Old name") {
    auto made = SessionRenameForm::create(std::move(initial), [this](std::string name) -> Task<void> {
      saved_.push_back(name);
      Completer<void> done;
      // The copy shares its state with done, so completing the one in pending_ resumes the save
      // waiting below.
      pending_.push_back(done);
      co_await done.future();
    });
    made->onSaved = [this] { ++closed_; };
    return made;
  }

  std::vector<std::string> saved_;
  std::vector<Completer<void>> pending_;
  int closed_ = 0;
};

TEST_F(SessionRenameFormTest, checks_the_name_before_anything_is_saved) {
  struct Case {
    std::string text;
    std::optional<std::string> saved;
  };
  // 200 characters pass and 201 do not. Spaces at the ends go first, so a blank name becomes empty
  // and is refused like "". A tab inside the name is refused.
  const Case cases[] = {
      {std::string(200, 'a'), std::string(200, 'a')},
      {"  Sync rework  ", "Sync rework"},
      {std::string(201, 'a'), std::nullopt},
      {"a\tb", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    saved_.clear();
    auto rename = form();
    rename->submit(c.text);
    runUntilIdle();
    if (c.saved) {
      EXPECT_EQ(saved_, std::vector<std::string>{*c.saved});
      // Nobody completes the save here, so an accepted name leaves the form saving.
      EXPECT_TRUE(rename->saving());
      EXPECT_EQ(rename->error(), std::nullopt);
    } else {
      EXPECT_TRUE(saved_.empty());
      EXPECT_FALSE(rename->saving());
      EXPECT_EQ(rename->error(), std::optional<std::string>(kRefused));
    }
  }
}

TEST_F(SessionRenameFormTest, while_saving_a_second_submit_does_nothing_and_success_closes) {
  auto rename = form();
  int changes = 0;
  rename->onChanged = [&] { ++changes; };
  rename->submit("First");
  runUntilIdle();
  EXPECT_EQ(rename->primaryLabel(), "Saving…");
  rename->submit("Second");
  runUntilIdle();
  EXPECT_EQ(saved_, std::vector<std::string>{"First"});
  pending_.front().complete();
  runUntilIdle();
  EXPECT_EQ(closed_, 1);
  EXPECT_TRUE(rename->saving()) << "stays on while the dialog goes";
  // The one change is the start of the save. Neither the ignored submit nor the success reports
  // another, as success goes through onSaved.
  EXPECT_EQ(changes, 1);
}

TEST_F(SessionRenameFormTest, a_host_error_returns_to_editing_with_the_reason) {
  auto rename = form();
  rename->submit("Name");
  runUntilIdle();
  pending_.front().completeError(std::make_exception_ptr(StateError("The session file no longer exists.")));
  runUntilIdle();
  EXPECT_EQ(closed_, 0);
  EXPECT_FALSE(rename->saving());
  EXPECT_EQ(rename->primaryLabel(), "Save");
  EXPECT_EQ(rename->error(),
            std::optional<std::string>("Could not rename session: The session file no longer exists."));
  rename->submit("Name again");
  runUntilIdle();
  EXPECT_EQ(saved_.back(), "Name again");
  EXPECT_EQ(rename->error(), std::nullopt);
}

TEST_F(SessionRenameFormTest, a_save_that_ends_after_the_view_went_is_not_shown) {
  auto rename = form();
  rename->submit("Name");
  runUntilIdle();
  rename->onSaved = nullptr;
  rename->onChanged = nullptr;
  // The save is still waiting when the last reference held here goes, and it ends only afterwards.
  rename.reset();
  pending_.front().complete();
  runUntilIdle();
  EXPECT_EQ(closed_, 0);
}

}  // namespace
}  // namespace vessa
