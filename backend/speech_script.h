#pragma once

// What a scripted speech session answers instead of recognising, so that
// client tests can expect exact text. Set through a test route.

#include <string>
#include <vector>

namespace vessa::backend {

struct SpeechScript {
  // One partial per audio frame, in order, until they run out; again from
  // the first after each commit.
  std::vector<std::string> partials;
  // The answer to every commit.
  std::string transcript;

  friend bool operator==(const SpeechScript&, const SpeechScript&) = default;
};

}  // namespace vessa::backend
