#include "services/vessa_crdt/vessa_crdt_doc.h"

#include "core/base/errors.h"
#include "core/base/log.h"

namespace vessa {

Future<void> VessaCrdtDoc::initialize() { return NativeCrdtBridge::shared().initialize(); }

Task<std::shared_ptr<VessaCrdtDoc>> VessaCrdtDoc::create() {
  co_await initialize();
  NativeCrdtBridge& bridge = NativeCrdtBridge::shared();
  const uint64_t handle = bridge.createDoc(kSharedTextName, {kLocalOrigin});
  co_return std::make_shared<VessaCrdtDoc>(bridge, handle);
}

VessaCrdtDoc::VessaCrdtDoc(NativeCrdtBridgeApi& bridge, uint64_t handle) : bridge_(bridge), handle_(handle) {}

// A destructor must not throw: a release the bridge refuses is only logged.
VessaCrdtDoc::~VessaCrdtDoc() {
  try {
    dispose();
  } catch (...) {
    logFailure("crdt", "releasing a document", std::current_exception());
  }
}

uint64_t VessaCrdtDoc::live() const {
  if (disposed_) throw StateError("the CRDT document is disposed");
  return handle_;
}

std::string VessaCrdtDoc::text() const { return bridge_.getString(live()); }

void VessaCrdtDoc::insertAtUtf16(uint32_t index, const std::string& text, const std::string& origin) {
  bridge_.insertAtUtf16(live(), index, text, origin);
}

void VessaCrdtDoc::removeRangeUtf16(uint32_t index, uint32_t length, const std::string& origin) {
  bridge_.removeRangeUtf16(live(), index, length, origin);
}

void VessaCrdtDoc::replaceRangeUtf16(uint32_t index, uint32_t length, const std::string& text) {
  bridge_.replaceRangeUtf16(live(), index, length, text, localOrigin_);
}

void VessaCrdtDoc::applyUpdate(const CrdtBytes& update) { bridge_.applyUpdate(live(), update); }
CrdtBytes VessaCrdtDoc::encodeStateVector() const { return bridge_.encodeStateVector(live()); }
CrdtBytes VessaCrdtDoc::encodeStateAsUpdate(const CrdtBytes& stateVector) const {
  return bridge_.encodeStateAsUpdate(live(), stateVector);
}
Stream<CrdtBytes> VessaCrdtDoc::localUpdates() { return bridge_.localUpdates(live()); }
CrdtBytes VessaCrdtDoc::relativePositionFromUtf16Index(uint32_t index) const {
  return bridge_.relativePositionFromUtf16Index(live(), index);
}
std::optional<uint32_t> VessaCrdtDoc::relativePositionToUtf16Index(const CrdtBytes& position) const {
  return bridge_.relativePositionToUtf16Index(live(), position);
}
bool VessaCrdtDoc::undo() { return bridge_.undo(live()); }
bool VessaCrdtDoc::redo() { return bridge_.redo(live()); }
bool VessaCrdtDoc::canUndo() const { return bridge_.canUndo(live()); }
bool VessaCrdtDoc::canRedo() const { return bridge_.canRedo(live()); }
void VessaCrdtDoc::stopCapturing() { bridge_.stopCapturing(live()); }

void VessaCrdtDoc::dispose() {
  if (disposed_) return;
  disposed_ = true;
  bridge_.releaseDoc(handle_);
}

}  // namespace vessa
