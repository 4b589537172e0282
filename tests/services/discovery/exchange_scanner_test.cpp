/*
 * Exercises an incremental scanner that finds the latest prompt and reply times in a growing
 * transcript. Each scan returns a state with the byte offset reached, the unfinished last line and
 * the file's identity; the next scan takes that state and goes on from there, or starts over when
 * the file no longer fits it. Most tests write, change and rescan real files in a temporary
 * folder. The gate fixture replaces the step that performs large reads, so a test decides when
 * each read ends and sees which have started.
 */
#include "services/discovery/exchange_scanner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

std::string prompt(const char* at, const std::string& text = "fix it") {
  return std::string(R"({"type":"user","timestamp":")") + at + R"(","message":{"role":"user","content":")" + text +
         "\"}}\n";
}

std::string reply(const char* at) {
  return std::string(R"({"type":"assistant","timestamp":")") + at +
         R"(","message":{"role":"assistant","stop_reason":"end_turn"}})" + "\n";
}

// The text has to parse, as the result is dereferenced unchecked. Local time matches the form the
// scan state keeps.
std::optional<Instant> at(const char* text) { return Instant::parseIso8601(text)->toLocal(); }

// The default mode truncates in place, so it stays the same file with new content; replacing the
// file takes a rename. The temporary stream closes at the end of the statement, so the bytes are
// written out before a scan follows.
void write(const std::filesystem::path& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::binary | mode) << bytes;
}

void append(const std::filesystem::path& path, const std::string& bytes) { write(path, bytes, std::ios::app); }

class ExchangeScannerTest : public test::LoopTest {
 protected:
  ExchangeScanState scan(ExchangeScanner& scanner, const std::filesystem::path& path,
                         std::optional<ExchangeScanState> previous = std::nullopt) {
    return run(scanner.scan(AgentKind::claude, path, path.string(), std::move(previous))).state;
  }
  ExchangeScanState scan(const std::filesystem::path& path, std::optional<ExchangeScanState> previous = std::nullopt) {
    return scan(scanner_, path, std::move(previous));
  }
  // Until every worker job is back, with scans left waiting where they wait.
  void settle() {
    ASSERT_TRUE(runUntil([&] { return loop().externalWork() == 0; }));
  }

  test::TempDir dir_;
  ExchangeScanner scanner_;
};

TEST_F(ExchangeScannerTest, a_scan_reads_only_what_was_appended_and_completes_a_held_back_line) {
  const auto path = dir_ / "s.jsonl";
  const auto held = reply("2026-01-01T00:02:00Z");
  write(path, prompt("2026-01-01T00:01:00Z") + held.substr(0, 20));
  auto first = scan(path);
  EXPECT_EQ(first.path, path.string());
  // The offset covers the 20 held-back bytes too. They live on in carry, so the next scan can read
  // from here and join them to what follows.
  EXPECT_EQ(first.offset, static_cast<std::int64_t>(std::filesystem::file_size(path)));
  EXPECT_EQ(first.scannedSize, first.offset);
  EXPECT_EQ(first.carry, held.substr(0, 20));
  EXPECT_EQ(first.lastPromptAt, at("2026-01-01T00:01:00Z"));
  EXPECT_EQ(first.lastReplyAt, std::nullopt);
  ASSERT_TRUE(first.devIno.has_value());

  append(path, held.substr(20) + prompt("2025-12-31T00:00:00Z"));
  auto second = scan(path, first);
  EXPECT_EQ(second.offset, static_cast<std::int64_t>(std::filesystem::file_size(path)));
  EXPECT_EQ(second.carry, "");
  EXPECT_EQ(second.lastReplyAt, at("2026-01-01T00:02:00Z"));
  // An older prompt further down does not move the kept one back.
  EXPECT_EQ(second.lastPromptAt, at("2026-01-01T00:01:00Z"));
}

TEST_F(ExchangeScannerTest, a_file_rewritten_shrunk_or_replaced_is_scanned_from_its_start) {
  struct Case {
    const char* name;
    // Changes the scanned file; may rewrite the state the next scan gets.
    void (*change)(const std::filesystem::path&, ExchangeScanState&);
    std::optional<Instant> prompt;
    std::optional<Instant> reply;
  };
  const Case cases[] = {
      {"same size, other content: not read",
       [](const std::filesystem::path& path, ExchangeScanState&) {
         // The timestamps have equal length, so the size does not change and the scan keeps the
         // February instants.
         write(path, prompt("2026-03-03T00:00:00Z") + reply("2026-03-03T00:09:00Z"));
       },
       at("2026-02-02T00:00:00Z"), at("2026-02-02T00:09:00Z")},
      {"shrunk: earlier instants dropped",
       [](const std::filesystem::path& path, ExchangeScanState&) { write(path, prompt("2026-01-01T00:00:00Z")); },
       at("2026-01-01T00:00:00Z"), std::nullopt},
      {"replaced by a larger file",
       [](const std::filesystem::path& path, ExchangeScanState&) {
         const auto other = path.string() + ".new";
         // The two line feeds make the file two bytes larger than the old one. By size alone it
         // would pass for an append; the January instants show that it was read from the start and
         // the February ones dropped.
         write(other, prompt("2026-01-01T00:00:00Z") + reply("2026-01-01T00:09:00Z") + "\n\n");
         std::filesystem::rename(other, path);
       },
       at("2026-01-01T00:00:00Z"), at("2026-01-01T00:09:00Z")},
      {"replaced, earlier identity unknown: only the size decides",
       [](const std::filesystem::path& path, ExchangeScanState& state) {
         const auto other = path.string() + ".new";
         // The first two lines are as long as those scanned before, so resuming at the old offset
         // lands on the start of the third. Its April reply is picked up, while the prompt stays
         // at February because the new first line is not read.
         write(other, prompt("2026-01-01T00:00:00Z") + reply("2026-01-01T00:09:00Z") + reply("2026-04-04T00:00:00Z"));
         std::filesystem::rename(other, path);
         state.devIno.reset();
       },
       at("2026-02-02T00:00:00Z"), at("2026-04-04T00:00:00Z")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "s.jsonl";
    write(path, prompt("2026-02-02T00:00:00Z") + reply("2026-02-02T00:09:00Z"));
    auto state = scan(path);
    c.change(path, state);
    auto next = scan(path, state);
    EXPECT_EQ(next.lastPromptAt, c.prompt);
    EXPECT_EQ(next.lastReplyAt, c.reply);
    EXPECT_EQ(next.offset, static_cast<std::int64_t>(std::filesystem::file_size(path)));
  }
}

TEST_F(ExchangeScannerTest, a_character_cut_at_the_end_is_carried_as_a_replacement_and_its_line_still_counts) {
  const auto path = dir_ / "s.jsonl";
  const auto line = prompt("2026-01-01T00:01:00Z", "caf\xC3\xA9");
  // The accented letter is the two bytes C3 A9; cutting before A9 leaves a lone C3 at the end.
  const auto cut = line.find("\xA9");
  write(path, line.substr(0, cut));
  auto first = scan(path);
  // The offset counts bytes of the file, not of the carry, which is two bytes longer: the single
  // C3 has become the three bytes of the replacement character.
  EXPECT_EQ(first.offset, static_cast<std::int64_t>(cut));
  EXPECT_EQ(first.carry, line.substr(0, cut - 1) + "\xEF\xBF\xBD");
  EXPECT_EQ(first.lastPromptAt, std::nullopt);

  append(path, line.substr(cut));
  auto second = scan(path, first);
  EXPECT_EQ(second.carry, "");
  EXPECT_EQ(second.lastPromptAt, at("2026-01-01T00:01:00Z"));
}

TEST_F(ExchangeScannerTest, a_large_file_is_read_in_chunks_without_losing_a_line_across_them) {
  const auto path = dir_ / "big.jsonl";
  // The prompt line straddles the first 64 KiB boundary; the reply ends past 1 MiB.
  std::string bytes(64 * 1024 - 30, '\n');
  // The padding is 65506 bytes long, so this line begins 30 bytes before 65536 and runs across it.
  bytes += prompt("2026-01-01T00:01:00Z");
  bytes += std::string(ExchangeScanner::kLargeReadBytes, '\n');
  bytes += reply("2026-01-01T00:02:00Z");
  write(path, bytes);
  auto state = scan(path);
  EXPECT_EQ(state.offset, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(state.lastPromptAt, at("2026-01-01T00:01:00Z"));
  EXPECT_EQ(state.lastReplyAt, at("2026-01-01T00:02:00Z"));
}

TEST_F(ExchangeScannerTest, only_a_regular_file_is_a_source) {
  std::filesystem::create_directory(dir_ / "folder");
  for (const auto& path : {dir_ / "folder", dir_ / "missing.jsonl"}) {
    // The recorded name differs from the path on disk, and the error has to carry the recorded
    // one.
    auto error = failureOf(scanner_.scan(AgentKind::codex, path, "/recorded/" + path.filename().string(), {}));
    const auto* source = errorAs<ExchangeSourceError>(error);
    ASSERT_NE(source, nullptr) << describeError(error);
    EXPECT_EQ(source->message(), "Exchange source is not a file");
    EXPECT_EQ(source->path(), "/recorded/" + path.filename().string());
  }
}

class ExchangeScannerGateTest : public ExchangeScannerTest {
 protected:
  // Reads at once, then holds each large read until the test lets it end.
  ExchangeScanner gated_{[this](UniqueFunction<ExchangeScanState()> read) -> Task<ExchangeScanState> {
    auto state = read();
    started_.push_back(std::filesystem::path(state.path).filename().string());
    // held_ creates the completer on first use, from here or from the test. std::map keeps its
    // elements in place, so a waiting read is not disturbed when other names are added.
    co_await held_[started_.back()].future();
    co_return state;
  }};
  std::vector<std::string> started_;
  std::map<std::string, Completer<void>> held_;
};

TEST_F(ExchangeScannerGateTest, large_reads_run_two_at_a_time_in_arrival_order_and_a_failure_frees_its_slot) {
  std::map<std::string, Future<ExchangeScanResult>> scans;
  auto start = [&](const std::string& name) {
    // A file of exactly kLargeReadBytes already counts as large and goes through the gate.
    write(dir_ / name, std::string(ExchangeScanner::kLargeReadBytes, '\n'));
    scans[name] = gated_.scan(AgentKind::claude, dir_ / name, (dir_ / name).string(), {}).start();
    settle();
  };
  for (const auto* name : {"a", "b", "c", "d"}) start(name);
  EXPECT_EQ(started_, (std::vector<std::string>{"a", "b"}));

  // The error surfaces at the co_await in the gate, so the scan of a fails; c, the longest
  // waiting, takes the slot.
  held_["a"].completeError(std::make_exception_ptr(ExchangeSourceError("cannot read", "a")));
  settle();
  EXPECT_EQ(started_, (std::vector<std::string>{"a", "b", "c"}));
  const auto failed = failureOf(scans["a"]);
  EXPECT_NE(errorAs<ExchangeSourceError>(failed), nullptr);

  held_["b"].complete();
  settle();
  EXPECT_EQ(started_, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(await(scans["b"]).state.offset, ExchangeScanner::kLargeReadBytes);

  held_["c"].complete();
  held_["d"].complete();
  settle();
  // Both slots are free again: the next two start at once.
  start("e");
  start("f");
  // The six are a to f; e and f are still held, as the check needs them to have started and not to
  // have ended.
  EXPECT_EQ(started_.size(), 6u);
}

}  // namespace
}  // namespace vessa
