/*
 * Exercises saving, editing, pinning and deleting ideas through IdeasStore and checks the rows
 * this leaves in the database. Two fields carry much of the proof: localPendingSync marks a row
 * that waits for upload, and localRevision goes up with local writes. No server takes part, so
 * tests call acknowledgeIdea to mark a row as uploaded and applyRemoteIdea to bring in one from
 * another device. Body edits are delayed by a quiet time, which tests cross with advance or cut
 * short with flushEdits.
 */
#include "state/projects/ideas_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "domain/projects/idea_content.h"
#include "projects_fixture.h"

namespace vessa {
namespace {

// The store of the signed-out profile over a real database; nothing is
// uploaded for "local", so every pending mark stays as the store left it.
class IdeasStoreTest : public test::ProjectsTest<> {
 protected:
  // The base SetUp comes first, because store needs the container it prepares.
  void SetUp() override {
    ProjectsTest::SetUp();
    project_ = store("app", "local", "/work/app").id;
  }
  IdeasStore& ideas() { return *container_->read(ideasStoreProvider); }
  IdeaRow save(const std::string& text, const std::string& host = "local") {
    return run(ideas().save(text, host, project_));
  }
  // Reads the database directly, past the providers, and gives nullopt once the row is really
  // gone.
  std::optional<IdeaRow> row(const std::string& id) { return run(database().ideaRow("local", id)); }
  // The project's live ideas as views get them.
  std::vector<IdeaRow> listed() {
    // A list that has not loaded yet looks the same as an empty one, so callers wait for a size
    // instead of reading once.
    const auto value = container_->read(projectIdeasProvider(project_));
    const auto* rows = value.valueOrNull();
    return rows ? *rows : std::vector<IdeaRow>();
  }

  std::string project_;
};

TEST_F(IdeasStoreTest, a_saved_idea_holds_its_text_title_and_key_machine) {
  // Held for the whole test so that the provider keeps following the database.
  auto watching = container_->listen(projectIdeasProvider(project_), [](const auto&, const auto&) {});
  const IdeaRow here = save("\n  Split the parser  \ninto two files");
  EXPECT_EQ(here.body, "\n  Split the parser  \ninto two files");
  // The body is kept character for character, while the title is the first line with text in it,
  // trimmed: the leading empty line is skipped and "into two files" is left out.
  EXPECT_EQ(here.title, "Split the parser");
  EXPECT_EQ(here.statusRaw, "idea");
  EXPECT_EQ(here.keyMachineId, installationId()) << "the host \"local\" is this installation";
  EXPECT_EQ(here.originInstallationId, installationId());
  EXPECT_TRUE(here.localPendingSync);
  EXPECT_EQ(here.localRevision, 1);
  // A local save raises localRevision to 1 but leaves version at 0, as nothing has been
  // acknowledged yet.
  EXPECT_EQ(here.version, 0);
  EXPECT_EQ(save("ssh host idea", "host-7").keyMachineId, "host-7");
  EXPECT_EQ(save(" \n ").title, std::nullopt) << "an empty title is stored as none";
  ASSERT_TRUE(runUntil([&] { return listed().size() == 3; }));
}

TEST_F(IdeasStoreTest, the_text_limit_holds_for_saves_edits_and_scheduled_edits) {
  // The limit is inclusive: 4000 characters are stored, 4001 are refused.
  const IdeaRow longest = save(std::string(4000, 'a'));
  EXPECT_EQ(longest.body->size(), 4000u);
  try {
    save(std::string(4001, 'a'));
    ADD_FAILURE() << "saved 4001 characters";
  } catch (const IdeaTooLongException& error) {
    EXPECT_EQ(error.length(), 4001u);
  }
  EXPECT_THROW(run(ideas().updateBody(std::string(4001, 'b'), longest.id)), IdeaTooLongException);
  // Unlike save and updateBody, scheduling does not throw on a long text. One second is well past
  // the quiet time, and neither the timer nor the flush writes it: the body and revision 1 stay as
  // saved.
  ideas().scheduleBodyEdit(std::string(4001, 'c'), longest.id);
  advance(seconds(1));
  run(ideas().flushEdits());
  EXPECT_EQ(row(longest.id)->body, std::string(4000, 'a'));
  EXPECT_EQ(row(longest.id)->localRevision, 1);
}

TEST_F(IdeasStoreTest, the_fifty_first_idea_of_a_project_stays_on_this_device) {
  for (int i = 0; i < 50; ++i) {
    const IdeaRow idea = save("idea " + std::to_string(i));
    ASSERT_TRUE(idea.localPendingSync) << i;
    ASSERT_EQ(idea.localSyncError, std::nullopt) << i;
  }
  // The text is still saved here. It just gets no pending mark and carries the reason in
  // localSyncError.
  const IdeaRow extra = save("one too many");
  EXPECT_FALSE(extra.localPendingSync);
  EXPECT_EQ(extra.localSyncError, "sync_limit");
  // Another project has its own fifty.
  const std::string other = store("other", "local", "/work/other").id;
  EXPECT_TRUE(run(ideas().save("elsewhere", "local", other)).localPendingSync);

  // A never-synced idea leaves at once and frees its slot for the held-back one.
  // Saved within one tick, the pending ideas tie on their time and come in id
  // order, so the other project's idea may come first.
  const auto all = run(database().watchPendingIdeas("local").first());
  const auto mine = std::find_if(all.begin(), all.end(), [&](const IdeaRow& idea) { return idea.projectId == project_; });
  ASSERT_NE(mine, all.end());
  const std::string leaving = mine->id;
  // Fifty counted ideas become 49, so the held-back one takes the free place: its pending mark is
  // set and its error cleared.
  run(ideas().deleteIdea(leaving));
  EXPECT_FALSE(row(leaving)) << "never uploaded: the row is gone";
  EXPECT_TRUE(row(extra.id)->localPendingSync);
  EXPECT_EQ(row(extra.id)->localSyncError, std::nullopt);
}

TEST_F(IdeasStoreTest, scheduled_edits_are_written_quietly_and_sent_by_the_flush_in_order) {
  const IdeaRow first = save("first");
  const IdeaRow second = save("second");
  // Acknowledging revision 1 clears the pending mark of both ideas. A mark seen later must
  // therefore come from an edit and not from the first save.
  run(database().acknowledgeIdea({"local", first.id, 1, std::nullopt, std::nullopt, first.updatedAt, 1}));
  run(database().acknowledgeIdea({"local", second.id, 1, std::nullopt, std::nullopt, second.updatedAt, 1}));

  ideas().scheduleBodyEdit("second, edited", second.id);
  ideas().scheduleBodyEdit("first, ed", first.id);
  // Both edits start at 0 ms. At 300 ms the first idea is edited again, which moves its write from
  // 400 to 700 ms, while the second stays due at 400.
  advance(milliseconds(300));
  ideas().scheduleBodyEdit("first, edited", first.id);
  // Now at 699 ms: the second idea has been written, the first is one millisecond short.
  advance(milliseconds(399));
  runUntilIdle();
  EXPECT_EQ(row(first.id)->body, "first") << "each edit restarts its idea's quiet time";
  EXPECT_EQ(row(second.id)->body, "second, edited");
  EXPECT_EQ(row(second.id)->title, "second, edited");
  EXPECT_FALSE(row(second.id)->localPendingSync) << "the timer writes without queueing";
  advance(milliseconds(1));
  ASSERT_TRUE(runUntil([&] { return row(first.id)->body == "first, edited"; }));
  EXPECT_FALSE(row(first.id)->localPendingSync);

  run(ideas().flushEdits());
  EXPECT_TRUE(row(first.id)->localPendingSync);
  EXPECT_TRUE(row(second.id)->localPendingSync);
  // The save made revision 1, the timer 2 and the flush 3. The flush counts as a write although
  // the text was already stored, since it sets the pending mark.
  EXPECT_EQ(row(first.id)->localRevision, 3) << "written by its timer, then queued by the flush";
  run(ideas().flushEdits());
  EXPECT_EQ(row(first.id)->localRevision, 3) << "a flush forgets what it wrote";
}

TEST_F(IdeasStoreTest, pinning_answers_for_the_limit_a_repeat_and_a_locked_idea) {
  std::vector<IdeaRow> saved;
  // One more than the ten pins a project allows.
  for (int i = 0; i < 11; ++i) saved.push_back(save("pin me " + std::to_string(i)));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(run(ideas().setPinned(saved[i].id, true)), SetIdeaPinnedResult::updated);
  EXPECT_EQ(run(ideas().setPinned(saved[10].id, true)), SetIdeaPinnedResult::limitReached);
  // Pinning a pinned idea is no error even with all ten places taken, and an unknown id gets the
  // same answer.
  EXPECT_EQ(run(ideas().setPinned(saved[0].id, true)), SetIdeaPinnedResult::unchanged);
  EXPECT_EQ(run(ideas().setPinned("no-such-idea", true)), SetIdeaPinnedResult::unchanged);

  // The opened content is left unset, so the row has sealed text but no readable body. That is
  // what makes it locked.
  RemoteIdea locked;
  locked.userId = "local";
  locked.id = "locked-idea";
  locked.projectId = project_;
  locked.keyMachineId = "a-host-without-key";
  locked.contentSealed = R"({"n":"bm9uY2U=","c":"Ym94"})";
  locked.sealedKeyVersion = 1;
  locked.createdAt = locked.updatedAt = saved[0].createdAt;
  locked.version = 1;
  ASSERT_TRUE(run(database().applyRemoteIdea(locked)));
  // The ten places are still full here, so being locked is reported ahead of the limit.
  EXPECT_EQ(run(ideas().setPinned("locked-idea", true)), SetIdeaPinnedResult::locked);
  run(ideas().updateBody("overwritten", "locked-idea"));
  EXPECT_EQ(row("locked-idea")->body, std::nullopt) << "an edit never reaches a locked idea";
}

TEST_F(IdeasStoreTest, deleting_the_idea_a_session_is_made_from_clears_the_marker) {
  const IdeaRow idea = save("start from me");
  run(database().setCreatingSessionIdea("local", project_, idea.id, installationId(), false));
  auto watching = container_->listen(creatingSessionIdeaProvider(project_), [](const auto&, const auto&) {});
  // Gives nullopt both before the provider has loaded and when no marker is set. The test first
  // waits for the id, so a later nullopt means that the marker was cleared.
  const auto marker = [&]() -> std::optional<std::string> {
    const auto value = container_->read(creatingSessionIdeaProvider(project_));
    const auto* id = value.valueOrNull();
    return id ? *id : std::nullopt;
  };
  ASSERT_TRUE(runUntil([&] { return marker() == idea.id; }));
  run(ideas().deleteIdea(idea.id));
  // The idea was never uploaded, so no other device has to hear of its deletion and the row can go
  // at once.
  EXPECT_FALSE(row(idea.id));
  ASSERT_TRUE(runUntil([&] { return !marker().has_value(); }));

  // A synced one stays as a pending tombstone without its content.
  const IdeaRow synced = save("synced");
  // Once acknowledged, the idea is known outside this device, so its deletion has to be sent and
  // the row must stay until then.
  run(database().acknowledgeIdea({"local", synced.id, 1, "{}", 1, synced.updatedAt, 1}));
  run(ideas().deleteIdea(synced.id));
  const auto tombstone = row(synced.id);
  ASSERT_TRUE(tombstone);
  EXPECT_TRUE(tombstone->deletedAt.has_value());
  EXPECT_TRUE(tombstone->localPendingSync);
  EXPECT_EQ(tombstone->body, std::nullopt);
  EXPECT_EQ(tombstone->contentSealed, std::nullopt);
}

}  // namespace
}  // namespace vessa
