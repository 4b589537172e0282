/*
 * Provides two recognisers behind one interface: one decodes audio with PocketSphinx, the other
 * replays a script. Both take audio through accept, which may give a new hypothesis, and close the
 * utterance with commit, after which the same object serves the next one. The decoder's utterance
 * starts with the first whole sample after a commit, not with the commit itself. Neither has a
 * lock, so calls on one object must not overlap.
 */
#include "backend/speech_recognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/memory/c_handle.h"
#include "core/base/errors.h"

namespace vessa::backend {

namespace {

// The library writes some two hundred lines per decoder to one process-wide
// file (stderr, the server's log); silenced once, before any decoder exists,
// as decoders start on many threads and the file is not guarded.
void silenceLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

class PocketsphinxRecognizer final : public SpeechRecognizer {
 public:
  explicit PocketsphinxRecognizer(const std::filesystem::path& modelDir) {
    silenceLibraryLog();
    const std::string acoustic = (modelDir / "en-us").string();
    const std::string language = (modelDir / "en-us.lm.bin").string();
    const std::string dictionary = (modelDir / "cmudict-en-us.dict").string();
    config_.reset(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", language.c_str(), "-dict",
                              dictionary.c_str(), nullptr));
    // A configuration that fails to load leaves the decoder null as well, so the one check below
    // covers both failures.
    if (config_ != nullptr) decoder_.reset(ps_init(config_.get()));
    if (decoder_ == nullptr) {
      throw PlatformError("speech_model", "cannot load the speech model from " + modelDir.string());
    }
  }

  std::optional<std::string> accept(std::string_view pcm) override {
    if (pcm.empty()) return std::nullopt;
    samples_.clear();
    samples_.reserve((pcm.size() + 1) / 2);
    std::size_t at = 0;
    // Three bytes give one sample and hold back the third; if the next call brings one byte, the
    // two make the second sample.
    if (oddByte_) {
      samples_.push_back(sampleOf(*oddByte_, pcm[0]));
      oddByte_.reset();
      at = 1;
    }
    for (; at + 1 < pcm.size(); at += 2) samples_.push_back(sampleOf(pcm[at], pcm[at + 1]));
    if (at < pcm.size()) oddByte_ = pcm[at];
    // A lone first byte makes no sample yet, so it starts no utterance.
    if (samples_.empty()) return std::nullopt;
    if (!inUtterance_) {
      if (ps_start_utt(decoder_.get()) < 0) throw PlatformError("speech_decoder", "cannot start an utterance");
      inUtterance_ = true;
    }
    if (ps_process_raw(decoder_.get(), samples_.data(), samples_.size(), FALSE, FALSE) < 0) {
      throw PlatformError("speech_decoder", "cannot decode the audio");
    }
    std::string hypothesis = currentHypothesis();
    // Much audio changes nothing in the text; returning none then spares the client repeated
    // partials.
    if (hypothesis.empty() || hypothesis == lastHypothesis_) return std::nullopt;
    lastHypothesis_ = hypothesis;
    return hypothesis;
  }

  std::string commit() override {
    // A held-back byte must not reach the next utterance: it would pair with the wrong byte and
    // shift every sample after it.
    oddByte_.reset();
    lastHypothesis_.clear();
    // Without a whole sample since the last commit there is no utterance to end, and the
    // transcript is empty.
    if (!inUtterance_) return {};
    inUtterance_ = false;
    if (ps_end_utt(decoder_.get()) < 0) throw PlatformError("speech_decoder", "cannot end the utterance");
    return currentHypothesis();
  }

 private:
  // Goes through unsigned char because a plain char may be negative: bytes FF 00 must give 255,
  // and sign extension of the low byte would give -1. Bytes 00 80 give -32768.
  static int16 sampleOf(char low, char high) {
    return static_cast<int16>(static_cast<std::uint16_t>(static_cast<unsigned char>(low) |
                                                         (static_cast<unsigned char>(high) << 8)));
  }

  // The library keeps ownership of the text and returns null when it has no hypothesis, hence the
  // copy and the empty string.
  std::string currentHypothesis() {
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(decoder_.get(), &score);
    return hypothesis != nullptr ? std::string(hypothesis) : std::string();
  }

  // Freed after the decoder, which was made from it.
  std::unique_ptr<cmd_ln_t, ReleaseWith<cmd_ln_free_r>> config_;
  std::unique_ptr<ps_decoder_t, ReleaseWith<ps_free>> decoder_;
  bool inUtterance_ = false;
  std::optional<char> oddByte_;
  std::string lastHypothesis_;
  std::vector<int16> samples_;
};

// Looks only at whether audio is empty, not at its content. Unlike the decoder, it returns its
// transcript even for a commit without audio.
class ScriptedRecognizer final : public SpeechRecognizer {
 public:
  explicit ScriptedRecognizer(SpeechScript script) : script_(std::move(script)) {}

  std::optional<std::string> accept(std::string_view pcm) override {
    if (pcm.empty() || next_ >= script_.partials.size()) return std::nullopt;
    return script_.partials[next_++];
  }

  std::string commit() override {
    next_ = 0;
    return script_.transcript;
  }

 private:
  SpeechScript script_;
  std::size_t next_ = 0;
};

}  // namespace

// The constructor appends another "en-us" to this for the acoustic model, so that folder ends in
// en-us/en-us.
std::filesystem::path defaultSpeechModelDir() { return std::filesystem::path(VESSA_POCKETSPHINX_MODEL_DIR) / "en-us"; }

std::unique_ptr<SpeechRecognizer> makePocketsphinxRecognizer(const std::filesystem::path& modelDir) {
  return std::make_unique<PocketsphinxRecognizer>(modelDir);
}

std::unique_ptr<SpeechRecognizer> makeScriptedRecognizer(SpeechScript script) {
  return std::make_unique<ScriptedRecognizer>(std::move(script));
}

}  // namespace vessa::backend
