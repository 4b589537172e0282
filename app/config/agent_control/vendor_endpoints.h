#pragma once

// Where the agents' vendors answer the model-list and usage requests the
// hosts make. The public addresses, each replaced by its own environment
// setting when that holds an https URL (a test's stand-in, a proxy).

#include <string>

#include "domain/agent_control/rate_limit_commands.h"
#include "domain/chat/model_probe/model_list_commands.h"

namespace vessa {

struct VendorEndpoints {
  ModelProbeEndpoints models;
  UsageEndpoints usage;
};

// The URL without trailing slashes; ArgumentError unless it is https with a
// host: the hosts' requests carry credentials.
std::string checkedVendorBaseUrl(std::string url);

// VESSA_ANTHROPIC_API_URL, VESSA_CHATGPT_URL, VESSA_OPENAI_API_URL,
// VESSA_ZAI_API_URL and VESSA_DEEPSEEK_API_URL; a value that is not an https
// URL is logged and the public address kept.
VendorEndpoints vendorEndpointsFromEnvironment();

}  // namespace vessa
