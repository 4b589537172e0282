#include "services/agent_cli/model_probe_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/ssh/ssh_handle.h"
#include "support/sshd_session.h"
#include "support/vendor_api_stand_in.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class FixedLinks final : public ProbeHostLinks {
 public:
  explicit FixedLinks(std::shared_ptr<SshHandle> handle) : handle_(std::move(handle)) {}
  Task<std::shared_ptr<SshHandle>> currentHandle(std::string) override { co_return handle_; }
  Task<std::shared_ptr<SshHandle>> readyHandle(std::string) override { co_return handle_; }

 private:
  std::shared_ptr<SshHandle> handle_;
};

std::vector<std::string> valuesOf(const std::vector<ModelOption>& options) {
  std::vector<std::string> values;
  for (const auto& option : options) values.push_back(option.value);
  return values;
}

// A host with the vendors on loopback: every endpoint points at the stand-in.
class ModelProbeOverSshTest : public test::SshdSessionTest {
 protected:
  void SetUp() override {
    SshdSessionTest::SetUp();
    if (IsSkipped()) return;
    vendor_.trustIn(home());
    endpoints_.claudeApiBase = vendor_.baseUrl();
    endpoints_.codexBackendBase = vendor_.baseUrl();
    endpoints_.codexApiBase = vendor_.baseUrl() + "/vendor/v1";
    endpoints_.zaiAnthropicBase = vendor_.baseUrl() + "/api/anthropic";
    endpoints_.deepseekApiBase = vendor_.baseUrl();
  }

  fs::path home() const { return sshd_->home(); }
  void write(const fs::path& relative, const std::string& content, fs::perms mode = fs::perms::owner_read |
                                                                                     fs::perms::owner_write) {
    const auto path = home() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
    fs::permissions(path, mode);
  }
  // A CLI stand-in first on the agent PATH.
  void cli(const std::string& name, const std::string& body) {
    write(".vessalink/bin/" + name, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
  }
  void codexCache(const std::string& clientVersion) {
    write(".codex/models_cache.json",
          R"({"client_version":")" + clientVersion + R"(","models":[{"slug":"cached-model","priority":1}]})");
  }

  std::vector<ModelOption> probe(AgentBrand brand) {
    RealModelProbeService service(std::make_shared<FixedLinks>(handle_), endpoints_);
    return run(service.probe(brand, "box"));
  }
  std::string failureOf(AgentBrand brand, std::shared_ptr<SshHandle> handle, bool* transient = nullptr) {
    RealModelProbeService service(std::make_shared<FixedLinks>(std::move(handle)), endpoints_);
    try {
      std::rethrow_exception(LoopTest::failureOf(service.probe(brand, "box")));
    } catch (const ModelProbeException& error) {
      if (transient) *transient = error.isTransient();
      return error.message();
    }
  }
  // The command as the service runs it, with variables the host's login
  // would have set.
  std::string runCommand(AgentBrand brand, const std::string& environment = "") {
    return run(handle_->run(environment + modelListCommand(brand, endpoints_)));
  }
  bool tokenSeenInProcesses(const std::string& token) const {
    for (const auto& listing : vendor_.processListings()) {
      if (listing.find(token) != std::string::npos) return true;
    }
    return false;
  }

  test::VendorApiStandIn vendor_;
  ModelProbeEndpoints endpoints_;
};

TEST_F(ModelProbeOverSshTest, a_codex_cache_of_the_installed_version_is_read_without_a_request) {
  cli("codex", "echo 'codex-cli 0.50.0'");
  codexCache("0.50.0");
  write(".codex/auth.json", R"({"tokens":{"access_token":"codex-signin-token"}})");
  EXPECT_EQ(valuesOf(probe(AgentBrand::codex)), std::vector<std::string>{"cached-model"});
  EXPECT_TRUE(vendor_.requests().empty());
}

TEST_F(ModelProbeOverSshTest, a_codex_cache_of_another_version_is_refreshed_and_kept_when_that_fails) {
  cli("codex", "echo 'codex-cli 0.50.0 (research preview)'");
  codexCache("0.49.1");
  write(".codex/auth.json", R"({"tokens":{"access_token":"codex-signin-token"}})");
  vendor_.answer("/backend-api/codex/models", 200, R"({"models":[{"slug":"fresh-model"}]})");
  EXPECT_EQ(valuesOf(probe(AgentBrand::codex)), std::vector<std::string>{"fresh-model"});
  ASSERT_EQ(vendor_.requests().size(), 1u);
  EXPECT_EQ(vendor_.requests()[0].pathAndQuery, "/backend-api/codex/models?client_version=0.50.0");
  EXPECT_EQ(vendor_.requests()[0].headers.at("authorization"), "Bearer codex-signin-token");
  // The snapshot was taken while curl waited, and curl's arguments hold
  // no token.
  ASSERT_EQ(vendor_.processListings().size(), 1u);
  EXPECT_NE(vendor_.processListings()[0].find("--config -"), std::string::npos);
  EXPECT_FALSE(tokenSeenInProcesses("codex-signin-token"));

  vendor_.answer("/backend-api/codex/models", 500, R"({"error":"down"})");
  EXPECT_EQ(valuesOf(probe(AgentBrand::codex)), std::vector<std::string>{"cached-model"});
}

TEST_F(ModelProbeOverSshTest, a_codex_key_goes_only_to_the_url_of_its_own_provider_table) {
  const std::string corp = vendor_.baseUrl() + "/corp/v1/";
  vendor_.answer("/corp/v1/models", 200, R"({"data":[{"id":"corp-model"}]})");
  vendor_.answer("/vendor/v1/models", 200, R"({"data":[{"id":"vendor-model"}]})");
  struct Case {
    const char* name;
    std::string config;
    std::string authJson;
    std::string environment;
    std::string expectedOutput;
    std::string expectedRequest;
    std::string expectedBearer;
  };
  const std::vector<Case> cases = {
      {"env_key_of_the_table", "model_provider = \"corp\"\napi_key = \"top-level-key\"\n[model_providers.corp]\n"
       "base_url = \"" + corp + "\"\nenv_key = \"CORP_KEY\"\n[other]\napi_key = \"other-key\"\n",
       "", "CORP_KEY=corp-env-key; export CORP_KEY; ", "corp-model", "/corp/v1/models", "Bearer corp-env-key"},
      {"key_of_the_table", "model_provider = \"corp\"\n[model_providers.corp]\nbase_url = \"" + corp +
       "\"\napi_key = \"corp-table-key\"\n", "", "", "corp-model", "/corp/v1/models", "Bearer corp-table-key"},
      {"a_key_outside_the_table_is_not_sent_to_its_url", "model_provider = \"corp\"\napi_key = \"top-level-key\"\n"
       "[model_providers.corp]\nbase_url = \"" + corp + "\"\n", "", "", "###ERR:bad-config", "", ""},
      {"the_signin_token_goes_to_the_vendor", "model_provider = \"corp\"\n[model_providers.corp]\nbase_url = \"" +
       corp + "\"\n", R"({"access_token":"signin-token"})", "", "vendor-model", "/vendor/v1/models",
       "Bearer signin-token"},
      {"invalid_env_key_is_not_expanded", "model_provider = \"corp\"\n[model_providers.corp]\nbase_url = \"" + corp +
       "\"\nenv_key = \"$(touch $HOME/expanded)\"\n", "", "", "###ERR:bad-config", "", ""},
      {"env_key_with_a_dash_is_ignored", "model_provider = \"corp\"\n[model_providers.corp]\nbase_url = \"" + corp +
       "\"\nenv_key = \"CORP-KEY\"\n", "", "CORP_KEY=corp-env-key; export CORP_KEY; ", "###ERR:bad-config", "", ""},
      {"no_config", "", "", "", "###ERR:no-config", "", ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(home() / ".codex");
    if (!c.config.empty()) write(".codex/config.toml", c.config);
    if (!c.authJson.empty()) write(".codex/auth.json", c.authJson);
    const std::size_t requestsBefore = vendor_.requests().size();
    const std::string output = runCommand(AgentBrand::codex, c.environment);
    EXPECT_NE(output.find(c.expectedOutput), std::string::npos) << c.name << ": " << output;
    if (c.expectedRequest.empty()) {
      EXPECT_EQ(vendor_.requests().size(), requestsBefore) << c.name;
    } else {
      ASSERT_EQ(vendor_.requests().size(), requestsBefore + 1) << c.name;
      EXPECT_EQ(vendor_.requests().back().pathAndQuery, c.expectedRequest) << c.name;
      EXPECT_EQ(vendor_.requests().back().headers.at("authorization"), c.expectedBearer) << c.name;
    }
  }
  EXPECT_FALSE(fs::exists(home() / "expanded"));
  EXPECT_FALSE(tokenSeenInProcesses("corp-env-key"));
  EXPECT_FALSE(tokenSeenInProcesses("signin-token"));
}

TEST_F(ModelProbeOverSshTest, claude_sends_a_signin_token_as_bearer_and_an_api_key_as_such) {
  vendor_.answer("/v1/models", 200, R"({"data":[{"id":"claude-opus-4-6","display_name":"Opus 4.6"}]})");
  write(".claude/.credentials.json", R"({"claudeAiOauth":{"accessToken":"sk-ant-oat01-secret","expiresAt":1}})");
  EXPECT_EQ(valuesOf(probe(AgentBrand::claude)), std::vector<std::string>{"claude-opus-4-6"});
  ASSERT_EQ(vendor_.requests().size(), 1u);
  EXPECT_EQ(vendor_.requests()[0].headers.at("authorization"), "Bearer sk-ant-oat01-secret");
  EXPECT_EQ(vendor_.requests()[0].headers.at("anthropic-beta"), "oauth-2025-04-20");

  write(".claude/.credentials.json", R"({"accessToken": "sk-ant-api03-key"})");
  probe(AgentBrand::claude);
  ASSERT_EQ(vendor_.requests().size(), 2u);
  EXPECT_EQ(vendor_.requests()[1].headers.at("x-api-key"), "sk-ant-api03-key");
  EXPECT_EQ(vendor_.requests()[1].headers.count("authorization"), 0u);
  EXPECT_FALSE(tokenSeenInProcesses("sk-ant-oat01-secret"));
  EXPECT_FALSE(tokenSeenInProcesses("sk-ant-api03-key"));
}

TEST_F(ModelProbeOverSshTest, provider_key_files_and_clis_answer_through_their_parsers) {
  write(".claude/vessalink/zai.env", "ANTHROPIC_AUTH_TOKEN='zai-key'\n");
  vendor_.answer("/api/anthropic/v1/models", 200, R"({"data":[{"id":"glm-4.7"}]})");
  EXPECT_EQ(valuesOf(probe(AgentBrand::zai)), std::vector<std::string>{"glm-4.7"});
  EXPECT_EQ(vendor_.requests().back().headers.at("authorization"), "Bearer zai-key");

  write(".codex/vessalink/deepseek.env", "DEEPSEEK_API_KEY=deepseek-key\n");
  vendor_.answer("/models", 200, R"({"data":[{"id":"deepseek-v4-flash"}]})");
  EXPECT_EQ(valuesOf(probe(AgentBrand::deepseek)), std::vector<std::string>{"deepseek-v4-flash"});
  EXPECT_EQ(vendor_.requests().back().headers.at("authorization"), "Bearer deepseek-key");

  write(".grok/models_cache.json", R"({"models":{"grok-4":{"info":{"name":"Grok 4"}}}})");
  EXPECT_EQ(valuesOf(probe(AgentBrand::grok)), std::vector<std::string>{"grok-4"});

  cli("agy", "printf 'gemini-3.1-pro-high\\tGemini 3.1 Pro\\n'");
  EXPECT_EQ(valuesOf(probe(AgentBrand::antigravity)), std::vector<std::string>{"gemini-3.1-pro-high"});
}

TEST_F(ModelProbeOverSshTest, failures_say_whether_a_retry_can_help) {
  struct Case {
    AgentBrand brand;
    std::string message;
    bool transient;
  };
  cli("omp", "echo 'not json'");
  const std::vector<Case> cases = {
      {AgentBrand::zai, "###ERR:no-zai-env", false},
      {AgentBrand::deepseek, "###ERR:no-deepseek-env", false},
      {AgentBrand::claude, "###ERR:no-token", false},
      {AgentBrand::grok, "###ERR:no-grok-model-cache", false},
      {AgentBrand::pi, "###ERR:no-pi", false},
      {AgentBrand::omp, "No models found", false},
  };
  for (const auto& c : cases) {
    bool transient = true;
    EXPECT_EQ(failureOf(c.brand, handle_, &transient), c.message) << enumName(c.brand);
    EXPECT_EQ(transient, c.transient) << enumName(c.brand);
  }
  bool transient = false;
  EXPECT_EQ(failureOf(AgentBrand::claude, nullptr, &transient), "Host not connected");
  EXPECT_TRUE(transient);
  handle_->close();
  EXPECT_NE(failureOf(AgentBrand::claude, handle_, &transient), "");
  EXPECT_TRUE(transient);
}

TEST_F(ModelProbeOverSshTest, cli_options_are_read_from_the_installed_help_texts) {
  cli("claude", "echo '  --permission-mode <mode>  Mode (choices: \"plan\", \"auto\")'");
  // Only the subcommand's help lists the flag.
  cli("codex", "if [ \"$1\" = exec ]; then echo '  -s, --sandbox <M>  [possible values: read-only, workspace-write]'; "
               "else echo 'Usage: codex [OPTIONS]'; fi");
  RealCliOptionsProbeService service(std::make_shared<FixedLinks>(handle_));
  // Grok is not installed: the shell's complaint is its help, with no values.
  const auto options = run(service.probe("box"));
  EXPECT_EQ(options.claudePermissionModes, (std::vector<std::string>{"plan", "auto"}));
  EXPECT_EQ(options.codexSandboxModes, (std::vector<std::string>{"read-only", "workspace-write"}));
  EXPECT_TRUE(options.grokPermissionModes.empty());

  cli("grok", "true");
  try {
    std::rethrow_exception(LoopTest::failureOf(service.probe("box")));
  } catch (const ModelProbeException& error) {
    EXPECT_EQ(error.message(), "Empty response");
  }
  RealCliOptionsProbeService unreachable(std::make_shared<FixedLinks>(nullptr));
  try {
    std::rethrow_exception(LoopTest::failureOf(unreachable.probe("box")));
  } catch (const ModelProbeException& error) {
    EXPECT_EQ(error.message(), "Host not connected");
  }
}

}  // namespace
}  // namespace vessa
