#pragma once

// Live editing of a markdown file from several devices. This build has no
// sync service: the configuration is always none and no session connects,
// so the source editor always edits alone.

#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/providers/providers.h"
#include "core/text/hashing.h"

namespace vessa {

class EditorFileGateway;

struct MarkdownCollabConfig {
  // The sync service's address of the document.
  std::string documentAddress;
  // The host's key that stays the same across its addresses.
  std::string stableHostKey;
  std::string accessToken;
  std::string platformLabel;

  bool operator==(const MarkdownCollabConfig&) const = default;
};

struct MarkdownCollabKey {
  std::string hostId;
  std::string path;

  bool operator==(const MarkdownCollabKey&) const = default;
  std::size_t hash() const { return hashValues(hostId, path); }
};

// None: there is no service to edit with.
extern const ProviderFamily<FutureProvider<std::optional<MarkdownCollabConfig>>, MarkdownCollabKey>
    markdownCollabConfigProvider;

struct MarkdownCollabConnect {
  std::string hostId;
  std::string stableHostKey;
  std::string path;
  std::string rawBytes;
  std::string accessToken;
  std::string platformLabel;
};

class MarkdownCollabSession {
 public:
  // Fails with UnsupportedError: no sync service to connect to.
  static Task<std::shared_ptr<MarkdownCollabSession>> connect(std::shared_ptr<EditorFileGateway> gateway,
                                                              MarkdownCollabConnect request);
  void dispose();
  bool disposed() const { return disposed_; }

 private:
  MarkdownCollabSession() = default;
  bool disposed_ = false;
};

}  // namespace vessa
