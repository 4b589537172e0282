#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// An address short enough for a bar: at most 64 UTF-16 units, keeping the
// scheme, the authority and the last path segment around "/…/" when they
// fit, else the scheme and authority, else the first 63 units, each cut
// marked with "…".
std::string elideUrlMiddle(std::string_view address);

// Names the static preview server always serves (pictures, PDFs, audio and
// video), compared without regard to case.
bool shouldForceStaticWebPreview(std::string_view name);

// What the user typed into an address field as an http(s) address: a
// scheme is added (http for the host's loopback, https otherwise); mail
// and about forms, other schemes and single-label names give none.
std::optional<std::string> parseTypedWebLink(std::string_view text);

// A short name of the site for a tile: the longest label before the last
// one ("example" of docs.example.org); an IP address or a single label
// stays whole; empty when the address does not parse.
std::string siteLabelForUrl(std::string_view text);

// Whether `current` left the page `start` opened at: another host, port
// (a missing one counts as the scheme's) or path; query and fragment do
// not count.
bool navigatedAwayFrom(std::string_view start, std::string_view current);

// Whether a preview kind is a site served from a project rather than a
// viewer of one file.
bool webPreviewKindIsSite(std::string_view kind);

// An address on the local end of a tunnel shown as the host address behind
// it: host-local with the tunnel's port, it gets the remote host and port;
// anything else is returned unchanged.
std::string unproxyToRemote(std::string_view uri, int proxyPort, std::string_view remoteHost, int remotePort);

}  // namespace vessa
