/*
 * Pins down three pure helpers around a needs-input report: the digest of a prompt menu, the wait
 * before a failed send is retried, and the JSON body. The menu() builder feeds the digest cases,
 * numbering options from zero in label order. No network or clock is involved, so each expectation
 * is an exact value.
 */
#include "domain/needs_input/needs_input_report.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/observation/agent_prompt_detect.h"

namespace vessa {
namespace {

AgentPromptMenu menu(std::optional<std::string> question, const std::vector<std::string>& labels) {
  AgentPromptMenu built;
  built.question = std::move(question);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    built.options.push_back(AgentPromptOption{.index = static_cast<int>(i), .label = labels[i]});
  }
  return built;
}

TEST(NeedsInputMenuDigest, hashes_the_trimmed_question_and_labels_line_by_line) {
  const struct {
    std::string name;
    AgentPromptMenu menu;
    std::string text;
  } cases[] = {
      {"trimmed", menu("Allow edit?", {"Yes", "No"}), "Allow edit?\nYes\nNo"},
      {"padded", menu("  Allow edit?\n", {" Yes\t", "No  "}), "Allow edit?\nYes\nNo"},
      {"no question", menu(std::nullopt, {"Yes", "No"}), "\nYes\nNo"},
      {"blank question", menu("   ", {"Yes", "No"}), "\nYes\nNo"},
      {"other order", menu("Allow edit?", {"No", "Yes"}), "Allow edit?\nNo\nYes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GLib allocates the hex string, so it must go back through g_free; the length -1 makes it
    // read up to the terminating NUL.
    gchar* expected = g_compute_checksum_for_string(G_CHECKSUM_SHA1, c.text.c_str(), -1);
    EXPECT_EQ(needsInputMenuDigest(c.menu), expected);
    g_free(expected);
  }
  EXPECT_EQ(needsInputMenuDigest(menu("Allow edit?", {"Yes", "No"})).size(), 40u);
  // A missing question still leaves its empty first line. Here that gives "\nAllow edit?\nYes\nNo"
  // against "Allow edit?\nYes\nNo", so a label cannot pass for a question.
  EXPECT_NE(needsInputMenuDigest(menu("Allow edit?", {"Yes", "No"})),
            needsInputMenuDigest(menu(std::nullopt, {"Allow edit?", "Yes", "No"})));
}

TEST(NeedsInputRetryWait, doubles_from_ten_seconds_up_to_five_minutes) {
  // The index is the number of failures so far: 10 · 2^4 = 160, while 10 · 2^5 = 320 is cut to
  // 300.
  const std::vector<int> waits = {10, 20, 40, 80, 160, 300, 300, 300};
  for (std::size_t failed = 0; failed < waits.size(); ++failed) {
    EXPECT_EQ(needsInputRetryWait(static_cast<int>(failed)), seconds(waits[failed])) << failed;
  }
  EXPECT_EQ(needsInputRetryWait(-3), seconds(10));
  // A count this large must reach the cap without the doubling overflowing.
  EXPECT_EQ(needsInputRetryWait(1000), seconds(300));
}

TEST(NeedsInputReportBody, sends_five_keys_in_order_and_never_the_digest) {
  const NeedsInputReport report{.event = "pending", .machineId = "install-1", .menuSig = "abcdefghijklmnopqrstuvwx",
                                .projectId = "p1", .promptSig = "secret-digest", .sessionId = "s1"};
  // The comparison is on the whole string, so key order counts and promptSig must not appear.
  EXPECT_EQ(encodeNeedsInputReportBody(report),
            R"({"machineId":"install-1","sessionId":"s1","event":"pending","projectId":"p1","menuSig":"abcdefghijklmnopqrstuvwx"})");
  EXPECT_EQ(report.tag(), "needs-input:install-1:s1");
  EXPECT_EQ(report.withEvent("resolved").event, "resolved");
  EXPECT_EQ(report.withEvent("resolved").menuSig, report.menuSig);
}

}  // namespace
}  // namespace vessa
