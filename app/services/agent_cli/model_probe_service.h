#pragma once

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/task.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_control/model_catalog_snapshot.h"

namespace vessa {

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

// The models the brand's CLI on a host can run.
class ModelProbeService {
 public:
  virtual ~ModelProbeService() = default;
  virtual Task<std::vector<ModelOption>> probe(AgentBrand brand, std::string hostId) = 0;
};

// Stands in until the hosts' model-list commands exist: it knows no models,
// so catalogs rest on what they stored or their built-in lists.
class NoModelProbeService final : public ModelProbeService {
 public:
  Task<std::vector<ModelOption>> probe(AgentBrand brand, std::string hostId) override;
};

// The values the installed CLIs accept for their permission flags.
struct CliAgentOptions {
  std::vector<std::string> claudePermissionModes;
  std::vector<std::string> codexSandboxModes;
  std::vector<std::string> codexApprovalPolicies;
  std::vector<std::string> grokPermissionModes;

  bool operator==(const CliAgentOptions&) const = default;
};

class CliOptionsProbeService {
 public:
  virtual ~CliOptionsProbeService() = default;
  virtual Task<CliAgentOptions> probe(std::string hostId) = 0;
};

// Stands in until the help-text probe exists: no values read.
class NoCliOptionsProbeService final : public CliOptionsProbeService {
 public:
  Task<CliAgentOptions> probe(std::string hostId) override;
};

}  // namespace vessa
