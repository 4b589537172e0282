#pragma once

#include <string>

namespace vessa {

// The one address that signs in with a password instead of an e-mail code
// (for store reviewers, who cannot read the mailbox). A setting of the build's
// environment, VESSA_REVIEWER_EMAIL, held trimmed and in lower case; empty
// when unset, and then nobody is the reviewer.
std::string reviewerEmailAddress();

}  // namespace vessa
