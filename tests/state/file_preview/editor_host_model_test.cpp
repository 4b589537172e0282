/*
 * Checks the editor host's rules in three settings: plain functions fed with tables of cases,
 * controllers whose gateway cannot reach a host, and controllers over a real one. HostBench holds
 * the sessions, cache and lifecycle that its controllers share, so two views of one path meet in
 * the same session. Tests set session fields, lease answers or lifecycle states, let the loop run,
 * and then look at the reads begun, the warnings and the session. State that a controller should
 * find when it opens is put into the registry before open().
 */
#include "state/file_preview/editor_host_model.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/providers/app_lifecycle.h"
#include "domain/files/file_transfer_errors.h"
#include "l10n/gen/app_localizations.h"
#include "state/file_preview/editor_file_gateway.h"
#include "state/file_preview/editor_sessions.h"
#include "state/file_preview/remote_content_cache.h"
#include "state/markdown_editor/editor_write_lease.h"
#include "support/english_texts.h"
#include "support/loop_test.h"
#include "../../services/files/transfer_host_fixture.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::english;

// A lease whose answers the test sets; it notes when it is asked again.
class HeldLease final : public EditorWriteLease {
 public:
  bool isWriter() const override { return writer; }
  bool heldByOther() const override { return otherHolds; }
  std::optional<std::string> committed() const override { return committedHash; }
  bool rebaseRequested() const override { return rebase; }
  void invalidate() override {
    // Asking again beats at once, inside the call. A test that returns to the foreground therefore
    // sees one invalidation and whatever the beat sets off.
    ++invalidations;
    if (onBeat) onBeat();
  }
  Task<void> release() override { co_return; }
  void dispose() override {}
  // The controller installs its callbacks here, and the tests then call onChange and onBeat
  // themselves to play the lease's side. The answers must be set before the call, since they are
  // what the controller finds when it asks.
  void setOnChange(std::function<void()> callback) override { onChange = std::move(callback); }
  void setOnBeat(std::function<void()> callback) override { onBeat = std::move(callback); }

  // As built, the lease is a reader's: it does not write, nobody else holds it, and nothing is
  // committed.
  bool writer = false;
  bool otherHolds = false;
  bool rebase = false;
  std::optional<std::string> committedHash;
  int invalidations = 0;
  std::function<void()> onChange;
  std::function<void()> onBeat;
};

// A gateway to a host that is never there: every probe answers none.
std::shared_ptr<EditorFileGateway> unreachableGateway() {
  return std::make_shared<EditorFileGateway>([](std::string, bool) -> Task<std::shared_ptr<SshHandle>> {
    throw FileTransferException(FileTransferErrorKind::notConnected, "Host connection unavailable (phase: failed)");
    // Never reached, but it makes the lambda a coroutine, so the exception is kept in the task.
    // Without it the throw would come straight out of the call that asks for the handle.
    co_return nullptr;
  });
}

// What the tests' editor hosts share, and what they heard.
struct HostBench {
  std::shared_ptr<EditorSessionRegistry> sessions = std::make_shared<EditorSessionRegistry>();
  std::shared_ptr<RemoteContentCache> cache = std::make_shared<RemoteContentCache>();
  std::shared_ptr<AppLifecycle> lifecycle = std::make_shared<AppLifecycle>();
  // A fixture with a real host replaces this before it opens a controller.
  std::shared_ptr<EditorFileGateway> gateway = unreachableGateway();
  std::vector<std::string> warnings;
  int ownershipLost = 0;

  // The hooks point back at this bench, so it must outlive the controllers it opens. The tests
  // keep those as locals and the bench as a fixture member.
  std::unique_ptr<EditorHostController> open(const std::string& path, FileEditorKind kind = FileEditorKind::docs,
                                             bool readOnly = false) {
    // The name is what follows the last slash: "~/report.docx" gives "report.docx", and a path
    // without a slash is its own name.
    const auto slash = path.rfind('/');
    return std::make_unique<EditorHostController>(
        EditorHostServices{sessions, gateway, cache, lifecycle, english},
        EditorHostFile{.hostId = "h",
                       .path = path,
                       .name = slash == std::string::npos ? path : path.substr(slash + 1),
                       .kind = kind,
                       .readOnly = readOnly},
        EditorHostHooks{.onOwnershipLost = [this] { ++ownershipLost; },
                        .onWarning = [this](std::string message) { warnings.push_back(std::move(message)); }});
  }
};

TEST(EditorOpenErrorMessageTest, each_failure_reads_as_the_words_for_its_kind) {
  const auto& texts = *english;
  const std::string unavailable(texts.editorOfficeUnavailable());
  struct Case {
    std::exception_ptr error;
    std::string expected;
  };
  using Chunk = FileChunkErrorKind;
  using Transfer = FileTransferErrorKind;
  // The exception is given a path, which must not turn up in the words shown: the message depends
  // on the kind alone.
  const auto chunk = [](Chunk kind) { return std::make_exception_ptr(FileChunkException(kind, "~/a.docx")); };
  // Made without a message, so the words have to come from the kind.
  const auto transfer = [](Transfer kind) { return std::make_exception_ptr(FileTransferException(kind)); };
  const std::vector<Case> cases{
      {chunk(Chunk::notFound), "The file no longer exists on the host. Choose another file."},
      {chunk(Chunk::notFile), "That path isn't a file. Choose a file instead."},
      {chunk(Chunk::denied), "You can't read this file. Check its permissions on the host."},
      {chunk(Chunk::malformed), "The host sent unreadable file data. Try again."},
      {chunk(Chunk::changed), "The file changed while loading. Try again."},
      {transfer(Transfer::noDecoder), "The host needs openssl to decode this file. Install it, then try again."},
      {transfer(Transfer::notWritable), "You can't save here. Choose another location or check permissions."},
      {transfer(Transfer::verify), "The file didn't transfer completely. Try again."},
      {transfer(Transfer::cancelled), "File transfer canceled."},
      {transfer(Transfer::notConnected), "The host isn't connected. Reconnect and try again."},
      {transfer(Transfer::conflict), "The file changed on the host. Reload or overwrite it."},
      {transfer(Transfer::unknown), "File transfer failed. Try again."},
      // A transfer failure that says why is shown as it says it.
      {std::make_exception_ptr(FileTransferException(Transfer::notConnected, "Host connection unavailable (phase: "
                                                                             "failed)")),
       "Host connection unavailable (phase: failed)"},
      {std::make_exception_ptr(UnsupportedError(unavailable)), unavailable},
      {std::make_exception_ptr(std::runtime_error("disk on fire")), "disk on fire"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editorOpenErrorMessage(texts, c.error), c.expected) << describeError(c.error);
  }
}

TEST(EditorHostRulesTest, only_delimited_sheets_are_written_without_the_mounted_surface) {
  struct Case {
    FileEditorKind kind;
    const char* name;
    bool expected;
  };
  // For sheets the name decides as well as the kind, and its extension is matched in either case:
  // a.csv and a.TSV need no mounted surface, while a.xlsx does.
  const std::vector<Case> cases{
      {FileEditorKind::docs, "a.docx", true},     {FileEditorKind::slides, "a.pptx", true},
      {FileEditorKind::sheets, "a.xlsx", true},   {FileEditorKind::sheets, "a.csv", false},
      {FileEditorKind::sheets, "a.TSV", false},
  };
  for (const auto& c : cases) EXPECT_EQ(editorNeedsMountedBaseline(c.kind, c.name), c.expected) << c.name;

  HeldLease writer;
  writer.writer = true;
  HeldLease reader;
  // The arguments are a load in progress, the lease, and whether the surface is mounted. With no
  // lease the last one does not count, so an unmounted surface still allows writing here.
  EXPECT_TRUE(editorCanWrite(false, nullptr, false)) << "without a lease only a load in progress stops writing";
  EXPECT_FALSE(editorCanWrite(true, nullptr, true));
  EXPECT_TRUE(editorCanWrite(false, &writer, true));
  EXPECT_FALSE(editorCanWrite(false, &writer, false)) << "a writer waits for its surface";
  // The reader has its surface and no load in progress, so being a reader is enough to refuse.
  EXPECT_FALSE(editorCanWrite(false, &reader, true));
}

TEST(EditorHostRulesTest, the_auto_save_tick_decides_by_what_it_finds) {
  using Action = EditorAutoSaveAction;
  // Facts under which a save goes ahead. The cases start from a copy of these and change only what
  // they name, so a different decision comes from that change.
  const EditorAutoSaveFacts ready{.mounted = true, .dirty = true, .canWrite = true, .containerMounted = true};
  const auto with = [&](auto change) {
    EditorAutoSaveFacts facts = ready;
    change(facts);
    return facts;
  };
  struct Case {
    const char* what;
    EditorAutoSaveFacts facts;
    EditorAutoSaveDecision expected;
  };
  // The log text is compared along with the action. An unset isWriter, meaning no lease, is logged
  // as null and not as false.
  const std::vector<Case> cases{
      {"ready", ready, {Action::save, ""}},
      {"clean", with([](auto& f) { f.dirty = false; }),
       {Action::skip, "[editor] autosave skip: mounted=true dirty=false readOnly=false"}},
      {"read-only", with([](auto& f) { f.readOnly = true; }),
       {Action::skip, "[editor] autosave skip: mounted=true dirty=true readOnly=true"}},
      {"gone", with([](auto& f) { f.mounted = false; }),
       {Action::skip, "[editor] autosave skip: mounted=false dirty=true readOnly=false"}},
      {"conflict", with([](auto& f) { f.conflictUnresolved = true; }),
       {Action::blockedByConflict, "[editor] autosave blocked: unresolved CAS conflict"}},
      {"in flight", with([](auto& f) { f.saveInFlight = true; }), {Action::retryLater, ""}},
      {"loading, no lease", with([](auto& f) { f.canWrite = false; f.transitioning = true; }),
       {Action::blockedCannotWrite, "[editor] autosave blocked: transitioning=true isWriter=null containerMounted=true"}},
      {"a reader", with([](auto& f) { f.canWrite = false; f.isWriter = false; }),
       {Action::blockedCannotWrite,
        "[editor] autosave blocked: transitioning=false isWriter=false containerMounted=true"}},
      {"a writer without its surface, also in conflict",
       with([](auto& f) {
         // Two reasons to block hold at once here. The expected answer is the missing surface, so
         // being unable to write is decided before the conflict.
         f.canWrite = false;
         f.isWriter = true;
         f.containerMounted = false;
         f.conflictUnresolved = true;
       }),
       {Action::blockedCannotWrite,
        "[editor] autosave blocked: transitioning=false isWriter=true containerMounted=false"}},
  };
  for (const auto& c : cases) EXPECT_EQ(decideEditorAutoSave(c.facts), c.expected) << c.what;
}

TEST(EditorHostRulesTest, outline_entries_are_read_with_their_level_clamped_and_position_optional) {
  const Json list = parseJson(R"([
    {"level": 1, "text": "Intro", "pos": 4},
    {"level": 2.7, "text": "Deeper", "pos": 19.9},
    {"level": -3, "text": "Above the top"},
    {"level": 12, "pos": "7"},
    {"text": "No level", "pos": 1e12},
    "not an entry"
  ])");
  // Six items give five entries, as the bare string is dropped. Fractions are cut off, 2.7 to 2
  // and 19.9 to 19, and levels are held between 0 and 8, so -3 gives 0 and 12 gives 8. A missing
  // level is 0 and a missing text is empty. A position that is a string, or as large as 1e12, is
  // treated as absent.
  EXPECT_EQ(parseOutlineEntries(list), (std::vector<OutlineEntry>{{1, "Intro", 4},
                                                                  {2, "Deeper", 19},
                                                                  {0, "Above the top", std::nullopt},
                                                                  {8, "", std::nullopt},
                                                                  {0, "No level", std::nullopt}}));
  // An object in place of the list gives no entries and no error.
  EXPECT_TRUE(parseOutlineEntries(parseJson(R"({"level": 1})")).empty());
}

class EditorHostControllerTest : public test::LoopTest {
 protected:
  HostBench bench_;
};

TEST_F(EditorHostControllerTest, a_save_counts_as_lost_only_once_pieces_progress_and_request_went_quiet) {
  struct Case {
    const char* what;
    std::optional<Duration> pieceAgo;
    std::optional<Duration> progressAgo;
    std::optional<Duration> requestAgo;
    bool expected;
  };
  // The limits differ at their edges: a piece exactly 15 s old or progress exactly 300 s old is
  // too old, while a request exactly 30 s old still counts. Recent pieces or progress keep a save
  // alive however old the request is, as with a piece 14 s ago and a request 100 s ago. Where none
  // of the three times is set, the save is still taken as running.
  const std::vector<Case> cases{
      {"a piece 14 s ago", seconds(14), std::nullopt, seconds(100), true},
      {"a piece 15 s ago", seconds(15), std::nullopt, seconds(100), false},
      {"progress 299 s ago", std::nullopt, seconds(299), seconds(400), true},
      {"progress 300 s ago", std::nullopt, seconds(300), seconds(400), false},
      {"asked 30 s ago", std::nullopt, std::nullopt, seconds(30), true},
      {"asked 31 s ago without pieces", std::nullopt, std::nullopt, seconds(31), false},
      {"never asked", std::nullopt, std::nullopt, std::nullopt, true},
  };
  int index = 0;
  for (const auto& c : cases) {
    // Each case gets its own path. With a shared one, the next case would find the times and
    // pieces left by the last.
    auto session = bench_.sessions->acquire({"h", "~/case" + std::to_string(index++) + ".docx"}, this);
    session->saveInFlight = true;
    if (c.pieceAgo) {
      ASSERT_TRUE(session->assembler.receivePiece(Bytes{'p'}));
      // The assembler notes the time of a piece itself, so its age is made by moving the clock.
      // The other two times are fields and can be set back from now.
      advance(*c.pieceAgo);
    }
    if (c.progressAgo) session->saveProgressAt = now() - *c.progressAgo;
    if (c.requestAgo) session->saveRequestedAt = now() - *c.requestAgo;
    session->saveMessageId = "m-3";
    session->saveSnapshot = Bytes{'s'};
    // More than a question: when the save counts as lost, this call also clears what belonged to
    // it, which the expectations below rely on.
    EXPECT_EQ(readEditorSaveInFlight(*session, now()), c.expected) << c.what;
    if (c.expected) continue;
    EXPECT_FALSE(session->saveInFlight) << c.what;
    EXPECT_FALSE(session->saveRequestedAt || session->saveProgressAt || session->saveMessageId ||
                 session->saveSnapshot || session->assembler.assembling())
        << c.what << ": a lost save leaves nothing behind";
  }
  auto session = bench_.sessions->acquire({"h", "~/idle.docx"}, this);
  // A session that never began a save is simply not in flight, unlike the case above that is in
  // flight but was never asked.
  EXPECT_FALSE(readEditorSaveInFlight(*session, now()));
}

TEST_F(EditorHostControllerTest, every_read_ends_in_the_unavailable_error_and_retry_reads_again) {
  auto host = bench_.open("~/report.docx");
  runUntilIdle();
  EXPECT_FALSE(host->loading());
  // The gateway here fails with its own message about the connection, yet the error shown is the
  // one about office files.
  EXPECT_EQ(editorOpenErrorMessage(*english, host->error()),
            "Office previews and editing are not available on this platform yet.");
  EXPECT_FALSE(run(host->read()));
  // Opening began the first read and the explicit call the second. A failed read does not keep a
  // later one from starting.
  EXPECT_EQ(host->readsBegun(), 2u);
  EXPECT_TRUE(run(host->requestOutline()).empty());
}

TEST_F(EditorHostControllerTest, a_second_view_of_the_file_takes_the_session_and_the_first_hears_it) {
  auto first = bench_.open("~/report.docx");
  auto second = bench_.open("~/report.docx");
  EXPECT_EQ(first->session(), second->session());
  // The first view is told as the second opens, with no turn of the loop needed in between.
  EXPECT_EQ(bench_.ownershipLost, 1);
  EXPECT_FALSE(first->ownsSession());
  EXPECT_TRUE(second->ownsSession());
  // The displaced view ending leaves the new owner's session alone.
  first.reset();
  // Longer than the 5 s for which a closed view's session is kept. Had the first view's end
  // released the session, it would be gone by now.
  advance(seconds(10));
  EXPECT_EQ(bench_.sessions->find({"h", "~/report.docx"}), second->session());
  EXPECT_EQ(bench_.ownershipLost, 1);
}

TEST_F(EditorHostControllerTest, a_view_reopened_within_5_s_finds_its_session_and_later_nothing) {
  auto host = bench_.open("~/report.docx");
  // Holding the session keeps its object alive, so the comparison below cannot succeed through a
  // new session at a reused address. The time set next serves as a mark that its contents survived
  // too.
  const auto session = host->session();
  session->baselineMtime = 1'700'000'000;
  host.reset();
  advance(milliseconds(4900));
  host = bench_.open("~/report.docx");
  EXPECT_EQ(host->session(), session);
  EXPECT_EQ(host->session()->baselineMtime, 1'700'000'000);
  host.reset();
  // This time nobody comes back, and at exactly 5 s the session is already gone.
  advance(seconds(5));
  EXPECT_EQ(bench_.sessions->find({"h", "~/report.docx"}), nullptr);
  EXPECT_FALSE(bench_.cache->holds({"h", "~/report.docx"})) << "the content lease went with the view";
}

TEST_F(EditorHostControllerTest, leaving_a_clean_document_runs_at_once_and_a_dirty_one_asks_after_8_s) {
  auto host = bench_.open("~/report.docx");
  int left = 0;
  int asked = 0;
  std::function<void()> leaveAnyway;
  // The first callback leaves. The second stands for the question to the user and is handed the
  // step to take if they leave anyway; the test keeps that step and calls it when it chooses.
  const auto leave = [&] {
    host->leave([&] { ++left; },
                [&](std::function<void()> then) {
                  ++asked;
                  leaveAnyway = std::move(then);
                });
  };
  leave();
  EXPECT_EQ(left, 1);

  // Dirty with the surface up: a save is asked for and waited on.
  host->session()->dirty = true;
  host->session()->surfaceMounted = true;
  leave();
  runUntilIdle();
  EXPECT_TRUE(host->session()->saveInFlight);
  EXPECT_EQ(host->session()->saveMessageId, "m-1");
  // 7.9 s and then 0.2 s more cross the 8 s limit. No surface answers the save, so the wait can
  // only end in the question, and nobody leaves until the kept step is called.
  advance(milliseconds(7900));
  EXPECT_EQ(asked, 0);
  advance(milliseconds(200));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(left, 1);
  leaveAnyway();
  EXPECT_EQ(left, 2);

  // Mid-load with no lease to say who writes, nothing can be saved.
  host->session()->transitioning = true;
  leave();
  runUntilIdle();
  // The clock has not moved since the call: where a save cannot be made, the question comes
  // without the 8 s wait.
  EXPECT_EQ(asked, 2);
}

TEST_F(EditorHostControllerTest, edits_the_workbook_writer_cannot_store_block_saving_with_a_warning) {
  auto host = bench_.open("~/budget.xlsx", FileEditorKind::sheets);
  host->session()->dirty = true;
  host->session()->surfaceMounted = true;
  host->noteUnwritableEdits();
  // The document is dirty and its surface is up, so only the noted edits can stop this save. It
  // must fail before a save is put in flight, and the two calls together give a single warning.
  EXPECT_FALSE(run(host->flushSave()));
  EXPECT_TRUE(host->session()->savingBlocked);
  EXPECT_FALSE(host->session()->saveInFlight);
  EXPECT_EQ(bench_.warnings, (std::vector<std::string>{
                                 "Not saved. Vessa Link can't write these changes yet: styles, merges, rows, or "
                                 "columns."}));
}

TEST_F(EditorHostControllerTest, a_reader_asked_to_rebase_reads_again_until_a_read_succeeds) {
  auto lease = std::make_shared<HeldLease>();
  lease->rebase = true;
  lease->committedHash = "c1";
  {
    // Prepared before the view opens, so that the controller finds the lease and the baseline in
    // place. Opening then takes the session over from this owner.
    auto session = bench_.sessions->acquire({"h", "~/deck.pptx"}, this);
    session->baselineSha256 = "b0";
    session->writeLease = lease;
  }
  auto host = bench_.open("~/deck.pptx", FileEditorKind::slides);
  runUntilIdle();
  // Counted after the opening has settled, so that the steps below measure only the reads they
  // cause.
  const auto before = host->readsBegun();
  // The lease asks for a rebase and its committed c1 differs from the baseline b0, so the beat
  // starts a read. As the read fails, the baseline stays b0 and the next signal tries again.
  lease->onBeat();
  runUntilIdle();
  EXPECT_EQ(host->readsBegun(), before + 1);
  // The read failed, so the committed copy is still to be reached.
  lease->onChange();
  runUntilIdle();
  EXPECT_EQ(host->readsBegun(), before + 2);
  // Returning to the foreground asks the lease again, which beats.
  bench_.lifecycle->set(AppLifecycleState::inactive);
  bench_.lifecycle->set(AppLifecycleState::resumed);
  runUntilIdle();
  EXPECT_EQ(lease->invalidations, 1);
  // One more read for the whole return to the foreground: the beat from the invalidation is the
  // only thing here that starts one.
  EXPECT_EQ(host->readsBegun(), before + 3);

  // Now equal to the baseline. The rebase flag is still set, so it is the matching hash that stops
  // further reads.
  lease->committedHash = "b0";
  lease->onBeat();
  runUntilIdle();
  EXPECT_EQ(host->readsBegun(), before + 3) << "the committed copy is the one it has";

  // A read-only view shows what it read and never rebases.
  auto readOnlyLease = std::make_shared<HeldLease>();
  readOnlyLease->rebase = true;
  readOnlyLease->committedHash = "c1";
  bench_.sessions->acquire({"h", "~/shown.pptx"}, this)->writeLease = readOnlyLease;
  auto shown = bench_.open("~/shown.pptx", FileEditorKind::slides, true);
  runUntilIdle();
  readOnlyLease->onBeat();
  runUntilIdle();
  // The one read is the opening's own; the beat added none, although this lease asks for a rebase
  // as the other did.
  EXPECT_EQ(shown->readsBegun(), 1u);
}

// The same rules over a real host, where the file's time and hash come from.
class EditorHostOnHostTest : public test::TransferHostTest {
 protected:
  void SetUp() override {
    test::TransferHostTest::SetUp();
    // With no handle from the base there is no host, and the bench keeps its unreachable gateway.
    if (!handle_) return;
    bench_.gateway = std::make_shared<EditorFileGateway>(
        [handle = handle_](std::string, bool) -> Task<std::shared_ptr<SshHandle>> { co_return handle; });
  }
  void stamp(const std::string& name, std::int64_t seconds) {
    // Access and modification time are set alike, in whole seconds, so a time read back from the
    // host can be compared exactly.
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes((home() / name).c_str(), times), 0);
  }
  void returnToForeground() {
    // Goes through inactive first, so that resumed is a change of state even when the app was
    // already in the foreground.
    bench_.lifecycle->set(AppLifecycleState::inactive);
    bench_.lifecycle->set(AppLifecycleState::resumed);
  }

  HostBench bench_;
};

TEST_P(EditorHostOnHostTest, a_file_changed_on_the_host_between_two_resumes_is_read_after_the_second) {
  test::writeBytes(home() / "report.docx", Bytes{'P', 'K'});
  stamp("report.docx", 1'700'000'000);
  bench_.lifecycle->set(AppLifecycleState::resumed);
  auto host = bench_.open("~/report.docx");
  runUntilIdle();
  ASSERT_EQ(host->readsBegun(), 1u);

  returnToForeground();
  // The view has no baseline time after its failed read, so the first return only takes the file's
  // time as the one to compare with. Reading starts at a later return, if the time has moved.
  ASSERT_TRUE(runUntil([&] { return host->session()->baselineMtime.has_value(); }));
  EXPECT_EQ(host->session()->baselineMtime, 1'700'000'000);
  run(host->resume());
  EXPECT_EQ(host->readsBegun(), 1u) << "an unchanged file is not read again";

  // 60 s later than the baseline, with the content untouched: the time alone counts as a change.
  stamp("report.docx", 1'700'000'060);
  returnToForeground();
  ASSERT_TRUE(runUntil([&] { return host->readsBegun() == 2; }));
  EXPECT_TRUE(bench_.warnings.empty());

  // With unsaved edits the change is reported, not read over them.
  host->session()->dirty = true;
  // Edits are unsaved, so the resume warns that a save will overwrite the host's file and leaves
  // the count at 2. Reading here would replace what the user typed.
  run(host->resume());
  EXPECT_EQ(host->readsBegun(), 2u);
  EXPECT_EQ(bench_.warnings, (std::vector<std::string>{"File changed on the host. Saving will overwrite it."}));
}

TEST_P(EditorHostOnHostTest, becoming_the_writer_of_the_hosts_committed_copy_clears_the_conflict_and_saves) {
  const Bytes bytes{'P', 'K', 3, 4};
  test::writeBytes(home() / "notes.docx", bytes);
  stamp("notes.docx", 1'700'000'500);
  const std::string hash = run(FileTransferService::computeSha256(bytes));
  auto lease = std::make_shared<HeldLease>();
  // The committed hash is that of the file on the host, while the session below starts with
  // another baseline, a conflict and unsaved edits on a mounted surface.
  lease->committedHash = hash;
  {
    auto session = bench_.sessions->acquire({"h", "~/notes.docx"}, this);
    session->writeLease = lease;
    session->baselineSha256 = std::string(64, '0');
    session->conflictUnresolved = true;
    session->dirty = true;
    session->surfaceMounted = true;
  }
  auto host = bench_.open("~/notes.docx");
  lease->onBeat();
  runUntilIdle();
  EXPECT_FALSE(host->autoSavePending()) << "a reader does not save";

  // Set before the callback, because the controller asks the lease who writes when it hears of the
  // change.
  lease->writer = true;
  lease->onChange();
  // Waited for, as the file's hash and time are fetched from the host before the save is
  // scheduled. By then the session has taken both over and the conflict is gone.
  ASSERT_TRUE(runUntil([&] { return host->autoSavePending(); }));
  EXPECT_EQ(host->session()->baselineSha256, hash);
  EXPECT_FALSE(host->session()->conflictUnresolved);
  EXPECT_EQ(host->session()->baselineMtime, 1'700'000'500);
  // The scheduled save runs once its delay is over. It gets as far as being in flight because the
  // session is dirty, its surface is up and the conflict no longer blocks it.
  advance(kEditorAutoSaveDelay);
  EXPECT_TRUE(host->session()->saveInFlight);
}

INSTANTIATE_TEST_SUITE_P(Sshd, EditorHostOnHostTest, ::testing::Values(test::TransferRoute::sshd),
                         test::transferRouteName);

}  // namespace
}  // namespace vessa
