/*
 * Follows a file from the desktop's answer to the path typed in the terminal, with a test sshd as
 * the host. The clipboard channel or the picked_ list supplies the file, the model queues it in
 * the tab's attachments, and the finished upload's path appears among the terminal's pastes. The
 * upload goes on after paste or pickFile has returned, so the tests wait on uploadsDone before
 * looking at the terminal or the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "services/files/clipboard_image.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "state/terminal_controls/terminal_control_cluster_model.h"
#include "support/english_texts.h"
#include "support/file_helpers.h"
#include "support/temp_dir.h"
#include "support/text_terminal_model.h"

#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

const std::string kHost = "build-box";

// The cluster on a tab of a private sshd host: what is pasted or picked is
// uploaded into the project's pasted folder there and its path typed into
// the tab's terminal, whose model keeps the texts pasted into it. The
// engine's clipboard channel is answered by the test, playing the desktop.
class TerminalControlClusterUploadsTest : public test::SshdHostsFixture {
 protected:
  // The base fixture may skip the test, and then neither host, tab nor model is made; TearDown has
  // to cope with that.
  void SetUp() override {
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
    auto tab = std::make_shared<OpenTab>();
    tab->id = "tab-1";
    tab->hostId = kHost;
    tab->path = (sshd_->home() / "proj").string();
    tab->controller = std::make_shared<TerminalSessionController>("tmux attach -t =work", nullptr, false,
                                                                  std::make_unique<test::TextTerminalModel>());
    tab_ = tab;
    // The text reader answers with words no test wants, so a paste that took the text instead of
    // the image would show in typed().
    model_ = std::make_unique<TerminalControlClusterModel>(
        *real_, test::english, TerminalControlClusterInputs{.tab = tab_},
        TerminalControlClusterPlatform{
            .readClipboardImage = [this] { return readClipboardImageFromPlatform(engine_.appMessenger()); },
            .readClipboardText = []() -> Task<std::optional<std::string>> { co_return std::string("not this"); },
            .pickFiles = [this] { return pickedLocalFiles(picked_); }});
  }
  // The model goes before the controller it works on, and the hosts go last. After a skip there is
  // no tab to dispose.
  void TearDown() override {
    model_.reset();
    if (tab_) tab_->controller->dispose();
    SshdHostsFixture::TearDown();
  }

  const std::vector<std::string>& typed() {
    return static_cast<test::TextTerminalModel&>(tab_->controller->terminal()).pastes();
  }
  // No list means that nothing was queued yet, which counts as not done, so a wait cannot end
  // before the upload began. An empty list alone is not enough either: draining must have stopped.
  bool uploadsDone() {
    auto* list = model_->attachmentsOf(tab_->id);
    return list != nullptr && list->isEmpty() && !list->isDraining();
  }
  // The host's home is a directory on this machine, so uploaded files can be checked directly.
  std::filesystem::path pastedFolder() const { return sshd_->home() / "proj" / ".vessalink" / "pasted"; }

  test::SshdFixture* sshd_ = nullptr;
  engine::Engine engine_;
  // Sits on the platform's side of the engine while the model reads from the app's side, so a
  // handler set here answers the model. It is built from engine_ and must be declared after it.
  engine::MethodChannel channel_{engine_.platformMessenger(), "vessa.clipboard/image"};
  std::shared_ptr<const OpenTab> tab_;
  // Read at the time of each pick, so a test may fill it after SetUp built the model.
  std::vector<std::string> picked_;
  std::unique_ptr<TerminalControlClusterModel> model_;
};

TEST_F(TerminalControlClusterUploadsTest, a_pasted_image_lands_in_the_pasted_folder_and_its_path_is_typed_after_a_blank) {
  const engine::Bytes image{0x89, 'P', 'N', 'G', 1, 2, 3};
  channel_.setMethodCallHandler([image](const engine::MethodCall&, engine::MethodResult result) {
    result.success(engine::ValueMap{{"bytes", engine::Value(image)}});
  });
  // Returns once the upload is queued, not when it is finished, which is why the band can be
  // looked at next.
  await(model_->paste());
  ASSERT_NE(model_->attachmentsOf(tab_->id), nullptr);
  const auto pending = model_->layout().pendingTiles;
  ASSERT_EQ(pending.size(), 1u) << "the band shows the upload while it runs";
  EXPECT_EQ(pending[0].name, "pasted.png");

  ASSERT_TRUE(runUntil([&] { return uploadsDone(); }, minutes(2)));
  ASSERT_EQ(typed().size(), 1u) << "the image, not the clipboard's text";
  const std::string& path = typed()[0];
  // The blank keeps the path apart from what is already typed. It is checked before being cut off
  // to get the file's path.
  ASSERT_TRUE(path.starts_with(" ")) << path;
  const std::filesystem::path written(path.substr(1));
  EXPECT_EQ(written.parent_path(), pastedFolder());
  EXPECT_TRUE(written.filename().string().starts_with("img-"));
  EXPECT_EQ(written.extension(), ".png");
  // A carriage return would act as Enter and submit the line.
  EXPECT_EQ(path.find('\r'), std::string::npos) << "typed in, never submitted";
  EXPECT_TRUE(std::filesystem::exists(written));
  EXPECT_TRUE(model_->layout().pendingTiles.empty()) << "a finished upload leaves the band";
}

TEST_F(TerminalControlClusterUploadsTest, a_picked_file_is_uploaded_alone_and_its_path_typed_in) {
  test::TempDir local;
  // The stream is a temporary and closes at the end of the statement, so the file is fully written
  // before it is picked.
  std::ofstream(local / "notes.txt") << "remember the milk";
  std::ofstream(local / "other.txt") << "not asked for";
  // Two files are offered and only the first may be taken, which the single typed path and the
  // content check confirm.
  picked_ = {(local / "notes.txt").string(), (local / "other.txt").string()};
  await(model_->pickFile());
  ASSERT_TRUE(runUntil([&] { return uploadsDone(); }, minutes(2)));
  ASSERT_EQ(typed().size(), 1u) << "one file per pick";
  // Drops the leading blank to get at the path.
  const std::filesystem::path written(typed()[0].substr(1));
  EXPECT_EQ(typed()[0][0], ' ');
  EXPECT_EQ(written.parent_path(), pastedFolder());
  EXPECT_TRUE(written.filename().string().starts_with("file-"));
  EXPECT_EQ(test::readWholeFile(written), "remember the milk");
}

}  // namespace
}  // namespace vessa
