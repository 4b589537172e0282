#include "domain/agent_control/model_catalog_baseline.h"

namespace vessa {
namespace {

ModelOption plain(const char* value, const char* label) { return ModelOption{value, label, {}, std::nullopt}; }

std::vector<ModelOption> piBaseline() {
  return {ModelOption{"anthropic/claude-sonnet-4-5",
                      "Claude Sonnet 4.5",
                      {"off", "minimal", "low", "medium", "high", "xhigh", "max"},
                      std::nullopt}};
}

}  // namespace

const std::vector<ModelOption>& modelCatalogBaseline(AgentBrand brand) {
  static const std::vector<ModelOption> claude{plain("sonnet", "Sonnet"), plain("opus", "Opus"),
                                               plain("fable", "Fable")};
  static const std::vector<ModelOption> codex{plain("gpt-5.5", "GPT-5.5"), plain("gpt-5.4", "GPT-5.4"),
                                              plain("gpt-5.3-codex-spark", "Spark")};
  static const std::vector<ModelOption> grok{ModelOption{
      "grok-4.5", "Grok 4.5", {"none", "minimal", "low", "medium", "high", "xhigh", "max"}, std::nullopt}};
  static const std::vector<ModelOption> zai{plain("glm-5.2", "GLM-5.2"), plain("glm-4.7", "GLM-4.7")};
  static const std::vector<ModelOption> deepseek{
      ModelOption{"deepseek-v4-flash", "DeepSeek V4 Flash", {"high", "max"}, "high"}};
  static const std::vector<ModelOption> pi = piBaseline();
  static const std::vector<ModelOption> antigravity{
      plain("gemini-3.8-flash-high", "Gemini 3.8 Flash (High)"),
      plain("gemini-3.8-flash-medium", "Gemini 3.8 Flash (Medium)"),
      plain("gemini-3.8-flash-low", "Gemini 3.8 Flash (Low)"),
      plain("gemini-3.7-flash-high", "Gemini 3.7 Flash (High)"),
      plain("gemini-3.7-flash-medium", "Gemini 3.7 Flash (Medium)"),
      plain("gemini-3.7-flash-low", "Gemini 3.7 Flash (Low)"),
      plain("gemini-3.6-flash-high", "Gemini 3.6 Flash (High)"),
      plain("gemini-3.6-flash-medium", "Gemini 3.6 Flash (Medium)"),
      plain("gemini-3.6-flash-low", "Gemini 3.6 Flash (Low)"),
      plain("gemini-3.1-pro-high", "Gemini 3.1 Pro (High)"),
      plain("gemini-3.1-pro-low", "Gemini 3.1 Pro (Low)"),
      plain("claude-sonnet-4-6", "Claude Sonnet 4.6"),
      plain("claude-opus-4-6-thinking", "Claude Opus 4.6 Thinking"),
      plain("gpt-oss-120b-medium", "GPT OSS 120B Medium"),
  };
  switch (brand) {
    case AgentBrand::claude: return claude;
    case AgentBrand::codex: return codex;
    case AgentBrand::grok: return grok;
    case AgentBrand::zai: return zai;
    case AgentBrand::deepseek: return deepseek;
    case AgentBrand::pi:
    case AgentBrand::omp: return pi;
    case AgentBrand::antigravity: return antigravity;
  }
  return claude;
}

}  // namespace vessa
