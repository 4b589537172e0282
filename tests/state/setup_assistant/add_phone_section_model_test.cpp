/*
 * Checks the life of a pairing code in the add-phone section: asking for it, replacing it at
 * expiry, giving up after a failure, and stopping when the section goes away. The model gets its
 * codes from ScriptedIssuer and its time from the test loop, so tests step to the exact
 * millisecond of an expiry. Answers are used up in order, and the number of calls shows whether
 * the model asked again. Holding an answer keeps a request in flight while a test acts on the
 * model.
 */
#include "state/setup_assistant/add_phone_section_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// The account's pairing service as the section sees it: each issue answers
// the next code, expiring the given time after it was issued, unless it is
// held or fails.
class ScriptedIssuer {
 public:
  struct Answer {
    std::string code;
    // From the moment of issue; negative lies in the past.
    Duration expiresIn;
    // The request then throws a network PairingException; code and expiresIn go unused.
    bool fails = false;
  };
  // Must be filled before the model asks. A request beyond the last entry makes at() throw, though
  // calls() has counted it by then.
  std::vector<Answer> answers;
  // Codes handed out, so held and failing requests are not in it.
  std::vector<std::string> issued;
  bool hold = false;
  // One completer for each request waiting while hold is set. Completing an entry lets that
  // request go on.
  std::vector<Completer<void>> held;

  std::size_t calls() const { return calls_; }

  // The returned function keeps pointers to this issuer and the clock, so both must outlive its
  // use.
  std::function<Task<PairingCode>()> issue(Clock& clock) {
    return [this, &clock]() -> Task<PairingCode> {
      // Taken and counted before any waiting, so calls() includes a request that is still held.
      const Answer answer = answers.at(calls_++);
      if (hold) {
        Completer<void> release;
        held.push_back(release);
        co_await release.future();
      }
      if (answer.fails) throw PairingException(PairingFailure::network, "offline");
      issued.push_back(answer.code);
      // The clock is read after the hold, so expiresIn counts from the release of the answer and
      // not from the request.
      co_return PairingCode{answer.code, Instant::fromMicrosecondsSinceEpoch(
                                             clock.wallMicrosSinceEpoch() + answer.expiresIn.count(), true)};
    };
  }

 private:
  std::size_t calls_ = 0;
};

class AddPhoneSectionModelTest : public test::LoopTest {
 protected:
  // Asks for the first code and runs the loop until it has arrived, so a test begins with that
  // code on show. It does not suit a held issuer, where no code would have come yet.
  std::unique_ptr<AddPhoneSectionModel> start() {
    auto model = std::make_unique<AddPhoneSectionModel>(issuer_.issue(clock()), [this] { ++changes_; });
    model->issue();
    runUntilIdle();
    return model;
  }
  std::optional<std::string> codeOf(const AddPhoneSectionModel& model) {
    return model.code() ? std::optional(model.code()->code) : std::nullopt;
  }

  ScriptedIssuer issuer_;
  int changes_ = 0;
};

struct ExpiryCase {
  const char* name;
  Duration expiresIn;
  // Still the first code just before this, the second one at it.
  Duration replacedAfter;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes.
void PrintTo(const ExpiryCase& c, std::ostream* out) { *out << c.name; }

class AddPhoneExpiryTest : public AddPhoneSectionModelTest, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(AddPhoneExpiryTest, a_code_is_replaced_when_it_expires) {
  const ExpiryCase& c = GetParam();
  // The second code lasts ten minutes, so it cannot expire within the test. A first code that is
  // already past or expires right now is replaced after one second, not at once, which keeps a run
  // of stale codes from turning into back-to-back requests.
  issuer_.answers = {{"482913", c.expiresIn}, {"105577", minutes(10)}};
  auto model = start();
  ASSERT_EQ(codeOf(*model), "482913");
  // For the 90-second case this stops at 89.999 seconds, and the next step lands exactly on 90.
  advance(c.replacedAfter - milliseconds(1));
  EXPECT_EQ(codeOf(*model), "482913");
  advance(milliseconds(1));
  EXPECT_EQ(codeOf(*model), "105577");
  EXPECT_EQ(model->link(), "https://vessalink.app/pair?c=105577") << "the QR code carries the digits shown";
}

INSTANTIATE_TEST_SUITE_P(Expiries, AddPhoneExpiryTest,
                         ::testing::Values(ExpiryCase{"in_90_seconds", seconds(90), seconds(90)},
                                           ExpiryCase{"already_past", seconds(-30), seconds(1)},
                                           ExpiryCase{"right_now", seconds(0), seconds(1)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddPhoneSectionModelTest, two_quick_issues_ask_for_one_code) {
  issuer_.answers = {{"482913", minutes(10)}, {"105577", minutes(10)}};
  // Without the hold the request could finish too early to show that the second issue() is dropped
  // while one is pending.
  issuer_.hold = true;
  AddPhoneSectionModel model(issuer_.issue(clock()), [this] { ++changes_; });
  model.issue();
  model.issue();
  runUntilIdle();
  ASSERT_EQ(issuer_.held.size(), 1U);
  EXPECT_TRUE(model.busy());
  issuer_.held.front().complete();
  runUntilIdle();
  EXPECT_EQ(issuer_.calls(), 1U);
  EXPECT_EQ(codeOf(model), "482913");
  EXPECT_FALSE(model.busy());
}

TEST_F(AddPhoneSectionModelTest, a_failed_issue_hides_the_section_and_is_not_retried) {
  // The third value sets fails, so the replacement asked for at five seconds throws.
  issuer_.answers = {{"482913", seconds(5)}, {"", seconds(0), true}};
  auto model = start();
  ASSERT_EQ(codeOf(*model), "482913");
  advance(seconds(5));
  EXPECT_EQ(model->code(), std::nullopt);
  EXPECT_EQ(model->link(), std::nullopt);
  EXPECT_FALSE(model->busy());
  advance(hours(1));
  // One call for the first code and one for the failed replacement; an hour later there is still
  // no third.
  EXPECT_EQ(issuer_.calls(), 2U);
}

TEST_F(AddPhoneSectionModelTest, a_section_no_longer_shown_issues_nothing) {
  issuer_.answers = {{"482913", seconds(30)}};
  auto model = start();
  model.reset();
  advance(minutes(5));
  // Destroying the model must end its expiry timer. Were it still live, the request at 30 seconds
  // would raise the count to 2.
  EXPECT_EQ(issuer_.calls(), 1U);
}

TEST_F(AddPhoneSectionModelTest, an_answer_arriving_after_the_section_left_changes_nothing) {
  issuer_.answers = {{"482913", seconds(30)}};
  issuer_.hold = true;
  auto model = std::make_unique<AddPhoneSectionModel>(issuer_.issue(clock()), [this] { ++changes_; });
  model->issue();
  runUntilIdle();
  model.reset();
  issuer_.held.front().complete();
  runUntilIdle();
  // Zero also covers the start of the request: issue() itself reports no change before its answer.
  EXPECT_EQ(changes_, 0);
}

}  // namespace
}  // namespace vessa
