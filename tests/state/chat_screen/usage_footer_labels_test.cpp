/*
 * Tests the texts of the usage footer: token counts, workspace, running tasks, model and
 * permissions. Each label is built from the transcript data, and fresher sources such as a live
 * status line or a pending override can take its place. liveStatusFor filters a live line by age
 * and agent before the labels use it, and chatUsageModelSelection settles which model is shown
 * before chatUsageModelLabel words it. All times are offsets from one fixed instant, so the age
 * limits are tested exactly.
 */
#include "state/chat_screen/usage_footer_labels.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/agent_control/agent_permission_overrides.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/observation/agent_live_status.h"

namespace vessa {
namespace {

// The texts are kept in a function static, because the returned reference must outlive the call.
const AppLocalizations& english() {
  static const auto texts = lookupAppLocalizations(AppLocale{"en"});
  return *texts;
}

// Only agent and session id are set; each test adds just the fields whose effect it checks.
ChatSessionData sessionOf(AgentKind agent) {
  ChatSessionData data;
  data.agent = agent;
  data.sessionId = "s1";
  return data;
}

// Turns small offsets into instants, so at(30) lies exactly thirty seconds after at(0).
Instant at(std::int64_t seconds) { return Instant::fromSecondsSinceEpoch(1'800'000'000 + seconds); }

TEST(UsageFooterLabels, counts_read_in_thousands_millions_and_billions) {
  // One decimal is kept below ten units and dropped when it is zero: 1500 gives 1.5k, while 9960
  // rounds to 10.0 and reads 10k. From ten units up there is none, so 12345 gives 12k. The unit is
  // chosen before rounding, which is why 999999 reads 1000k and not 1M.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0"},          {999, "999"},           {1000, "1k"},         {1500, "1.5k"},
      {9949, "9.9k"},    {9960, "10k"},        {12345, "12k"},       {999999, "1000k"},
      {1000000, "1M"},   {2'340'000, "2.3M"},    {1'000'000'000, "1B"}, {45'600'000'000, "46B"},
  };
  for (const auto& [n, expected] : cases) EXPECT_EQ(formatUsageCount(n), expected) << n;
}

TEST(UsageFooterLabels, workspace_names_the_folder_only_outside_the_project) {
  struct Case {
    std::optional<std::string> cwd;
    std::optional<std::string> branch;
    std::optional<std::string> project;
    std::string expected;
  };
  // The folder name appears only when a project is known and the working folder lies outside it,
  // as with /home/u/other. A subfolder such as /home/u/app/src counts as inside. A blank folder,
  // "~" or a missing project leaves just the branch, which is trimmed.
  const std::vector<Case> cases = {
      {"/home/u/app/src", "main", "/home/u/app", "main"},
      {"/home/u/app", " main ", "/home/u/app", "main"},
      {"/home/u/other", "main", "/home/u/app", "other · main"},
      {"/home/u/other", std::nullopt, "/home/u/app", "other"},
      {"  ", "dev", "/home/u/app", "dev"},
      {"~", "dev", "/home/u/app", "dev"},
      {"/srv/x", "dev", std::nullopt, "dev"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chatWorkspaceLabel(c.cwd, c.branch, english(), c.project), c.expected) << c.cwd.value_or("-");
  }
}

TEST(UsageFooterLabels, tail_joins_context_pressure_and_workspace) {
  ChatSessionData data = sessionOf(AgentKind::claude);
  data.usage = ChatUsage{999'999};
  data.cwd = "/home/u/app/lib";
  data.gitBranch = "main";
  EXPECT_EQ(chatUsageTailLabel(data, english(), {.projectPath = "/home/u/app"}), "context 1000k   main");

  // The live values compete with the data: 1500 live tokens must win over the 999999 stored in
  // usage. With the stored folder cleared below, the folder name can only come from liveCwd.
  UsageTailInputs live{.contextPressure = ContextPressure{true, 12}, .liveContextTokens = 1500,
                       .liveCwd = "/srv/live", .projectPath = "/home/u/app"};
  data.cwd = std::nullopt;
  // The pressure text is taken from its own function, so this line fixes its place between context
  // and workspace and not its wording.
  EXPECT_EQ(chatUsageTailLabel(data, english(), live),
            "context 1.5k   " + contextPressureLabel(ContextPressure{true, 12}) + "   live · main");
  // With no usage, folder or branch left, the parts vanish together with the spaces that join
  // them.
  data.usage = std::nullopt;
  data.gitBranch = std::nullopt;
  EXPECT_EQ(chatUsageTailLabel(data, english(), {.projectPath = "/home/u/app"}), "");
}

TEST(UsageFooterLabels, live_tasks_prefer_given_counts_then_the_data) {
  ChatSessionData data = sessionOf(AgentKind::claude);
  EXPECT_EQ(chatLiveTasksLabel(data, english()), "");
  data.runningSubagentCount = 1;
  data.runningBackgroundCount = 3;
  EXPECT_EQ(chatLiveTasksLabel(data, english()), "1 subagent, 3 background tasks");
  // Given counts replace the stored 1 and 3 instead of adding to them, and singular and plural
  // follow each count.
  EXPECT_EQ(chatLiveTasksLabel(data, english(), 2, 1), "2 subagents, 1 background task");
  // Zero is a given count, not a missing one, so it hides the stored tasks.
  EXPECT_EQ(chatLiveTasksLabel(data, english(), 0, 0), "");
}

TEST(UsageFooterLabels, model_label_takes_override_antigravity_family_and_level) {
  ChatSessionData data = sessionOf(AgentKind::claude);
  EXPECT_EQ(chatUsageModelLabel(data, english()), "");
  // The spaces around the id check that it is trimmed before it is turned into a readable name.
  data.model = " claude-sonnet-4-6 ";
  EXPECT_EQ(chatUsageModelLabel(data, english()), "Claude Sonnet 4.6");
  data.thinkingLevel = "high";
  EXPECT_EQ(chatUsageModelLabel(data, english()), "Claude Sonnet 4.6 (high)");
  // The override replaces only the name. The thinking level is still appended, which gives two
  // pairs of brackets.
  EXPECT_EQ(chatUsageModelLabel(data, english(), {}, "Sonnet (1M)"), "Sonnet (1M) (high)");

  ChatSessionData gemini = sessionOf(AgentKind::antigravity);
  gemini.model = "gemini-3.8-flash-high";
  // The catalog name ends in the level in brackets. The footer splits it off, so "Gemini 3.8 Flash
  // (High)" becomes "Gemini 3.8 Flash · High".
  const std::vector<ModelOption> catalog = {{"gemini-3.8-flash-high", "Gemini 3.8 Flash (High)", {}, {}},
                                            {"gemini-3.8-flash-low", "Gemini 3.8 Flash (Low)", {}, {}}};
  EXPECT_EQ(chatUsageModelLabel(gemini, english(), catalog), "Gemini 3.8 Flash · High");
  // An id without a level is simply made readable, with no catalog needed.
  EXPECT_EQ(antigravityModelFooterLabel("gemini-9-pro"), "Gemini 9 Pro");
}

// Passing no mode gives a line that says nothing about permissions, which differs from having no
// line at all.
AgentStatusLine lineOf(AgentKind agent, std::optional<std::string> mode) {
  AgentStatusLine line;
  line.agent = agent;
  line.permissionMode = std::move(mode);
  return line;
}

TEST(UsageFooterLabels, live_status_counts_for_thirty_seconds_and_its_own_agent) {
  const ChatSessionData data = sessionOf(AgentKind::antigravity);
  AgentLiveStatusObservation observation{std::nullopt, lineOf(AgentKind::antigravity, "plan"), at(0)};
  // Thirty seconds is still accepted. The check one microsecond later shows that the age is not
  // cut down to whole seconds before it is compared.
  EXPECT_TRUE(liveStatusFor(data, &observation, at(30)));
  EXPECT_FALSE(liveStatusFor(data, &observation, at(31)));
  EXPECT_FALSE(liveStatusFor(data, &observation, at(30) + std::chrono::microseconds(1)));
  EXPECT_FALSE(liveStatusFor(data, nullptr, at(0)));
  // At one second the line is fresh, so only the agent mismatch can reject it.
  observation.statusLine->agent = AgentKind::claude;
  EXPECT_FALSE(liveStatusFor(data, &observation, at(1)));
}

TEST(UsageFooterLabels, antigravity_mode_from_live_line_override_and_data) {
  struct Case {
    const char* name;
    std::optional<AgentStatusLine> live;
    std::optional<std::string> overrideMode;
    std::optional<std::string> stored;
    std::optional<std::string> expected;
  };
  // The order is live line, override, stored mode, each trimmed, and a blank override counts as
  // none. A live line without a mode is still evidence: it keeps a stored skip-permissions but
  // turns a stored plan into default.
  const std::vector<Case> cases = {
      {"live mode wins", lineOf(AgentKind::antigravity, " plan "), "accept-edits", "default", "plan"},
      {"override before stored", std::nullopt, "accept-edits", "plan", "accept-edits"},
      {"stored alone", std::nullopt, std::nullopt, " plan ", "plan"},
      {"nothing", std::nullopt, "  ", std::nullopt, std::nullopt},
      {"line without mode keeps skip", lineOf(AgentKind::antigravity, std::nullopt), std::nullopt,
       "skip-permissions", "skip-permissions"},
      {"line without mode drops others", lineOf(AgentKind::antigravity, ""), std::nullopt, "plan", "default"},
  };
  for (const auto& c : cases) {
    ChatSessionData data = sessionOf(AgentKind::antigravity);
    data.permissionMode = c.stored;
    // The override exists in each row, even when its mode is missing, so a present override
    // without a mode is covered as well.
    AgentPermissionOverride override{c.overrideMode, {}, {}, at(0), true};
    EXPECT_EQ(antigravityEffectivePermissionMode(data, c.live, &override), c.expected) << c.name;
  }
}

TEST(UsageFooterLabels, antigravity_line_seen_thirty_seconds_ago_is_used_and_at_thirty_one_ignored) {
  ChatSessionData data = sessionOf(AgentKind::antigravity);
  data.permissionMode = "accept-edits";
  // Joins the age filter to the label: at thirty seconds the live plan wins, and one second later
  // the label falls back to the stored accept-edits.
  const AgentLiveStatusObservation observation{std::nullopt, lineOf(AgentKind::antigravity, "plan"), at(0)};
  EXPECT_EQ(chatUsagePermissionLabel(data, english(), liveStatusFor(data, &observation, at(30))), "Plan");
  EXPECT_EQ(chatUsagePermissionLabel(data, english(), liveStatusFor(data, &observation, at(31))), "Accept edits");
}

TEST(UsageFooterLabels, permission_label_by_agent) {
  struct Case {
    const char* name;
    ChatSessionData data;
    std::optional<AgentStatusLine> live;
    std::optional<AgentPermissionOverride> override;
    std::string expected;
  };
  ChatSessionData claude = sessionOf(AgentKind::claude);
  claude.permissionMode = "acceptEdits";
  ChatSessionData codex = sessionOf(AgentKind::codex);
  codex.sandboxPolicy = "read-only";
  codex.approvalPolicy = "on-request";
  ChatSessionData grok = sessionOf(AgentKind::grok);
  grok.permissionMode = "bypassPermissions";
  grok.sandboxPolicy = "workspace";
  ChatSessionData pi = sessionOf(AgentKind::pi);
  pi.permissionMode = "yolo";
  // Pi and omp carry the same stored mode and differ only in flavor, so the flavor alone decides
  // between no label and "YOLO".
  ChatSessionData omp = pi;
  omp.piFlavor = PiFlavor::omp;
  // A line that asks for approval contradicts a bypass, so it cancels both the stored and the
  // overriding one. The sandbox part stays, behind a neutral "Permissions".
  AgentStatusLine grokAsks = lineOf(AgentKind::grok, std::nullopt);
  grokAsks.asksApproval = true;
  // After the mode come sandbox and approval. Both replace the stored codex values, so no part of
  // "Read only · On request" remains.
  const AgentPermissionOverride codexOverride{{}, "danger-full-access", "never", at(0), true};
  const AgentPermissionOverride grokOverride{"bypassPermissions", {}, {}, at(0), true};
  const std::vector<Case> cases = {
      {"claude stored", claude, std::nullopt, std::nullopt, "Accept edits"},
      {"claude live", claude, lineOf(AgentKind::claude, "plan"), std::nullopt, "Plan"},
      {"codex stored", codex, std::nullopt, std::nullopt, "Read only · On request"},
      {"codex override", codex, std::nullopt, codexOverride, "Full access · Never ask"},
      {"grok stored bypass", grok, std::nullopt, std::nullopt, "Always approve · Workspace sandbox"},
      {"grok asking drops bypass", grok, grokAsks, grokOverride, "Permissions · Workspace sandbox"},
      {"pi says nothing", pi, std::nullopt, std::nullopt, ""},
      {"omp stored", omp, std::nullopt, std::nullopt, "YOLO"},
  };
  for (const auto& c : cases) {
    // The label function takes a pointer that may be null, so the optional is turned into one. It
    // points into the cases and stays valid for the call.
    EXPECT_EQ(chatUsagePermissionLabel(c.data, english(), c.live, c.override ? &*c.override : nullptr), c.expected)
        << c.name;
  }
}

TEST(UsageFooterLabels, footer_label_joins_the_data_labels) {
  ChatSessionData data = sessionOf(AgentKind::codex);
  data.runningBackgroundCount = 1;
  data.model = "gpt-5";
  data.sandboxPolicy = "workspace-write";
  data.usage = ChatUsage{1500};
  // The order is tasks, model, permissions, then the tail. Without an approval policy the
  // permission part is just "Workspace", and without folder or branch the tail ends after the
  // context.
  EXPECT_EQ(chatUsageFooterLabel(data, english()), "1 background task   GPT 5   Workspace   context 1.5k");
}

TEST(UsageFooterLabels, shown_model_prefers_live_then_receipt_then_pending) {
  ChatSessionData data = sessionOf(AgentKind::claude);
  data.model = "claude-opus-4-6";
  data.thinkingLevel = "low";
  data.modelAt = at(0);
  const PendingModelOverride pending{"claude-sonnet-4-6", "high", std::nullopt};

  // A pending switch rewrites model and level in the returned data, so the normal label function
  // can word them and no label override is needed.
  auto shown = chatUsageModelSelection(data, std::nullopt, &pending);
  EXPECT_EQ(shown.data.model, "claude-sonnet-4-6");
  EXPECT_EQ(shown.data.thinkingLevel, "high");
  EXPECT_FALSE(shown.labelOverride);

  AgentStatusLine live = lineOf(AgentKind::claude, std::nullopt);
  live.model = "Opus 4.6";
  // The live name is shown as it is, through labelOverride. The level still comes from the pending
  // switch, high and not the stored low.
  shown = chatUsageModelSelection(data, live, &pending);
  EXPECT_EQ(shown.labelOverride, "Opus 4.6");
  EXPECT_EQ(shown.data.thinkingLevel, "high");
  // A line from another agent is ignored even though it names a model, so the transcript's own
  // model stays.
  live.agent = AgentKind::codex;
  EXPECT_EQ(chatUsageModelSelection(data, live, nullptr).data.model, "claude-opus-4-6");

  // The receipt at 5 is newer than the model entry at 0, so its label is shown. A pending switch
  // takes its place, and so does a later model entry, as at 9 below.
  data.modelReceiptLabel = "Opus 4.6 (1M context)";
  data.modelReceiptAt = at(5);
  EXPECT_EQ(chatUsageModelSelection(data, std::nullopt, nullptr).labelOverride, "Opus 4.6 (1M context)");
  EXPECT_FALSE(chatUsageModelSelection(data, std::nullopt, &pending).labelOverride);
  data.modelAt = at(9);
  EXPECT_FALSE(chatUsageModelSelection(data, std::nullopt, nullptr).labelOverride);
}

}  // namespace
}  // namespace vessa
