#pragma once

#include <string>

namespace vessa {

// Opens a web address with the desktop's handler for its scheme; returns at
// once, and a failure to open is logged.
void showWebLink(const std::string& address);

// Opens a web link found in a chat of the host: an http(s) address in the
// system browser. Loopback and link-local addresses are the host's own
// ports, which only an in-app browser through the host can reach: they are
// not opened (logged), and nor is any other scheme. True when handed on.
bool showWebLink(const std::string& link, const std::string& hostId);

}  // namespace vessa
