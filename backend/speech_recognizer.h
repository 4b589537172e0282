#pragma once

// Turns one speech session's audio into words. A recogniser belongs to one
// session and is used on that session's worker only, one call at a time:
// decoding a second of audio takes a good part of a second.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/speech_script.h"

namespace vessa::backend {

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  // Takes the next 16 kHz 16-bit little-endian mono PCM bytes; an odd last
  // byte waits for the next call. The hypothesis of the audio since the
  // last commit, when it changed and is not empty.
  virtual std::optional<std::string> accept(std::string_view pcm) = 0;
  // Ends the utterance: its transcript, possibly empty. Later audio starts
  // a new one.
  virtual std::string commit() = 0;
};

// The US English model pocketsphinx-en-us installs.
std::filesystem::path defaultSpeechModelDir();

// Loads the model from `modelDir` (en-us/, en-us.lm.bin,
// cmudict-en-us.dict), which takes about a second; PlatformError when it
// cannot.
std::unique_ptr<SpeechRecognizer> makePocketsphinxRecognizer(const std::filesystem::path& modelDir);
std::unique_ptr<SpeechRecognizer> makeScriptedRecognizer(SpeechScript script);

}  // namespace vessa::backend
