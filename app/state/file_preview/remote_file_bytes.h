#pragma once

// Obtains a host file's whole bytes for a view that needs them all (the
// PDF view): bytes another view of the file holds, or cached ones of the
// same size and time, else a read through the editor file gateway after
// asking first for a very large file. GTK-free; the view draws its stage.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/ssh/ssh_handle.h"

namespace vessa {

class EditorFileGateway;
class RemoteContentCache;
class RemoteContentLease;

enum class RemoteFileBytesStage { probing, confirm, loading, ready, failed, empty };

struct RemoteFileBytesState {
  RemoteFileBytesStage stage = RemoteFileBytesStage::probing;
  std::int64_t total = 0;
  std::int64_t received = 0;
  std::shared_ptr<const Bytes> bytes;
  std::exception_ptr error;
};

class RemoteFileBytesModel {
 public:
  RemoteFileBytesModel(std::shared_ptr<EditorFileGateway> gateway, std::shared_ptr<RemoteContentCache> cache,
                       std::int64_t confirmAboveBytes, std::function<void()> onChange);
  ~RemoteFileBytesModel();
  RemoteFileBytesModel(const RemoteFileBytesModel&) = delete;
  RemoteFileBytesModel& operator=(const RemoteFileBytesModel&) = delete;

  // The file to show: adopts bytes another view holds, or starts a load.
  // A new file drops the old one's load without a word.
  void show(std::string hostId, std::string path);
  // A new load; `approved` when the user chose to open a large file.
  void start(bool approved = false);
  const RemoteFileBytesState& state() const;

  // What a running load shares with the model, so it can outlive it.
  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace vessa
