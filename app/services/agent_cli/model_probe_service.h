#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/async/task.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/chat/model_probe/cli_options_probe.h"
#include "domain/chat/model_probe/model_list_commands.h"
#include "domain/chat/model_probe/model_option.h"

namespace vessa {

class SshHandle;

// A model list that could not be read from a host.
class ModelProbeException : public AppError {
 public:
  using AppError::AppError;
  std::string_view kind() const noexcept override { return "model-probe"; }
  // Whether a retry may help: not for markers the host reported, an empty
  // list or an unreadable answer.
  bool isTransient() const;

 protected:
  std::string_view prefix() const noexcept override { return "ModelProbeException"; }
};

// How the probes reach a host; none when it cannot be reached.
class ProbeHostLinks {
 public:
  virtual ~ProbeHostLinks() = default;
  // The link of the moment, without waiting for a reconnect.
  virtual Task<std::shared_ptr<SshHandle>> currentHandle(std::string hostId) = 0;
  // Waits for a reconnecting host up to the connection's ready-handle limit.
  virtual Task<std::shared_ptr<SshHandle>> readyHandle(std::string hostId) = 0;
};

// The models the brand's CLI on a host can run.
class ModelProbeService {
 public:
  virtual ~ModelProbeService() = default;
  virtual Task<std::vector<ModelOption>> probe(AgentBrand brand, std::string hostId) = 0;
};

// Asks the host itself: the brand's command over SSH, its answer parsed.
// Every failure is a ModelProbeException; a non-empty list otherwise.
class RealModelProbeService final : public ModelProbeService {
 public:
  explicit RealModelProbeService(std::shared_ptr<ProbeHostLinks> links, ModelProbeEndpoints endpoints = {});
  Task<std::vector<ModelOption>> probe(AgentBrand brand, std::string hostId) override;

 private:
  std::shared_ptr<ProbeHostLinks> links_;
  ModelProbeEndpoints endpoints_;
};

class CliOptionsProbeService {
 public:
  virtual ~CliOptionsProbeService() = default;
  virtual Task<CliAgentOptions> probe(std::string hostId) = 0;
};

// Reads the three CLIs' --help texts on the host's current link.
class RealCliOptionsProbeService final : public CliOptionsProbeService {
 public:
  explicit RealCliOptionsProbeService(std::shared_ptr<ProbeHostLinks> links);
  Task<CliAgentOptions> probe(std::string hostId) override;

 private:
  std::shared_ptr<ProbeHostLinks> links_;
};

}  // namespace vessa
