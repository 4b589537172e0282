/*
 * Checks how a write to a host file is reported to the Markdown editor: saved, conflict or failed.
 * The gateway writes through the fixture's host handle, and the test then reads the host's file to
 * see that only the successful write changed anything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/files/file_transfer_service.h"
#include "state/file_preview/editor_file_gateway.h"
#include "state/markdown_editor/markdown_source_model.h"
#include "../../services/files/transfer_host_fixture.h"

namespace vessa {
namespace {

using test::TransferRoute;

class MarkdownSaveResultTest : public test::TransferHostTest {};

TEST_P(MarkdownSaveResultTest, a_host_write_answers_saved_conflict_or_failed) {
  // A local copy lets the lambda capture the handle itself instead of the fixture.
  auto handle = handle_;
  EditorFileGateway gateway([handle](std::string, bool) -> Task<std::shared_ptr<SshHandle>> { co_return handle; });
  test::writeBytes(home() / "notes.md", Bytes{'v', '1'});
  // A file where the folder should be: no write can succeed there.
  test::writeBytes(home() / "plain", Bytes{'v', '1'});
  // The version the editor believes it is replacing. All cases send it.
  const std::string v1 = run(FileTransferService::computeSha256(Bytes{'v', '1'}));
  struct Case {
    const char* what;
    std::string path;
    std::string expected;
    MarkdownSaveResult result;
    // The file read back afterwards. For the failed write it is the blocking file, since the
    // target can't exist.
    std::string checked;
    std::string hostHolds;
  };
  // Order matters: the first case leaves "v2" on the host, which makes the unchanged hash of "v1"
  // a conflict in the second.
  const std::vector<Case> cases{
      {"the hash still matches", "~/notes.md", v1, MarkdownSaveResult::saved, "notes.md", "v2"},
      {"the file changed since", "~/notes.md", v1, MarkdownSaveResult::conflict, "notes.md", "v2"},
      {"the folder is a file", "~/plain/notes.md", v1, MarkdownSaveResult::failed, "plain", "v1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = run(markdownSaveResultOf(gateway.writeBytes(Bytes{'v', '2'}, c.expected, "h", c.path), c.path));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(test::readWholeFile(home() / c.checked), c.hostHolds);
  }
}

INSTANTIATE_TEST_SUITE_P(Sshd, MarkdownSaveResultTest, ::testing::Values(TransferRoute::sshd), test::transferRouteName);

}  // namespace
}  // namespace vessa
