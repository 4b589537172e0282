#pragma once

// Screen access grants on a host: one file per session token in
// ~/.vessalink/run/broker-grants (0600 in a 0700 folder) holding a JSON
// object, which the host's screen broker reads. A token is a secret, so the
// commands that name one take it on standard input, never in the command
// line.

#include <map>
#include <string>
#include <string_view>

#include "core/json.h"
#include "domain/host_sessions/host_command.h"

namespace vessa {

// A new screen access token for an agent session: a lower-case UUID v4.
std::string generateSessionToken();

// The lower-case 8-4-4-4-12 hex form only; a grant file is named by it.
bool isValidSessionToken(std::string_view text);

// Writes `content` as the token's grant, replacing an earlier one; prints
// a marker once the file is in place. ArgumentError for an invalid token.
HostCommandWithInput buildGrantWriteCommand(std::string_view token, std::string_view content);
// Removes the token's grant; prints the same marker once it is gone.
// ArgumentError for an invalid token.
HostCommandWithInput buildGrantRemoveCommand(std::string_view token);
bool grantCommandSucceeded(std::string_view output);

// Prints "### GRANT <token>" and the content of every grant file; nothing
// when there is no grant folder.
std::string buildGrantListingCommand();
// The grants of the listing whose name is a valid token and whose content
// is a JSON object, by token.
std::map<std::string, Json> parseGrantListing(std::string_view output);

}  // namespace vessa
