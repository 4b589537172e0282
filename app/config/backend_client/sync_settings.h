#pragma once

// Where the live-document sync service is: one WebSocket base address whose
// path is "/doc"; its control routes ("/seed/<id>") share the host.

#include <string>
#include <string_view>

namespace vessa {

// VESSA_SYNC_URL, else the backend's own address (VESSA_BACKEND_URL, else
// the local backend) as ws or wss with the path "/doc": the local backend
// serves the sync routes too. Never checked here; see isTrustedSyncBaseUrl.
std::string syncBaseUrlFromEnvironment();

// The sync service is sent the session's access token, so only wss or https,
// or ws or http to this computer, is used at all.
bool isTrustedSyncBaseUrl(std::string_view url);

}  // namespace vessa
