#pragma once

// The single-writer lease of a document edited from several devices. No
// lease is taken yet: without the sync service no collaboration starts.

#include <functional>
#include <optional>
#include <string>

#include "core/async/task.h"

namespace vessa {

class EditorWriteLease {
 public:
  virtual ~EditorWriteLease() = default;
  // This device writes the document now.
  virtual bool isWriter() const = 0;
  // Another device holds the lease, by an answer under 15 s old.
  virtual bool heldByOther() const = 0;
  // The SHA-256 of the content last committed.
  virtual std::optional<std::string> committed() const = 0;
  // A reader is asked to rebase to the committed content.
  virtual bool rebaseRequested() const = 0;
  // Marks the last answer stale and asks again at once.
  virtual void invalidate() = 0;
  // Completes once the lease is given up.
  virtual Task<void> release() = 0;
  virtual void dispose() = 0;
  // Heard when the writer or rebase flag changed, and after every answer.
  virtual void setOnChange(std::function<void()> onChange) = 0;
  virtual void setOnBeat(std::function<void()> onBeat) = 0;
};

}  // namespace vessa
