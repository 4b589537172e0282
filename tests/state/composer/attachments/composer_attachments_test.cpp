/*
 * Checks a composer's attachment list first as plain state, then as a queue that runs upload jobs.
 * The state tests need no event loop; several count listener calls, because a real change must be
 * heard once and a non-change not at all. The queue tests drive a loop by hand: a job records its
 * start and then suspends until the test completes the completer of the same name. The order of
 * starts can therefore be read between two runs of the loop.
 */
#include "state/composer/attachments/composer_attachments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/log_capture.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using State = ComposerAttachmentState;

const std::string kImagePath = "/srv/app/.vessalink/pasted/img-1767225600123.png";
const std::string kFilePath = "/srv/app/.vessalink/pasted/file-1767225600456.csv";

AttachmentBytes someBytes() { return std::make_shared<const std::vector<std::uint8_t>>(3, 7); }

// Counts the notifications of one list.
struct Notifications {
  // The listener captures this, so the object must stay where it was built. The tests declare it
  // after the list, which makes it go away before the list does.
  explicit Notifications(ComposerAttachments& list) : registration(list.addListener([this] { ++count; })) {}
  int count = 0;
  ListenerRegistration registration;
};

TEST(ComposerAttachment, transitions_keep_the_identity_and_the_bytes) {
  const ComposerAttachment start{.id = "att-1", .name = "a.png", .isImage = true, .size = 3, .bytes = someBytes()};
  const auto failed = start.withProgress(0.4).asFailed("no");
  EXPECT_EQ(failed.state, State::failed);
  EXPECT_EQ(failed.progress, 0.4) << "a failure keeps how far it got";
  EXPECT_EQ(failed.error, "no");

  // Going back from uploaded to uploading has to wipe path, error and progress together, or the
  // new transfer would show values of the earlier one.
  const auto again = failed.asUploaded("/x").asUploading();
  EXPECT_EQ(again.state, State::uploading);
  EXPECT_EQ(again.progress, 0);
  EXPECT_EQ(again.remotePath, std::nullopt);
  EXPECT_EQ(again.error, std::nullopt);
  for (const auto& value : {failed, again}) {
    EXPECT_EQ(value.id, "att-1");
    EXPECT_EQ(value.name, "a.png");
    EXPECT_TRUE(value.isImage);
    EXPECT_EQ(value.size, 3);
    // Compares pointers, not contents: the transitions share one buffer, so copying an attachment
    // stays cheap however big the picture is.
    EXPECT_EQ(value.bytes, start.bytes);
  }
  const auto uploaded = failed.asUploaded("/x");
  EXPECT_TRUE(uploaded.isUploaded());
  EXPECT_EQ(uploaded.progress, 1);
  EXPECT_EQ(uploaded.error, std::nullopt);

  // Fractions are held within 0 to 1, so 3 is stored as 1 and -0.5 as 0. NaN needs a case of its
  // own because each ordering comparison with it is false, which lets it slip through a plain
  // range check.
  const std::vector<std::pair<double, double>> fractions = {
      {-0.5, 0}, {0.25, 0.25}, {3, 1}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& [given, stored] : fractions) EXPECT_EQ(start.withProgress(given).progress, stored) << given;
}

TEST(ComposerAttachments, ids_count_on_across_clear_and_restored_paths) {
  ComposerAttachments list;
  EXPECT_EQ(list.add("a.txt", false, 1), "att-1");
  EXPECT_EQ(list.add("b.txt", false, 1), "att-2");
  list.clear();
  EXPECT_EQ(list.add("c.txt", false, 1), "att-3");
  // The counter survives both clear and a rebuild: after att-3 the restored path gets att-4. An id
  // is thus not reused, and a late result for an old id cannot land on a newer attachment.
  list.resetToPaths({kImagePath});
  EXPECT_EQ(list.items().front().id, "att-4");
}

TEST(ComposerAttachments, notifies_only_for_real_changes) {
  ComposerAttachments list;
  Notifications heard(list);
  list.clear();
  list.remove("att-9");
  list.markFailed("att-9", "no");
  list.setBytes("att-9", someBytes());
  EXPECT_EQ(heard.count, 0) << "an empty list and unknown ids change nothing";

  const auto id = list.add("a.png", true, 3);
  list.setBytes(id, someBytes());
  // Four effective calls follow the registration (add, setBytes, markUploaded, remove), and each
  // is heard exactly once.
  list.markUploaded(id, kImagePath);
  list.remove(id);
  EXPECT_EQ(heard.count, 4);
  EXPECT_TRUE(list.isEmpty());
}

TEST(ComposerAttachments, progress_steps_under_a_hundredth_are_dropped_except_the_end) {
  struct Case {
    const char* name;
    double from;
    double to;
    bool notified;
  };
  const Case cases[] = {
      {"a small step", 0.005, 0.009, false},
      {"no step at all", 0.5, 0.5, false},
      {"two hundredths", 0.2, 0.22, true},
      {"the last small step to the end", 0.995, 1.0, true},
      {"backwards by more than a hundredth", 0.5, 0.3, true},
  };
  for (const auto& c : cases) {
    ComposerAttachments list;
    const auto id = list.add("a.bin", false, 10);
    list.setProgress(id, c.from);
    // Read back rather than assumed, since the first step may itself be dropped. In the first case
    // 0.005 is under a hundredth away from 0, so the stored value is still 0; 0.009 is then
    // measured against that 0 and dropped too.
    const double before = list.attachmentForId(id)->progress;
    Notifications heard(list);
    list.setProgress(id, c.to);
    EXPECT_EQ(heard.count, c.notified ? 1 : 0) << c.name;
    EXPECT_EQ(list.attachmentForId(id)->progress, c.notified ? c.to : before) << c.name;
  }

  ComposerAttachments list;
  const auto id = list.add("a.bin", false, 10);
  list.markFailed(id, "no");
  Notifications heard(list);
  // A late progress report must not revive a failed attachment, so neither the state's listeners
  // nor the stored fraction may move.
  list.setProgress(id, 0.5);
  EXPECT_EQ(heard.count, 0) << "progress of an attachment that is not uploading is ignored";
  EXPECT_EQ(list.attachmentForId(id)->progress, 0);
}

TEST(ComposerAttachments, a_failed_or_uploading_attachment_holds_the_prompt_back) {
  ComposerAttachments list;
  EXPECT_FALSE(list.hasPending());
  const auto image = list.add("a.png", true, 3, someBytes());
  const auto file = list.add("b.csv", false, 3);
  EXPECT_TRUE(list.hasPending());
  list.markUploaded(image, kImagePath);
  list.markFailed(file, "Couldn't upload the file. Try again.");
  EXPECT_TRUE(list.hasPending()) << "a failed attachment is still pending";
  EXPECT_EQ(list.uploadedPaths(), std::vector<std::string>{kImagePath});
  // The lookup goes by remote path and hands out the attachment's own buffer; a path that no
  // attachment carries gives null.
  EXPECT_EQ(list.bytesForPath(kImagePath), list.attachmentForId(image)->bytes);
  EXPECT_EQ(list.bytesForPath(kFilePath), nullptr);
  list.remove(file);
  EXPECT_FALSE(list.hasPending());
  EXPECT_TRUE(list.isNotEmpty());
}

TEST(ComposerAttachments, restored_paths_become_uploaded_attachments_once) {
  ComposerAttachments list;
  list.resetToPaths({kFilePath, kImagePath, "bare-name"});
  const auto items = list.items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "file-1767225600456.csv");
  EXPECT_FALSE(items[0].isImage);
  EXPECT_EQ(items[1].name, "img-1767225600123.png");
  EXPECT_TRUE(items[1].isImage);
  EXPECT_EQ(items[2].name, "bare-name") << "a path without a slash is its own name";
  for (const auto& item : items) {
    EXPECT_EQ(item.state, State::uploaded);
    EXPECT_EQ(item.progress, 1);
    EXPECT_EQ(item.size, 0);
    EXPECT_EQ(item.bytes, nullptr);
  }

  Notifications heard(list);
  list.resetToPaths({kFilePath, kImagePath, "bare-name"});
  EXPECT_EQ(heard.count, 0) << "exactly the present paths change nothing";

  list.add("c.png", true, 3);
  // The three restored paths took att-1 to att-3, so the added picture is att-4.
  list.markFailed("att-4", "no");
  list.resetToPaths({kFilePath, kImagePath, "bare-name"});
  EXPECT_EQ(heard.count, 3) << "the add, the failure and one rebuild that drops the failed attachment";
  EXPECT_EQ(list.items().size(), 3u);
  EXPECT_FALSE(list.hasPending());
}

class ComposerAttachmentUploadsTest : public test::LoopTest {
 protected:
  // A job that records its start and waits until the test lets it finish.
  ComposerAttachments::UploadRun job(const std::string& name, bool throws = false) {
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so whoever
    // runs the job must keep the closure until the task ends.
    return [this, name, throws]() -> Task<void> {
      started_.push_back(name);
      co_await finish_[name].future();
      if (throws) throw StateError("transfer broke");
    };
  }
  // Either side may come first: the map creates the completer on first use, so a job whose name
  // was finished early passes its wait as soon as it starts.
  void finish(const std::string& name) { finish_[name].tryComplete(); }

  std::vector<std::string> started_;
  std::map<std::string, Completer<void>> finish_;
};

TEST_F(ComposerAttachmentUploadsTest, jobs_run_one_at_a_time_in_queue_order_and_skip_removed_attachments) {
  test::LogCapture logs;
  ComposerAttachments list;
  const auto a = list.add("a", false, 1);
  const auto b = list.add("b", false, 1);
  const auto c = list.add("c", false, 1);
  const auto d = list.add("d", false, 1);
  list.enqueueUpload(a, job("a", /*throws=*/true));
  list.enqueueUpload(b, job("b"));
  list.enqueueUpload(c, job("c"));
  list.enqueueUpload(d, job("d"));
  runUntilIdle();
  EXPECT_EQ(started_, std::vector<std::string>{"a"});

  // Removed while still waiting behind a, so the queue has to check that the attachment exists
  // when a job's turn comes, not only when it is queued.
  list.remove(b);
  finish("a");
  runUntilIdle();
  EXPECT_EQ(started_, (std::vector<std::string>{"a", "c"}))
      << "a throwing job does not stop the queue; a removed attachment's job never runs";
  EXPECT_FALSE(logs.linesContaining("transfer broke").empty());
  finish("c");
  // Finished together with c although only a and c have been seen to start; the completer
  // remembers it, and one run of the loop takes the queue through both.
  finish("d");
  runUntilIdle();
  EXPECT_EQ(started_, (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_FALSE(list.isDraining());

  const auto e = list.add("e", false, 1);
  list.enqueueUpload(e, job("e"));
  finish("e");
  runUntilIdle();
  EXPECT_EQ(started_.back(), "e") << "an idle list starts a new drain";
}

TEST_F(ComposerAttachmentUploadsTest, a_list_destroyed_mid_upload_runs_no_further_job) {
  auto list = std::make_unique<ComposerAttachments>();
  list->enqueueUpload(list->add("a", false, 1), job("a"));
  list->enqueueUpload(list->add("b", false, 1), job("b"));
  runUntilIdle();
  // Job a is suspended at this point and b is still queued. Completing a afterwards resumes work
  // that belonged to a destroyed list, which must notice that and neither touch the list nor start
  // b.
  list.reset();
  finish("a");
  runUntilIdle();
  EXPECT_EQ(started_, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace vessa
