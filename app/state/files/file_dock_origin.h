#pragma once

// What opened a file dock instance: a project's root browser, a pinned path's
// chip, or a link tapped in chat or a terminal. The dock keys its instances
// by origin, so equal origins show the same instance again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "core/text/hashing.h"

namespace vessa {

struct RootOrigin {
  std::string projectId;

  bool operator==(const RootOrigin&) const = default;
  std::size_t hash() const { return std::hash<std::string>{}(projectId); }
  std::string text() const { return "RootOrigin(" + projectId + ")"; }
};

// The chat composer's pinned-path chip names its instance by this; it lives
// here because the dock sits below the composer.
struct PinOrigin {
  std::string pinId;
  std::string projectId;

  bool operator==(const PinOrigin&) const = default;
  std::size_t hash() const { return hashValues(pinId, projectId); }
  std::string text() const { return "PinOrigin(" + pinId + ", " + projectId + ")"; }
};

// Every link takes a fresh sequence, so two links never share an instance.
struct LinkOrigin {
  // The view that opened the link, such as a session's composer preview owner.
  std::string ownerKey;
  std::int64_t sequence = 0;

  bool operator==(const LinkOrigin&) const = default;
  std::size_t hash() const { return hashValues(ownerKey, sequence); }
  std::string text() const { return "LinkOrigin(" + ownerKey + ", " + std::to_string(sequence) + ")"; }
};

class FileDockOrigin {
 public:
  using Kind = std::variant<RootOrigin, LinkOrigin, PinOrigin>;

  // Implicit, so a caller names the kind it means: `RootOrigin{id}`.
  FileDockOrigin(RootOrigin origin) : kind_(std::move(origin)) {}
  FileDockOrigin(LinkOrigin origin) : kind_(std::move(origin)) {}
  FileDockOrigin(PinOrigin origin) : kind_(std::move(origin)) {}

  const Kind& kind() const { return kind_; }
  const RootOrigin* root() const { return std::get_if<RootOrigin>(&kind_); }
  const LinkOrigin* link() const { return std::get_if<LinkOrigin>(&kind_); }
  const PinOrigin* pin() const { return std::get_if<PinOrigin>(&kind_); }

  // Equal only within one kind: a root and a pin of the same project differ.
  bool operator==(const FileDockOrigin&) const = default;
  std::size_t hash() const {
    std::size_t seed = kind_.index();
    std::visit([&](const auto& origin) { hashCombine(seed, origin.hash()); }, kind_);
    return seed;
  }
  std::string text() const {
    return std::visit([](const auto& origin) { return origin.text(); }, kind_);
  }

 private:
  Kind kind_;
};

}  // namespace vessa
