/*
 * Reads the address afresh on each call; a value of white space alone comes out empty, like an
 * unset one.
 */
#include "config/sign_in/reviewer_email.h"

#include <cstdlib>

#include "core/text/text_trim.h"
#include "core/text/utf8.h"

namespace vessa {

std::string reviewerEmailAddress() {
  const char* configured = std::getenv("VESSA_REVIEWER_EMAIL");
  if (configured == nullptr) return {};
  return lowerCaseText(trimWhiteSpace(configured));
}

}  // namespace vessa
