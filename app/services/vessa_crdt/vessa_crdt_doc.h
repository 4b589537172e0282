#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "platform/vessa_crdt/native_crdt_bridge.h"

namespace vessa {

// One shared markdown text held by the native library. Every position is a
// UTF-16 code-unit index, the unit the editor counts in. Main loop only.
class VessaCrdtDoc {
 public:
  // The name every replica gives the shared text, so peers' updates meet.
  static constexpr const char* kSharedTextName = "markdown";
  static constexpr const char* kLocalOrigin = "local";

  // Loads and initialises the library once; every call shares the result,
  // a failure included.
  static Future<void> initialize();
  // A new document whose undo history tracks the local origin only.
  static Task<std::shared_ptr<VessaCrdtDoc>> create();

  VessaCrdtDoc(NativeCrdtBridgeApi& bridge, uint64_t handle);
  ~VessaCrdtDoc();
  VessaCrdtDoc(const VessaCrdtDoc&) = delete;
  VessaCrdtDoc& operator=(const VessaCrdtDoc&) = delete;

  uint64_t handle() const { return handle_; }
  const std::string& localOrigin() const { return localOrigin_; }
  bool isDisposed() const { return disposed_; }

  std::string text() const;
  void insertAtUtf16(uint32_t index, const std::string& text, const std::string& origin);
  void removeRangeUtf16(uint32_t index, uint32_t length, const std::string& origin);
  // One transaction with the local origin, so it is one undoable edit.
  void replaceRangeUtf16(uint32_t index, uint32_t length, const std::string& text);
  void applyUpdate(const CrdtBytes& update);
  CrdtBytes encodeStateVector() const;
  CrdtBytes encodeStateAsUpdate(const CrdtBytes& stateVector) const;
  // Each read subscribes anew: one update per transaction made through this
  // object's editing calls, delivered on the main loop.
  Stream<CrdtBytes> localUpdates();
  CrdtBytes relativePositionFromUtf16Index(uint32_t index) const;
  // Null when the position no longer resolves here.
  std::optional<uint32_t> relativePositionToUtf16Index(const CrdtBytes& position) const;
  bool undo();
  bool redo();
  bool canUndo() const;
  bool canRedo() const;
  void stopCapturing();
  // Releases the document reference; later calls do nothing.
  void dispose();

 private:
  uint64_t live() const;

  NativeCrdtBridgeApi& bridge_;
  uint64_t handle_;
  std::string localOrigin_ = kLocalOrigin;
  bool disposed_ = false;
};

}  // namespace vessa
