#pragma once

// The input-method layer of the app's own keyboard (Chinese and Japanese).
// This platform has no input-method engine: no composer ever exists, the
// status turns unavailable when the layer is first prepared, and the
// keyboard always types directly.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/async/future.h"
#include "core/providers/listenable.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

enum class ImeStatus { idle, unavailable };

// The per-language converter an engine would provide.
class ImeComposer {
 public:
  virtual ~ImeComposer() = default;
};

class ImeService {
 public:
  // The one of the application.
  static ImeService& instance();
  // Input methods are not supported here, so the keyboard shows no language key.
  static constexpr bool supported() { return false; }

  ImeService() = default;
  ImeService(const ImeService&) = delete;
  ImeService& operator=(const ImeService&) = delete;

  // Idle until the first preparation, unavailable after it.
  ImeStatus status() const { return status_.value(); }
  ListenerRegistration onStatusChanged(UniqueFunction<void()> listener) {
    return status_.addListener(std::move(listener));
  }
  // None for every language on this platform.
  ImeComposer* composerFor(ImeLanguage language) const;

  // Prepares the engine once: later calls share the first preparation.
  Future<void> ensureReady();
  // How often ensureReady was asked; the preparation itself runs once.
  std::size_t readyRequests() const { return readyRequests_; }

 private:
  ValueNotifier<ImeStatus> status_{ImeStatus::idle};
  std::map<ImeLanguage, std::unique_ptr<ImeComposer>> composers_;
  std::optional<Future<void>> preparation_;
  std::size_t readyRequests_ = 0;
};

}  // namespace vessa
