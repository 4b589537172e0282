#pragma once

// Images a chat names, loaded only when a view shows them: a file on the
// host by its path, or the inline images of one Grok tool call from the
// stored transcript.

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/chat/grok/grok_inline_image.h"

namespace vessa {

class AppLocalizations;
class RawTranscriptStore;

enum class AgentImageFailure { gone, denied, unreadable, pathNotReadable, notConnected, tooLarge, notAnImage };

// Why a host image did not load; the message is its English text, the view
// words it through `agentImageErrorText`.
class AgentImageError : public StateError {
 public:
  explicit AgentImageError(AgentImageFailure failure);
  AgentImageFailure failure() const noexcept { return failure_; }

 private:
  AgentImageFailure failure_;
};

// The text a view shows for a failed image load, in the catalogue's language.
std::string agentImageErrorText(const AppLocalizations& texts, const std::exception_ptr& error);

struct AgentImageBytes {
  std::string imageBytes;
  bool operator==(const AgentImageBytes&) const = default;
};

struct HostImageKey {
  std::string hostId;
  std::string path;
  bool operator==(const HostImageKey&) const = default;
  std::size_t hash() const { return hashValues(hostId, path); }
};

// The file's bytes when it is an image; otherwise an AgentImageError. Invalidating the key reads the file again.
Task<AgentImageBytes> loadAgentImage(Ref ref, const HostImageKey& key);
extern const ProviderFamily<FutureProvider<AgentImageBytes>, HostImageKey> agentImageProvider;

struct GrokInlineImageKey {
  // The raw store key of the chat's transcript.
  std::string cacheKey;
  std::string toolCallId;
  bool operator==(const GrokInlineImageKey&) const = default;
  std::size_t hash() const { return hashValues(cacheKey, toolCallId); }
};

struct GrokInlineImages {
  std::vector<GrokDecodedImage> images;
  // Decoding stopped at the 64 MiB cap.
  bool truncated = false;
  bool operator==(const GrokInlineImages&) const = default;
};

// The payloads of the first stored line that holds the call's images; none
// when the stored range does not reach that line yet.
Task<std::vector<GrokInlineImagePayload>> scanGrokInlineImagePayloads(std::shared_ptr<RawTranscriptStore> store,
                                                                      std::string cacheKey, std::string toolCallId);

// Read from the store only, never from the host; kept alive while it runs,
// so a tile that stops watching does not waste a scan half done.
Task<GrokInlineImages> loadGrokInlineImages(Ref ref, const GrokInlineImageKey& key);
extern const ProviderFamily<FutureProvider<GrokInlineImages>, GrokInlineImageKey> grokInlineImagesProvider;

}  // namespace vessa
