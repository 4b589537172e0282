/*
 * Runs the file transfer controller against real files, with this computer playing the host and
 * the hosts, paths and account providers overridden. A transfer is spawned on the test loop, its
 * commands run through an intercepted local handle, and the fixture's listener collects the states
 * it passes through in `seen_`. Tests steer a transfer by hooking those commands: the hooks cancel
 * it, change its source or hold it at a known chunk. They then wait on the controller's state
 * before they look at the disk, since the start helpers return before the transfer has ended.
 */
#include "state/files/file_transfer_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/text/base64.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_manager.h"
#include "state/hosts/account_hosts_provider.h"
#include "support/downloads_folder_override.h"
#include "support/intercepting_link.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

}  // namespace

// GoogleTest finds this by argument-dependent lookup, which doesn't look through the
// using-directive that an unnamed namespace implies. That is why the unnamed namespace is closed
// before it and opened again after it. Without it a failed comparison of states wouldn't print
// these fields.
void PrintTo(const FileTransferState& state, std::ostream* out) {
  *out << "{kind " << (state.kind ? toString(*state.kind) : "none") << ", name " << state.fileName.value_or("none")
       << ", " << state.done << "/" << state.total << (state.canceling ? ", canceling" : "") << ", error "
       << state.errorMessage.value_or("none") << ", completion " << state.completionMessage.value_or("none") << "}";
}

namespace {

// This computer as the host, each link a real local handle; `beforeRun`
// and `holdRun` reach the commands of whichever link is current.
class LocalLinks final : public SshConnector {
 public:
  Task<std::shared_ptr<SshHandle>> connect(HostConfig, std::string) override {
    auto link = std::make_shared<test::InterceptingHandle>(openLocalHandle());
    // The hook looks up the member when a command runs, not when the link opens, so a test can set
    // or clear it with a link already in use. It captures `this` bare, so the connector has to
    // outlive its handles' commands.
    link->beforeRun = [this](const std::string& command) {
      if (beforeRun) beforeRun(command);
    };
    link->holdRun = [this](const std::string& command) { return holdRun && holdRun(command); };
    // Kept in the order of opening, so `links.back()` is the latest link, the one a test closes to
    // break a running transfer.
    links.push_back(link);
    co_return link;
  }

  std::function<void(const std::string&)> beforeRun;
  // While this is empty no command is held. A test that sets it has to clear it before a later
  // transfer, or that one's commands are held too.
  std::function<bool(const std::string&)> holdRun;
  std::vector<std::shared_ptr<test::InterceptingHandle>> links;
};

// A chunk read past the first one: the download is under way. The script
// travels base64-encoded after the command's last blank.
bool readsPastFirstChunk(const std::string& command) {
  // With no blank in the command, `rfind` gives `npos`, and adding 1 wraps it to 0, so the whole
  // command is tried as base64. A command that doesn't decode counts as no chunk read.
  const auto script = base64Decode(std::string_view(command).substr(command.rfind(' ') + 1));
  if (!script) return false;
  const std::string& text = *script;
  // A script with `VC_OFF=524288` matches and one with `VC_OFF=0 ` doesn't. A script that has no
  // offset at all fails the first test, so other commands of the transfer pass by unnoticed.
  return text.find("VC_OFF=") != std::string::npos && text.find("VC_OFF=0 ") == std::string::npos;
}

// The path is taken by value because a coroutine keeps its parameters in its own frame: `picking`
// passes a temporary, which is gone by the time a suspended task resumes.
Task<std::optional<PickedFile>> pickOne(std::string path) {
  std::vector<std::string> paths{std::move(path)};
  auto files = co_await pickedLocalFiles(std::move(paths));
  co_return files.front();
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string, so compare with non-empty content to prove that it exists.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileTransferControllerTest : public test::LoopTest {
 protected:
  // The container comes first, as the overrides read the streams and `links_` of the fixture. The
  // listener is attached before a test can start a transfer, so `seen_` also holds the first state
  // of that transfer.
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_),
        test::databaseInsideOverride(directory_),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); }),
        hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
        localConnectorProvider.overrideWithValue(links_),
    });
    // Both account streams get a first value, no user and no machines, so that nothing depending
    // on them is left waiting for one.
    users_.add(std::nullopt);
    machines_.add({});
    fs::create_directories(hostFolder());
    fs::create_directories(pickedFolder());
    watching_ = container_->listen(fileTransferControllerProvider,
                                   [this](const auto&, const auto& next) { seen_.push_back(*next); });
  }
  // The order matters: the subscription ends first, the connections are disposed while the
  // container can still be read, and then the container goes. The loop runs until no external work
  // is left, so child processes are done before the members, the temporary folder among them, are
  // destroyed.
  void TearDown() override {
    watching_.close();
    container_->read(connectionManagerProvider)->disposeAll();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  fs::path hostFolder() const { return directory_ / "host"; }
  fs::path pickedFolder() const { return directory_ / "picked"; }
  fs::path downloads() const { return directory_ / "Downloads"; }
  std::shared_ptr<FileTransferController> controller() {
    return container_->read(fileTransferControllerProvider.notifier());
  }
  // Returns a copy, so a state kept in a variable is a snapshot that later progress doesn't alter.
  FileTransferState state() { return *container_->read(fileTransferControllerProvider); }
  // Host commands are child processes: the loop waits for them in real time.
  bool settle(const std::function<bool()>& done) { return runUntil(done, minutes(5)); }
  // Holds for an idle controller as well as for a finished transfer, so a declined upload passes
  // it too. Tests that need an outcome check the message or wait on `finished()`.
  bool settled() {
    return settle([&] { return !state().running(); });
  }

  std::string writeFile(const fs::path& path, std::size_t size, char fill = 'x') {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a transfer can read the file. An existing file is replaced, which lets a test loop reuse one
    // name with different sizes.
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path.string();
  }
  // `asked` counts how often the picker is opened. It is kept as a bare pointer, so the counter
  // has to live as long as the transfer that holds the picker.
  PickOneFile picking(const fs::path& path, int* asked = nullptr) {
    return [path, asked] {
      if (asked != nullptr) ++*asked;
      return pickOne(path.string());
    };
  }
  TransferConfirm answering(bool answer, std::vector<std::int64_t>& asked) {
    // Records the size put to the user and answers with a future that is already complete. `asked`
    // is captured by reference and must outlive the transfer.
    return [answer, &asked](std::int64_t size) {
      asked.push_back(size);
      return toTask(Future<bool>::fromValue(answer));
    };
  }
  // Returns once the task is spawned, not when it ends. The tests that leave `confirm` empty stay
  // below 5242880 bytes, the size above which an upload puts the question.
  void startDownload(const fs::path& path, std::int64_t size, TransferConfirm confirm = {}) {
    spawn(controller()->download(std::move(confirm), "local", texts_, path.filename().string(), path.string(), size),
          "test download");
  }
  void startUpload(const fs::path& picked, TransferConfirm confirm = {}, std::function<void()> afterSuccess = {},
                   int* asked = nullptr) {
    spawn(controller()->upload(std::move(confirm), hostFolder().string(), "local", texts_, std::move(afterSuccess),
                               picking(picked, asked)),
          "test upload");
  }
  // Looks for unfinished downloads by prefix and by the name at the end. What stands between the
  // two isn't compared, so a test should use a file name of its own, or the leftovers of another
  // would count as its own.
  std::vector<fs::path> partialDownloadsOf(const std::string& name) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(g_get_tmp_dir())) {
      const auto file = entry.path().filename().string();
      if (file.starts_with("vessalink-dl-") && file.ends_with("-" + name)) found.push_back(entry.path());
    }
    return found;
  }
  // The folder may not have been created yet, and `is_empty` throws on a missing path, so
  // existence is tested first.
  bool downloadsEmpty() { return !fs::exists(downloads()) || fs::is_empty(downloads()); }

  // Declared first because `folder_` is initialised from it and from `downloads()`, which reads
  // it. Members are destroyed in reverse order, so the folder also outlasts the others.
  test::TempDir directory_;
  test::DownloadsFolderOverride folder_{directory_ / "config", downloads()};
  std::shared_ptr<const AppLocalizations> texts_ = lookupAppLocalizations(AppLocale{"en"});
  StreamController<std::optional<AuthUser>> users_;
  StreamController<std::vector<AccountHost>> machines_;
  std::shared_ptr<LocalLinks> links_ = std::make_shared<LocalLinks>();
  std::optional<ProviderContainer> container_;
  ProviderSubscription watching_;
  std::vector<FileTransferState> seen_;
};

TEST_F(FileTransferControllerTest, an_upload_over_a_taken_name_is_stored_beside_it_and_reported_by_the_picked_name) {
  std::ofstream(hostFolder() / "photo.png") << "old";
  // Past the read-ahead limit, so the read waits on the upload along the way.
  const std::size_t size = 4 * 1048576 + 12345;
  // 4 * 1048576 + 12345 is 4206649 bytes, still below the 5242880 that would bring up the relay
  // question, so the empty confirm passed below is enough.
  const auto picked = writeFile(pickedFolder() / "photo.png", size, 'n');
  int refreshed = 0;
  startUpload(picked, {}, [&] { ++refreshed; });
  ASSERT_TRUE(settle([&] { return state().finished(); }));

  EXPECT_EQ(state().completionMessage, "Uploaded photo.png");
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(contentOf(hostFolder() / "photo.png"), "old");
  EXPECT_EQ(contentOf(hostFolder() / "photo-1.png"), std::string(size, 'n'));
  ASSERT_FALSE(seen_.empty());
  // The listener was attached before the upload, so the first state seen is the start itself, with
  // the full size as its total and the picked name rather than the stored one.
  EXPECT_EQ(seen_.front(), FileTransferState::started(FileTransferKind::upload, "photo.png", std::int64_t(size)));
}

// The limit is 5 * 1048576 = 5242880 bytes, and a file of just that size starts without a
// question. `asked` in a case lists the sizes expected to reach the confirm, so an empty list
// means no question.
TEST_F(FileTransferControllerTest, a_relay_host_is_asked_only_above_five_mebibytes_and_a_no_leaves_it_idle) {
  struct Case {
    const char* name;
    std::size_t size;
    bool answer;
    std::vector<std::int64_t> asked;
    bool starts;
  };
  const Case cases[] = {
      {"at the limit", 5242880, false, {}, true},
      {"one byte over, declined", 5242881, false, {5242881}, false},
      {"one byte over, accepted", 5242881, true, {5242881}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picked = writeFile(pickedFolder() / "big.bin", c.size);
    std::vector<std::int64_t> asked;
    seen_.clear();
    startUpload(picked, answering(c.answer, asked));
    // The wait ends when the upload runs or, where a question is expected, as soon as it has been
    // asked. At that moment an accepted upload may not have started yet, so the loop then runs
    // until idle to let the answer take effect.
    ASSERT_TRUE(settle([&] { return state().running() || (!c.asked.empty() && !asked.empty()); }));
    runUntilIdle();
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(state().running(), c.starts);
    // The file needn't be sent in full, as the start was all there was to prove. Cancelling also
    // leaves the controller free for the next case.
    if (c.starts) controller()->cancel();
    ASSERT_TRUE(settled());
    EXPECT_EQ(state(), FileTransferState{}) << "cancelled ends idle, declined never left it";
  }
}

// 52428800 is 50 * 1048576. One byte more still reads as 50 MB, so the two texts differ in wording
// and not in the size shown.
TEST_F(FileTransferControllerTest, the_relay_question_warns_of_slowness_only_above_fifty_mebibytes) {
  const auto atLimit = largeRelayTransferTexts(*texts_, "Upload", 52428800);
  const auto above = largeRelayTransferTexts(*texts_, "Upload", 52428801);
  EXPECT_EQ(atLimit.title, "Upload over Relay?");
  EXPECT_EQ(atLimit.body, "This file is 50 MB and will use Relay for Upload. Continue?");
  EXPECT_EQ(above.body,
            "This file is 50 MB. Upload over Relay will be slow — a direct connection is much faster. Continue?");
}

TEST_F(FileTransferControllerTest, cancel_freezes_the_figures_and_ends_idle_without_a_message_or_a_file) {
  // Three chunks of 524288 bytes, so the transfer still has data to fetch when the second chunk is
  // asked for and the hook cancels it.
  const auto source = writeFile(hostFolder() / "cancelled.bin", 3 * 524288);
  links_->beforeRun = [this](const std::string& command) {
    // The guard cancels once: later chunk reads would match as well, and the state is already
    // canceling by then.
    if (readsPastFirstChunk(command) && !state().canceling) controller()->cancel();
  };
  startDownload(source, 3 * 524288);
  ASSERT_TRUE(settled());

  std::optional<FileTransferState> atCancel;
  for (const auto& seen : seen_) {
    if (!seen.canceling) continue;
    if (!atCancel) atCancel = seen;
    // The first canceling state sets the figures, and the later ones are held to them. The hook
    // fires before the second chunk is read, so `done` stays at the 524288 bytes of the first.
    EXPECT_EQ(seen.done, atCancel->done);
    EXPECT_EQ(seen.total, atCancel->total);
  }
  // Fails the test if no canceling state was seen, in which case the loop above would have
  // compared nothing, and guards the dereference below.
  ASSERT_TRUE(atCancel.has_value());
  EXPECT_EQ(atCancel->done, 524288);
  EXPECT_EQ(state(), FileTransferState{});
  EXPECT_TRUE(downloadsEmpty());
  EXPECT_TRUE(partialDownloadsOf("cancelled.bin").empty());
}

TEST_F(FileTransferControllerTest, a_file_that_changes_while_it_is_read_leaves_no_local_file) {
  // 1048586 bytes, which takes a third, short chunk. The hook adds four bytes before each read
  // past the first, so the file grows after its beginning has already been fetched.
  const auto source = writeFile(hostFolder() / "growing.log", 2 * 524288 + 10);
  links_->beforeRun = [source](const std::string& command) {
    if (readsPastFirstChunk(command)) std::ofstream(source, std::ios::app) << "more";
  };
  startDownload(source, 2 * 524288 + 10);
  ASSERT_TRUE(settled());
  // Waits for external work to end as well as for the state to settle, so the checks for leftovers
  // look at the disk once nothing is running any more.
  runUntil([&] { return loop().externalWork() == 0; });

  EXPECT_EQ(state().errorMessage, "File changed during transfer");
  EXPECT_TRUE(downloadsEmpty());
  EXPECT_TRUE(partialDownloadsOf("growing.log").empty());
}

TEST_F(FileTransferControllerTest, failures_end_as_the_messages_people_read) {
  fs::create_directories(hostFolder() / "a-folder");
  std::ofstream(hostFolder() / "a-file") << "x";
  const auto picked = writeFile(pickedFolder() / "note.txt", 10);
  struct Case {
    const char* name;
    std::function<void()> start;
    std::string message;
  };
  const Case cases[] = {
      {"a missing file", [&] { startDownload(hostFolder() / "gone.txt", 10); }, "File not found"},
      {"a folder", [&] { startDownload(hostFolder() / "a-folder", 10); }, "This item isn't a file."},
      {"an upload into a file",
       [&] {
         spawn(controller()->upload({}, (hostFolder() / "a-file").string(), "local", texts_, {}, picking(picked)),
               "test upload");
       },
       "Can't write to this folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.start();
    ASSERT_TRUE(settle([&] { return state().finished(); }));
    EXPECT_EQ(state().errorMessage, c.message);
    // Dismissing is needed between cases: with the old message still shown, `finished()` would
    // hold at once and the next case would be judged by the previous error.
    controller()->dismiss();
    EXPECT_EQ(state(), FileTransferState{});
  }
}

TEST_F(FileTransferControllerTest, only_one_transfer_runs_and_a_shown_message_does_not_block_the_next) {
  const auto first = writeFile(hostFolder() / "first.bin", 2 * 524288);
  links_->holdRun = readsPastFirstChunk;
  startDownload(first, 2 * 524288);
  // The first chunk goes through and the second is held, so the download stays running with `done`
  // above zero for as long as the test needs.
  ASSERT_TRUE(settle([&] { return state().running() && state().done > 0; }));
  const auto running = state();

  int picks = 0;
  startUpload(writeFile(pickedFolder() / "other.txt", 5), {}, {}, &picks);
  startDownload(hostFolder() / "first.bin", 2 * 524288);
  runUntilIdle();
  // No pick means the second upload was turned down before the picker opened, and the unchanged
  // state shows that the second download was dropped without a trace.
  EXPECT_EQ(picks, 0);
  EXPECT_EQ(state(), running);

  // The hold is lifted before the link is closed, so that the later download of `second.txt` isn't
  // held. Closing the link is what makes the running download fail.
  links_->holdRun = nullptr;
  links_->links.back()->close();
  ASSERT_TRUE(settle([&] { return state().finished(); }));
  EXPECT_EQ(state().errorMessage, "Download failed");

  const auto second = writeFile(hostFolder() / "second.txt", 12, 's');
  startDownload(second, 12);
  // The failure message was not dismissed, so `finished()` could already be true from the first
  // download. Waiting for a completion without an error picks out the second one.
  ASSERT_TRUE(settle([&] { return state().completionMessage.has_value() && !state().errorMessage; }));
  EXPECT_EQ(state().completionMessage, "Saved " + (downloads() / "second.txt").string());
  EXPECT_EQ(contentOf(downloads() / "second.txt"), std::string(12, 's'));
}

}  // namespace
}  // namespace vessa
