#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/export.h"

namespace vessa::engine {

class BinaryMessenger;
class PluginRegistry;
class TextureRegistry;

// What a plugin gets: the executable's end of the boundary and a place to
// hook its teardown.
class VESSA_ENGINE_EXPORT PluginRegistrar {
 public:
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  BinaryMessenger& messenger() { return messenger_; }
  const std::string& name() const { return name_; }
  // The engine's textures; null for a registry made without them.
  TextureRegistry* textures();
  // Run when the registry is destroyed, the last added first.
  void addDestroyCallback(std::function<void()> callback);

 private:
  friend class PluginRegistry;
  PluginRegistrar(PluginRegistry& registry, BinaryMessenger& messenger, std::string name);

  PluginRegistry& registry_;
  BinaryMessenger& messenger_;
  std::string name_;
};

class VESSA_ENGINE_EXPORT PluginRegistry {
 public:
  explicit PluginRegistry(BinaryMessenger& messenger, TextureRegistry* textures = nullptr);
  ~PluginRegistry();
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // One registrar per name; asking twice warns and returns the existing one.
  PluginRegistrar& registrarFor(std::string pluginName);
  bool has(std::string_view pluginName) const;
  // In registration order.
  std::vector<std::string> names() const;

 private:
  friend class PluginRegistrar;

  BinaryMessenger& messenger_;
  TextureRegistry* textures_;
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
  std::vector<std::function<void()>> destroyCallbacks_;
};

}  // namespace vessa::engine
