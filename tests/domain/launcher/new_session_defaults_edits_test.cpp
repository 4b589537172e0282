/*
 * Checks the edits made to the stored new-session record: decoding a payload, noting a used kind
 * and applying one brand's choice. Each edit returns a changed copy, so a test can reuse its start
 * value for several calls. Decoding gives the defaults where the plain JSON reader throws.
 */
#include "domain/launcher/new_session_defaults_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

using K = NewSessionKind;

TEST(NewSessionDefaultsEdits, stored_payloads_read_back_normalised_or_as_the_defaults) {
  EXPECT_EQ(decodeStoredNewSessionDefaults(R"({"kind":"custom"})").kind, K::terminal);
  EXPECT_EQ(decodeStoredNewSessionDefaults(R"({"kind":"codex"})").kind, K::codex);
  // Empty text, a non-object, a cut-off object and a wrongly typed field all give the defaults,
  // not an exception.
  for (const char* payload : {"", "[]", "{", R"({"codexSearch":"yes"})"}) {
    EXPECT_EQ(decodeStoredNewSessionDefaults(payload), NewSessionDefaults{}) << payload;
  }
}

TEST(NewSessionDefaultsEdits, a_used_agent_kind_moves_to_the_front_and_terminal_changes_nothing) {
  NewSessionDefaults defaults;
  defaults.recentKinds = {K::codex, K::pi};
  EXPECT_EQ(withKindUsed(defaults, K::pi).recentKinds, (std::vector<K>{K::pi, K::codex}));
  // codex still stands before pi, so the call above left its input as it was.
  EXPECT_EQ(withKindUsed(defaults, K::zai).recentKinds, (std::vector<K>{K::zai, K::codex, K::pi}));
  EXPECT_EQ(withKindUsed(defaults, K::terminal), defaults);
}

TEST(NewSessionDefaultsEdits, a_brand_choice_writes_only_that_brands_fields) {
  NewSessionDefaults start;
  start.codexModel = "gpt-5.5";
  // Without explicitChoice an empty model leaves the stored one alone, yet the other fields of the
  // selection are still written.
  const auto kept = withBrandSelection(start, AgentBrand::codex, {.model = "", .searchEnabled = true});
  EXPECT_EQ(kept.codexModel, "gpt-5.5") << "an empty model is no choice";
  EXPECT_TRUE(kept.codexSearch);
  EXPECT_EQ(withBrandSelection(start, AgentBrand::codex, {.model = "", .explicitChoice = true}).codexModel, "")
      << "an explicit empty model means the CLI's default";

  // permissionMode lands in the field its brand uses: deepseekSandbox here, ompApprovalMode for
  // omp below.
  const auto deepseek =
      withBrandSelection(start, AgentBrand::deepseek, {.permissionMode = "read-only", .approvalPolicy = "never"});
  EXPECT_EQ(deepseek.deepseekSandbox, "read-only");
  EXPECT_EQ(deepseek.deepseekApprovalPolicy, "never");
  EXPECT_EQ(deepseek.codexSandbox, "");

  const auto omp = withBrandSelection(start, AgentBrand::omp, {.model = "m", .permissionMode = "never-ask"});
  EXPECT_EQ(omp.piFlavor, PiFlavor::omp);
  EXPECT_EQ(omp.ompApprovalMode, "never-ask");
  // Both brands share one flavour field, so choosing either one flips it.
  EXPECT_EQ(withBrandSelection(omp, AgentBrand::pi, {.permissionMode = "x"}).piFlavor, PiFlavor::pi);
  EXPECT_EQ(withBrandSelection(omp, AgentBrand::pi, {.permissionMode = "x"}).ompApprovalMode, "never-ask")
      << "Pi has no approval mode";
  EXPECT_EQ(withBrandSelection(start, AgentBrand::claude, {.approvalPolicy = "never"}), start);
}

}  // namespace
}  // namespace vessa
