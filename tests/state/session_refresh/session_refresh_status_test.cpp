/*
 * Exercises a notifier that tracks at most one refresh attempt per project. begin hands back an
 * optional token, and setPhase, succeed, fail and end take that token and act only while it is
 * still its project's current one, so the usual order is begin, phases, outcome, end. Readers see
 * the outcome through the provider's map, keyed by project, while a manual mark made between
 * attempts waits outside that map for the next begin. The fixture overrides the profile so that
 * tests can move it and see what is forgotten. A separate test covers how exceptions are sorted
 * into transport failures.
 */
#include "state/session_refresh/session_refresh_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "services/ssh/ssh_handle.h"
#include "state/auth/project_scope.h"
#include "state/connection/host_not_connected_error.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

const ProjectKey kApp{"h1", "/w/app"};
const ProjectKey kOther{"h1", "/w/other"};

class SessionRefreshStatusTest : public test::LoopTest {
 protected:
  // The profile whose projects are read, as sign-in and sign-out move it.
  void readScope(std::optional<std::string> profile) {
    // The override below reads profile_ when the provider is built, so the new value has to be
    // stored before the invalidate asks for a rebuild.
    profile_ = std::move(profile);
    container_.invalidate(projectReadScopeProfileIdProvider);
    container_.flush();
  }
  std::shared_ptr<SessionRefreshStatusNotifier> notifier() {
    return container_.read(sessionRefreshStatusProvider.notifier());
  }
  // A project without a record reads here as a default status, the same as one at rest. Tests that
  // must tell the two apart look at the map's empty() instead.
  SessionRefreshStatus status(const ProjectKey& key) {
    const auto statuses = container_.read(sessionRefreshStatusProvider);
    const auto found = statuses->find(key);
    return found == statuses->end() ? SessionRefreshStatus{} : found->second;
  }

  // Declared before container_, whose override captures this and reads the field. Members are
  // destroyed in reverse order, so the container goes first and the lambda never outlives the
  // value.
  std::optional<std::string> profile_ = "user-1";
  ProviderContainer container_{{projectReadScopeProfileIdProvider.overrideWith(
      [this](Ref) { return std::make_shared<const std::optional<std::string>>(profile_); })}};
};

TEST_F(SessionRefreshStatusTest, one_attempt_per_project_runs_from_begin_to_end) {
  // This local hides the fixture's status(), which is why the reads below spell out
  // this->status().
  auto status = notifier();
  const auto first = status->begin(kApp, SessionRefreshPhase::connecting);
  ASSERT_TRUE(first);
  EXPECT_FALSE(status->begin(kApp, SessionRefreshPhase::refreshing)) << "the first attempt is still in flight";
  const auto other = status->begin(kOther, SessionRefreshPhase::refreshing);
  ASSERT_TRUE(other);
  EXPECT_NE(other->attemptId, first->attemptId);
  EXPECT_EQ(this->status(kApp).phase, SessionRefreshPhase::connecting);
  EXPECT_EQ(this->status(kApp).startedAtMs, clock().now().millisecondsSinceEpoch());

  // Time moves between begin and setPhase, so a phaseSinceMs left at the start of the attempt
  // would be two seconds behind and fail the check.
  advance(seconds(2));
  status->setPhase(first, SessionRefreshPhase::refreshing);
  EXPECT_EQ(this->status(kApp).phase, SessionRefreshPhase::refreshing);
  EXPECT_EQ(this->status(kApp).phaseSinceMs, clock().now().millisecondsSinceEpoch());
  status->setPhase(first, SessionRefreshPhase::idle);
  EXPECT_EQ(this->status(kApp).phase, SessionRefreshPhase::refreshing) << "only end goes idle";

  // succeed records the result but does not finish the attempt. The token stays current until end,
  // which clears the attempt id, phase and times and keeps the lastSuccess fields.
  status->succeed(first, true, 3);
  status->end(first);
  const SessionRefreshStatus ended = this->status(kApp);
  EXPECT_FALSE(ended.attemptId);
  EXPECT_EQ(ended.phase, SessionRefreshPhase::idle);
  EXPECT_FALSE(ended.startedAtMs || ended.phaseSinceMs) << "at rest";
  EXPECT_EQ(ended.lastSuccessAttemptId, first->attemptId);
  EXPECT_TRUE(ended.lastSuccessChanged);
  EXPECT_EQ(ended.lastSuccessNewSessions, 3);
  // Ending one project's attempt leaves the other's token current, and an absent token is never
  // current, so callers may pass on what a refused begin gave them.
  EXPECT_FALSE(status->isCurrent(first));
  EXPECT_TRUE(status->isCurrent(other));
  EXPECT_FALSE(status->isCurrent(std::nullopt));
}

TEST_F(SessionRefreshStatusTest, a_token_that_is_no_longer_current_changes_nothing) {
  auto status = notifier();
  const auto old = status->begin(kApp, SessionRefreshPhase::refreshing);
  // Both tokens belong to kApp, so matching on the project alone would let the old one through.
  // The comparison has to be on the attempt.
  status->end(old);
  const auto current = status->begin(kApp, SessionRefreshPhase::refreshing);
  ASSERT_TRUE(current);

  status->fail(old, SessionListTransportFailure::timeout);
  status->succeed(old, true, 1);
  status->setPhase(old, SessionRefreshPhase::connecting);
  status->end(old);
  const SessionRefreshStatus unchanged = this->status(kApp);
  EXPECT_EQ(unchanged.attemptId, current->attemptId);
  EXPECT_EQ(unchanged.phase, SessionRefreshPhase::refreshing);
  EXPECT_FALSE(unchanged.lastFailure);
  EXPECT_FALSE(unchanged.lastSuccessAtMs);

  // A failure does not end the attempt: the same token is still accepted by the succeed that
  // follows, which then wipes lastFailure.
  status->fail(current, SessionListTransportFailure::hostNotConnected);
  EXPECT_EQ(this->status(kApp).lastFailure, SessionListTransportFailure::hostNotConnected);
  status->succeed(current, false, 0);
  EXPECT_FALSE(this->status(kApp).lastFailure) << "a success clears the failure";
}

TEST_F(SessionRefreshStatusTest, a_manual_mark_reaches_the_next_attempt_and_its_success) {
  auto status = notifier();
  // No attempt is running, so the mark is kept pending, and the next begin for this project moves
  // it onto the new record.
  status->markManual(kApp);
  const auto first = status->begin(kApp, SessionRefreshPhase::refreshing);
  EXPECT_TRUE(this->status(kApp).manual) << "marked before the attempt began";
  status->succeed(first, false, 0);
  status->end(first);
  // end resets manual with the rest of the running state, while lastSuccessManual keeps what held
  // when succeed was called.
  EXPECT_FALSE(this->status(kApp).manual);
  EXPECT_TRUE(this->status(kApp).lastSuccessManual);

  const auto second = status->begin(kApp, SessionRefreshPhase::refreshing);
  EXPECT_FALSE(this->status(kApp).manual) << "the mark is used up";
  status->markManual(kApp);
  EXPECT_TRUE(this->status(kApp).manual) << "marked while in flight";
  status->end(second);
}

TEST_F(SessionRefreshStatusTest, clearing_forgets_records_and_pending_marks) {
  auto status = notifier();
  const auto app = status->begin(kApp, SessionRefreshPhase::refreshing);
  // kOther has no attempt, so this leaves a pending mark and no record. Clearing the map alone
  // would miss it.
  status->markManual(kOther);
  status->clear(std::vector<ProjectKey>{kApp, kOther});
  status->end(app);
  EXPECT_FALSE(status->isCurrent(app));
  EXPECT_TRUE(container_.read(sessionRefreshStatusProvider)->empty()) << "a late end after clear adds nothing";
  // A pending mark does not show in the map, so a new attempt is begun to find out whether one
  // survived.
  status->begin(kOther, SessionRefreshPhase::refreshing);
  EXPECT_FALSE(this->status(kOther).manual) << "clear dropped the pending mark";

  status->markManual(kApp);
  status->clearAll();
  EXPECT_TRUE(container_.read(sessionRefreshStatusProvider)->empty());
  status->begin(kApp, SessionRefreshPhase::refreshing);
  EXPECT_FALSE(this->status(kApp).manual);
}

TEST_F(SessionRefreshStatusTest, leaving_a_profile_forgets_every_record_and_pending_mark) {
  struct Case {
    const char* name;
    std::optional<std::string> from;
    std::optional<std::string> to;
    bool forgotten;
  };
  // Records go when a profile was set and the new one differs from it, with no profile counting as
  // different. Going from none to user-1 keeps them, so work begun before the first profile is
  // known is not lost.
  const Case cases[] = {
      {"an account switch", "user-1", "user-2", true},
      {"a sign-out", "user-1", std::nullopt, true},
      {"signed out to the device's profile", "user-1", "local", true},
      {"the run's first profile after none", std::nullopt, "user-1", false},
      {"the same profile again", "user-1", "user-1", false},
  };
  auto status = notifier();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    readScope(c.from);
    // Moving to c.from may or may not have dropped what the previous case left. Clearing here
    // makes the move to c.to the one step being measured.
    status->clearAll();
    // Begun and ended at once, the attempt leaves a record at rest, which is enough to make the
    // map non-empty.
    status->end(status->begin(kApp, SessionRefreshPhase::refreshing));
    status->markManual(kOther);
    readScope(c.to);
    EXPECT_EQ(container_.read(sessionRefreshStatusProvider)->empty(), c.forgotten);
    status->begin(kOther, SessionRefreshPhase::refreshing);
    EXPECT_EQ(this->status(kOther).manual, !c.forgotten);
  }
}

TEST_F(SessionRefreshStatusTest, a_disposed_notifier_begins_nothing_and_holds_no_token_current) {
  // A container of its own, so that it can be destroyed in mid-test while the shared pointer keeps
  // the notifier alive.
  std::optional<ProviderContainer> container(std::in_place);
  auto status = container->read(sessionRefreshStatusProvider.notifier());
  const auto token = status->begin(kApp, SessionRefreshPhase::refreshing);
  ASSERT_TRUE(token);
  container.reset();
  EXPECT_FALSE(status->isCurrent(token));
  EXPECT_FALSE(status->begin(kOther, SessionRefreshPhase::refreshing));
  // There is no state left to check. The call just has to return without touching the disposed
  // container.
  status->end(token);
}

TEST(SessionListTransportError, failures_are_classified_by_their_kind) {
  struct Case {
    // An exception_ptr keeps the thrown type, which is what the classification goes by. The two
    // entries worded as an unconnected host differ in type alone and give different results.
    std::exception_ptr error;
    SessionListTransportFailure failure;
  };
  const Case cases[] = {
      {std::make_exception_ptr(HostNotConnectedError()), SessionListTransportFailure::hostNotConnected},
      // The same words in another error are not the typed failure.
      {std::make_exception_ptr(StateError("Host not connected")), SessionListTransportFailure::other},
      {std::make_exception_ptr(TimeoutError("listing")), SessionListTransportFailure::timeout},
      {std::make_exception_ptr(SshTransportClosedError("Transport is closed")),
       SessionListTransportFailure::closedTransport},
      {std::make_exception_ptr(SshSocketError("Connection reset by peer")),
       SessionListTransportFailure::closedTransport},
      {std::make_exception_ptr(InvalidDataError("claude listing incomplete (no sentinel)")),
       SessionListTransportFailure::other},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(classifySessionListTransportError(each.error), each.failure) << describeError(each.error);
  }
}

}  // namespace
}  // namespace vessa
