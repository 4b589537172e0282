#include "state/file_preview/markdown_preview_edits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/utf16.h"
#include "domain/markdown/markdown_node.h"
#include "services/files/project_file_service.h"
#include "state/file_preview/editor_file_gateway.h"
#include "state/markdown_tables/chat_table_card_model.h"
#include "../../services/files/transfer_host_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::TransferRoute;

// The edits over the sshd fixture with the real gateway: the value is the
// preview the host sends, reloads read it again, and the confirmations
// answer as the test says.
class MarkdownPreviewEditsTest : public test::TransferHostTest {
 protected:
  void SetUp() override {
    test::TransferHostTest::SetUp();
    if (!handle_) return;
    gateway_ = std::make_shared<EditorFileGateway>(
        [handle = handle_](std::string, bool) -> Task<std::shared_ptr<SshHandle>> { co_return handle; });
    MarkdownPreviewEditHost host;
    host.current = [this] { return value_; };
    host.save = [this](Bytes bytes, std::string expected) -> Task<MarkdownSaveResult> {
      ++writes_;
      co_return co_await markdownSaveResultOf(gateway_->writeBytes(std::move(bytes), std::move(expected), "h", path()),
                                              path());
    };
    // The preview reads the file again once the edit has answered.
    host.reload = [this] { ++reloads_; };
    host.notice = [this](MarkdownEditNotice notice) { notices_.push_back(notice); };
    host.confirmDelete = [this](MarkdownDeleteKind kind, std::string description) {
      asked_.push_back({kind, std::move(description)});
      return Future<bool>::fromValue(confirm_);
    };
    edits_ = std::make_shared<MarkdownPreviewEdits>(std::move(host));
  }

  bool wait(Future<bool> written) {
    const bool saved = run([](Future<bool> f) -> Task<bool> { co_return co_await f; }(std::move(written)));
    reloadIfAsked();
    return saved;
  }
  void wait(Future<void> done) {
    run([](Future<void> f) -> Task<void> { co_await f; }(std::move(done)));
    reloadIfAsked();
  }
  void reloadIfAsked() {
    if (reloads_ == reloaded_) return;
    reloaded_ = reloads_;
    load();
  }
  std::string path() const { return (home() / "plan.md").string(); }
  void write(const std::string& text) { std::ofstream(home() / "plan.md", std::ios::binary) << text; }
  std::string onDisk() const {
    std::ifstream in(home() / "plan.md", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // The file as written, read by the preview from the host.
  void show(const std::string& text) {
    write(text);
    load();
  }
  void load() {
    value_ = std::make_shared<ProgressivePreview>(
        ProgressivePreview::initial("plan.md", run(ProjectFileService::readFilePreview(handle_, "plan.md", path()))));
  }

  struct Asked {
    MarkdownDeleteKind kind;
    std::string description;
    bool operator==(const Asked&) const = default;
  };

  std::shared_ptr<EditorFileGateway> gateway_;
  std::shared_ptr<const ProgressivePreview> value_;
  std::shared_ptr<MarkdownPreviewEdits> edits_;
  int writes_ = 0;
  int reloads_ = 0;
  int reloaded_ = 0;
  std::vector<MarkdownEditNotice> notices_;
  std::vector<Asked> asked_;
  bool confirm_ = true;
};

const std::string kPlan =
    "# Plan\n\n- [ ] first\n- [x] second\n\n| Name | Qty |\n|------|-----|\n| apples | 3 |\n|  |  |\n| pears | 5 |\n\n"
    "See [the guide](docs/guide.md) here.\n";

TEST_P(MarkdownPreviewEditsTest, a_task_ticks_on_the_host_and_the_preview_reloads_but_not_while_it_loads) {
  write(kPlan);
  EXPECT_FALSE(wait(edits_->toggleTask(0, true))) << "nothing loaded yet";
  auto partial = ProgressivePreview::initial("plan.md", FilePreview{.kind = FilePreviewKind::markdown,
                                                                     .size = std::int64_t(kPlan.size()),
                                                                     .truncated = true,
                                                                     .textBytes = kPlan.substr(0, 20)});
  value_ = std::make_shared<ProgressivePreview>(std::move(partial));
  EXPECT_FALSE(wait(edits_->toggleTask(0, true))) << "the preview still loading";
  EXPECT_EQ(writes_, 0);

  load();
  EXPECT_TRUE(wait(edits_->toggleTask(0, true)));
  EXPECT_NE(onDisk().find("- [x] first\n"), std::string::npos) << onDisk();
  EXPECT_EQ(reloads_, 1);
  ASSERT_TRUE(value_->preview.text);
  EXPECT_NE(value_->preview.text->find("- [x] first"), std::string::npos) << "the reloaded preview";
  EXPECT_FALSE(wait(edits_->toggleTask(5, true))) << "no sixth task";
  EXPECT_TRUE(notices_.empty());
}

TEST_P(MarkdownPreviewEditsTest, a_cell_edit_is_refused_when_the_host_cell_is_not_the_one_shown) {
  show(kPlan);
  EXPECT_FALSE(wait(edits_->editTableCell({.tableIndex = 0, .row = 1, .col = 0, .shownText = "plums", .newText = "figs"})));
  EXPECT_FALSE(wait(edits_->editTableCell({.tableIndex = 1, .row = 1, .col = 0, .shownText = "apples", .newText = "x"})));
  EXPECT_EQ(writes_, 0);
  EXPECT_EQ(onDisk(), kPlan);
  EXPECT_TRUE(notices_.empty()) << "refusals of stale cells are silent";

  EXPECT_TRUE(wait(edits_->editTableCell({.tableIndex = 0, .row = 1, .col = 0, .shownText = "apples", .newText = "a|b"})));
  EXPECT_NE(onDisk().find("| a\\|b | 3 |"), std::string::npos) << onDisk();
}

TEST_P(MarkdownPreviewEditsTest, rows_count_below_the_header_and_only_rows_with_text_ask_before_going) {
  show(kPlan);
  const auto table = edits_->tableStructureFor(0);
  wait(table->insertRowBelow(0));
  EXPECT_NE(onDisk().find("|------|-----|\n| apples | 3 |\n|  |  |\n|  |  |\n| pears"), std::string::npos)
      << "rendered row 0 is the table's row 1: the new row goes below apples\n"
      << onDisk();

  show(kPlan);
  wait(table->deleteRow(1));
  EXPECT_TRUE(asked_.empty()) << "a blank row goes without asking";
  EXPECT_EQ(onDisk().find("|  |  |"), std::string::npos) << onDisk();

  show(kPlan);
  confirm_ = false;
  wait(table->deleteRow(0));
  EXPECT_EQ(asked_, (std::vector<Asked>{{MarkdownDeleteKind::row, "apples | 3"}}));
  EXPECT_EQ(onDisk(), kPlan) << "not confirmed";
  confirm_ = true;
  wait(table->deleteRow(0));
  EXPECT_EQ(onDisk().find("apples"), std::string::npos);
  EXPECT_NE(onDisk().find("| Name | Qty |"), std::string::npos) << "the header stays";

  show(kPlan);
  asked_.clear();
  wait(table->deleteColumn(1));
  EXPECT_EQ(asked_, (std::vector<Asked>{{MarkdownDeleteKind::column, "Qty\n3\n\n5"}}));
  EXPECT_EQ(onDisk().find("Qty"), std::string::npos) << onDisk();
}

TEST_P(MarkdownPreviewEditsTest, links_and_images_patch_the_source_and_a_patch_that_changes_nothing_warns) {
  const std::string text = "See [the guide](docs/guide.md) and ![0.50](a.png) ![1.00](b.png).\n\n[^1]: note\n";
  show(text);
  auto link = MarkdownNode::element("vessa_link", {{"href", "docs/guide.md"}});
  link.linkOrdinal = 0;
  const auto span = edits_->resolveLinkSpan(link);
  ASSERT_TRUE(span);
  link.setAttribute("href", "elsewhere.md");
  EXPECT_FALSE(edits_->resolveLinkSpan(link)) << "the target must read as rendered";

  EXPECT_FALSE(wait(edits_->setImageRatio(2, 0.5))) << "a third image where there are two";
  EXPECT_FALSE(wait(edits_->setImageRatio(0, 0.5))) << "already 0.50: the same text";
  EXPECT_EQ(notices_, (std::vector<MarkdownEditNotice>{MarkdownEditNotice::editFailed, MarkdownEditNotice::editFailed}));
  EXPECT_EQ(writes_, 0);
  EXPECT_TRUE(wait(edits_->setImageRatio(0, 0.25)));
  EXPECT_NE(onDisk().find("![0.25](a.png)"), std::string::npos) << onDisk();

  EXPECT_TRUE(wait(edits_->removeLink(*span)));
  EXPECT_TRUE(onDisk().starts_with("See the guide and ")) << onDisk();
}

TEST_P(MarkdownPreviewEditsTest, blocks_are_replaced_only_as_shown_and_moves_and_deletes_use_the_kept_scan) {
  const std::string text = "# Title\n\nFirst paragraph.\n\nSecond paragraph.\n";
  show(text);
  EXPECT_FALSE(wait(edits_->editBlock({.blockIndex = 1, .shownText = "First paragraph, as it was.", .newText = "X"})));
  EXPECT_EQ(writes_, 0);
  EXPECT_TRUE(wait(edits_->editBlock({.blockIndex = 1, .shownText = "First paragraph.", .newText = "Changed."})));
  EXPECT_EQ(onDisk(), "# Title\n\nChanged.\n\nSecond paragraph.\n");

  const auto blocks = scanMarkdownBlocks(value_->preview.text ? toUtf16(*value_->preview.text) : u"");
  EXPECT_TRUE(wait(edits_->moveBlock(blocks, 2, -1)));
  EXPECT_EQ(onDisk(), "# Title\n\nSecond paragraph.\n\nChanged.\n");
  EXPECT_FALSE(wait(edits_->moveBlock(blocks, 2, -1))) << "the scan kept from before the move is stale";

  const auto fresh = scanMarkdownBlocks(toUtf16(*value_->preview.text));
  EXPECT_TRUE(wait(edits_->deleteBlock(fresh, 0)));
  EXPECT_EQ(asked_, (std::vector<Asked>{{MarkdownDeleteKind::block, "# Title"}}));
  EXPECT_EQ(onDisk(), "\n\nSecond paragraph.\n\nChanged.\n");
}

TEST_P(MarkdownPreviewEditsTest, an_edit_made_on_content_the_host_has_changed_since_is_refused) {
  show(kPlan);
  write(kPlan + "Added on the host.\n");
  EXPECT_FALSE(wait(edits_->toggleTask(1, false)));
  EXPECT_EQ(notices_, std::vector<MarkdownEditNotice>{MarkdownEditNotice::fileChanged});
  EXPECT_EQ(onDisk(), kPlan + "Added on the host.\n");
  EXPECT_EQ(reloads_, 0) << "the preview keeps what it showed";
  ASSERT_TRUE(value_->preview.text);
  EXPECT_EQ(*value_->preview.text, kPlan);

  // Gone from the screen, an edit still writes but neither reloads nor
  // reports.
  load();
  edits_->detach();
  EXPECT_TRUE(wait(edits_->toggleTask(1, false)));
  EXPECT_EQ(reloads_, 0);
  EXPECT_NE(onDisk().find("- [ ] second"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sshd, MarkdownPreviewEditsTest, ::testing::Values(TransferRoute::sshd),
                         test::transferRouteName);

}  // namespace
}  // namespace vessa
