#pragma once

// The part of the draft store the quote sheet writes through when it adds a
// quote to a project's new-session draft. Until the store takes edits, no
// one provides it and such quotes are not written.

#include <memory>
#include <optional>
#include <string>

#include "core/providers.h"
#include "core/task.h"

namespace vessa {

class NewSessionQuoteDrafts {
 public:
  virtual ~NewSessionQuoteDrafts() = default;
  // The draft's text once the store has loaded; none when it holds none.
  virtual Task<std::optional<std::string>> load(std::string draftKey) = 0;
  // Records `text` as the user's edit of the draft and persists it later.
  virtual void schedule(const std::string& draftKey, std::string text, std::string hostId,
                        const std::string& projectId) = 0;
};

inline const Provider<const std::shared_ptr<NewSessionQuoteDrafts>> newSessionQuoteDraftsProvider(
    "newSessionQuoteDrafts", [](Ref) { return std::make_shared<const std::shared_ptr<NewSessionQuoteDrafts>>(); });

}  // namespace vessa
