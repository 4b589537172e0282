/*
 * Follows picked files the whole way: from local disk through the upload to the sshd host, into
 * the sent prompt and on to the transcript of a fake agent running in tmux. The controller and the
 * attachment actions share one text field and one attachment list, the list being owned by the
 * controller. The agent has to be up and showing its input line before anything is sent, and the
 * uploads have to be finished so that their paths are known. The test then waits for the prompt
 * and keeps watching for a second copy.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "core/io/shell_quote.h"
#include "core/text/utf16.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_control/send_outbox.h"
#include "state/auth/project_scope.h"
#include "state/composer/chat_composer_controller.h"
#include "state/composer/attachments/composer_attachment_actions.h"
#include "support/file_helpers.h"
#include "support/real_time_run.h"
#include "support/temp_dir.h"

#include "../../agent_control/fake_agent_host_fixture.h"

namespace vessa {
namespace {

const std::string kText = "Compare these three";

// The field as the view's buffer reports it: a text with the caret at its end.
class TypedField : public ComposerTextField {
 public:
  std::string text() const override { return text_; }
  // Measured in UTF-16 units, not bytes. Start and end are equal, so nothing is ever selected.
  std::ptrdiff_t selectionStart() const override { return static_cast<std::ptrdiff_t>(utf16Length(text_)); }
  std::ptrdiff_t selectionEnd() const override { return selectionStart(); }
  // The caret argument is dropped, because this field reports its caret at the end whatever it is
  // told. That is also why inserting at the cursor is a plain append.
  void setText(const std::string& text, std::size_t) override { text_ = text; }

  ComposerTextAccess access() {
    return {.text = [this] { return text_; },
            .insertAtCursor = [this](const std::string& inserted) { text_ += inserted; },
            .selectionBase = [this] { return std::optional<std::size_t>(utf16Length(text_)); },
            .setText = [this](const std::string& next, std::size_t) { text_ = next; }};
  }

 private:
  std::string text_;
};

// A session's composer over sshd with the fake agent in tmux: files picked,
// uploaded to the host, then the prompt sent through the outbox.
class ComposerAttachmentsHostTest : public test::FakeAgentHostFixture {
 protected:
  void SetUp() override {
    // Added before the base SetUp, so the override is in the list by the time the base fixture
    // runs. Its value is a pointer to an empty optional, meaning no profile id, and not a null
    // pointer.
    runOverrides_.push_back(
        projectScopeProfileIdProvider.overrideWithValue(std::make_shared<const std::optional<std::string>>()));
    FakeAgentHostFixture::SetUp();
  }
  void TearDown() override {
    // Taken down in reverse order of building: the actions refer to the controller's attachment
    // list, and the controller refers to *real_.
    actions_.reset();
    controller_.reset();
    FakeAgentHostFixture::TearDown();
  }

  void openComposer() {
    ChatComposerInputs inputs{.hostId = "box", .session = session_, .sessionInTmux = true,
                              .status = AgentRuntimeStatus::running};
    // The controller comes first because the actions borrow its attachment list and take their
    // preview owner from its keys.
    controller_.emplace(*real_, english_, inputs, field_, ChatComposerHooks{});
    actions_ = std::make_unique<ComposerAttachmentActions>(
        *real_, controller_->attachments(), *english_,
        ComposerAttachmentHost{.hostId = "box", .previewOwner = controller_->keys().previewOwner},
        field_.access(), ComposerAttachmentPlatform{.pickFiles = [this] { return pickedLocalFiles(localFiles_); }});
  }
  // Writes a file and adds it to the chooser's answer, so the order of calls is the order picked.
  // Binary mode keeps the bytes exactly as given for the later comparison.
  std::string localFile(const std::string& name, const std::string& content) {
    const auto path = local_.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    localFiles_.push_back(path.string());
    return path.string();
  }
  // The user lines of the Claude transcript, as the agent recorded them.
  std::vector<std::string> transcriptPrompts() {
    std::vector<std::string> prompts;
    for (const auto& line : test::fakeAgentTranscript(transcriptPath())) {
      const auto entry = parseJson(line);
      // The default covers entries without a type, which are passed over like those of other
      // types.
      if (entry.value("type", "") == "user") prompts.push_back(entry["message"]["content"].get<std::string>());
    }
    return prompts;
  }

  const std::shared_ptr<const AppLocalizations> english_ = lookupAppLocalizations(AppLocale{"en"});
  test::TempDir local_;
  std::vector<std::string> localFiles_;
  TypedField field_;
  std::optional<ChatComposerController> controller_;
  std::unique_ptr<ComposerAttachmentActions> actions_;
};

TEST_F(ComposerAttachmentsHostTest, three_picked_files_upload_in_order_and_the_prompt_reaches_the_transcript_once) {
  const auto agent = (tmux_->home() / ".vessalink/bin/claude").string();
  tmux_->newSession(tmuxName(), shellQuote(agent) + " --claude-transcript " + shellQuote(transcriptPath().string()) +
                                    " --resume " + shellQuote(kSessionId));
  // Waits until the agent has drawn its input line, so the prompt is not sent to a pane that is
  // still starting.
  ASSERT_TRUE(tmux_->waitForPane(tmuxName(), [](const std::string& pane) { return pane.find("│ ❯") != std::string::npos; }));
  const std::vector<std::string> contents = {"first,1\n", "second line\n", "third"};
  localFile("a.csv", contents[0]);
  localFile("notes.md", contents[1]);
  localFile("README", contents[2]);
  openComposer();
  field_.setText(kText, 0);
  // The field does not announce its changes, so the controller has to be told that the text is
  // new.
  controller_->textChanged();

  // Started without waiting, because the loop run below is what moves both the picking and the
  // uploads forward.
  auto picking = actions_->attachFile().start();
  auto& attachments = controller_->attachments();
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] {
    // Picking can complete while files are still queued or pending, so all of these have to hold.
    // The check for an empty list keeps a moment before any file was added from passing as
    // finished.
    return picking.isCompleted() && !attachments.isDraining() && !attachments.isEmpty() && !attachments.hasPending();
  }, std::chrono::seconds(60)));
  // A copy, so the paths are still there to build the expected prompt after sending has emptied
  // the list.
  const auto paths = attachments.uploadedPaths();
  ASSERT_EQ(paths.size(), 3u);
  // Captures the number and the extension of each stored name. README has no extension and is
  // expected to be stored as bin.
  const std::regex stored(R"(.*/\.vessalink/pasted/file-(\d+)\.(csv|md|bin)$)");
  const char* extensions[] = {"csv", "md", "bin"};
  long long previous = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(paths[i], match, stored)) << paths[i];
    EXPECT_EQ(match[2].str(), extensions[i]);
    const long long stamp = std::stoll(match[1].str());
    // Equal numbers are allowed, so two files may carry the same one; a smaller number would mean
    // that the order was lost.
    EXPECT_GE(stamp, previous) << "uploaded in the order picked";
    previous = stamp;
    EXPECT_EQ(std::filesystem::path(paths[i]).parent_path(), tmux_->home() / ".vessalink/pasted");
    EXPECT_EQ(test::readWholeFile(paths[i]), contents[i]);
  }

  controller_->send();
  // The typed text comes first, then the paths in upload order, all joined by single spaces.
  const std::string prompt = kText + " " + paths[0] + " " + paths[1] + " " + paths[2];
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return !transcriptPrompts().empty(); },
                                     std::chrono::seconds(60)));
  EXPECT_EQ(field_.text(), "") << "a sent prompt leaves the field";
  EXPECT_TRUE(attachments.isEmpty());
  // Long enough for a second delivery to have shown.
  test::runUntilRealTime(loop(), clock(), [] { return false; }, std::chrono::seconds(2));
  // Comparing the whole list checks the content and the count at once, as a second delivery would
  // make it two entries long. The agent's own log has to agree with the transcript.
  EXPECT_EQ(transcriptPrompts(), std::vector<std::string>{prompt});
  EXPECT_EQ(test::fakeAgentPrompts(agentLog()), std::vector<std::string>{prompt});
}

}  // namespace
}  // namespace vessa
