#pragma once

// Where the agents' vendors answer the model-list and usage requests the
// hosts make, and the pages where a user gets a provider key. The public
// addresses, each replaced by its own environment setting when that holds an
// https URL (a test's stand-in, a proxy, a regional page).

#include <string>

#include "domain/agent_control/rate_limit_commands.h"
#include "domain/chat/model_probe/model_list_commands.h"

namespace vessa {

// Opened in the user's browser from the launcher's key cards.
struct ProviderKeyPages {
  std::string deepseek = "https://platform.deepseek.com/api_keys";
  std::string zai = "https://z.ai/manage-apikey/subscription";
};

struct VendorEndpoints {
  ModelProbeEndpoints models;
  UsageEndpoints usage;
  ProviderKeyPages keyPages;
};

// The URL without trailing slashes; ArgumentError unless it is https with a
// host: the hosts' requests carry credentials.
std::string checkedVendorBaseUrl(std::string url);

// VESSA_ANTHROPIC_API_URL, VESSA_CHATGPT_URL, VESSA_OPENAI_API_URL,
// VESSA_ZAI_API_URL, VESSA_DEEPSEEK_API_URL, VESSA_DEEPSEEK_KEY_PAGE_URL and
// VESSA_ZAI_KEY_PAGE_URL; a value that is not an https URL is logged and the
// public address kept.
VendorEndpoints vendorEndpointsFromEnvironment();

}  // namespace vessa
