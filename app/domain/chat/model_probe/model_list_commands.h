#pragma once

// The host commands that print each brand's model list, read from the CLI's
// own cache or asked from the vendor with the credentials on the host. Every
// request is an HTTPS GET whose URL and headers curl reads from its standard
// input, so no credential is ever part of a command line.

#include <string>

#include "domain/agent_cli/agent_brand.h"

namespace vessa {

// Where the vendors' model lists are; configuration with the public values.
struct ModelProbeEndpoints {
  std::string claudeApiBase = "https://api.anthropic.com";
  // Tokens of the vendor's own sign-in, as opposed to API keys.
  std::string claudeOauthTokenPrefix = "sk-ant-oat";
  std::string codexBackendBase = "https://chatgpt.com";
  std::string codexApiBase = "https://api.openai.com/v1";
  std::string zaiAnthropicBase = "https://api.z.ai/api/anthropic";
  std::string deepseekApiBase = "https://api.deepseek.com";
};

// The brand's command; its output begins with "###ERR:" and a code when an
// expected piece (sign-in, key file, CLI) is missing.
std::string modelListCommand(AgentBrand brand, const ModelProbeEndpoints& endpoints = {});

// A shell function `vl_https_get URL [HEADER...]`: the body on success,
// nothing and a failing status for an HTTP error, a time-out after 12 s, a
// URL that is not https or a value curl's configuration could not carry.
std::string httpsGetFunction();

}  // namespace vessa
