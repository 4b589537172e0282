/*
 * Checks the registry that holds one save per file dock, to be run when its editor is left. Arming
 * a key replaces the save before it, flushing runs the current one and keeps it armed, and
 * disarming needs the same callback that was armed. The registry is reached through static calls,
 * so the fixture has to clear what its tests armed.
 */
#include "state/files/editor_leave_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/log_capture.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class EditorLeaveGuardTest : public test::LoopTest {
 protected:
  // The saves capture locals of the test body by reference and must not stay armed once those are
  // gone. Disarming removes them without running them.
  ~EditorLeaveGuardTest() override {
    for (const auto& save : armed_) EditorLeaveGuard::disarm(key_, save);
  }
  EditorLeaveGuard::Callback save(std::function<Future<void>()> body) {
    // The shared pointer is the identity that disarm compares, so the fixture keeps the very
    // pointer it handed out.
    auto callback = std::make_shared<const EditorLeaveGuard::Save>(std::move(body));
    armed_.push_back(callback);
    return callback;
  }

  const FileDockOrigin key_ = PinOrigin{"pin-1", "p1"};
  std::vector<EditorLeaveGuard::Callback> armed_;
};

TEST_F(EditorLeaveGuardTest, a_late_disarm_of_a_replaced_editor_leaves_the_newer_save_armed) {
  int older = 0, newer = 0;
  const auto first = EditorLeaveGuard::arm(key_, save([&] {
    ++older;
    return Future<void>::fromValue();
  }));
  EditorLeaveGuard::arm(key_, save([&] {
    ++newer;
    return Future<void>::fromValue();
  }));
  EditorLeaveGuard::disarm(key_, first);
  EXPECT_TRUE(EditorLeaveGuard::isArmed(key_));
  run(EditorLeaveGuard::flush(key_));
  run(EditorLeaveGuard::flush(key_));
  EXPECT_EQ(older, 0);
  EXPECT_EQ(newer, 2) << "a flush leaves the save armed";
  EXPECT_FALSE(EditorLeaveGuard::isArmed(RootOrigin{"p1"}));
  // A key with nothing armed must still complete its flush, or leaving a dock without an editor
  // would hang.
  run(EditorLeaveGuard::flush(RootOrigin{"p1"}));
}

TEST_F(EditorLeaveGuardTest, a_failed_save_is_logged_without_the_text_and_the_flush_goes_on) {
  test::LogCapture log;
  const auto failure = std::make_exception_ptr(StateError("File changed on the host"));
  EditorLeaveGuard::arm(key_, save([failure] { return Future<void>::fromError(failure); }));
  // The save's error must not come out of the flush, since leaving goes on even when saving fails.
  run(EditorLeaveGuard::flush(key_));
  EXPECT_EQ(log.linesContaining("[editor]"),
            std::vector<std::string>{"[editor] leave flush failed: " + describeError(failure)});
  EXPECT_TRUE(EditorLeaveGuard::isArmed(key_));
}

}  // namespace
}  // namespace vessa
