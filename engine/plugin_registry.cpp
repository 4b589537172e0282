/*
 * Keeps one registrar per plugin name and a single list of teardown callbacks shared by all
 * plugins. Registrars pass their callbacks to the registry, whose destructor runs them while the
 * registrars still exist.
 */
#include "engine/plugin_registry.h"

#include <glib.h>

#include <algorithm>

namespace vessa::engine {

PluginRegistrar::PluginRegistrar(PluginRegistry& registry, BinaryMessenger& messenger, std::string name)
    : registry_(registry), messenger_(messenger), name_(std::move(name)) {}

void PluginRegistrar::addDestroyCallback(std::function<void()> callback) {
  // Empty callbacks are skipped here, because calling one in the registry's destructor would
  // throw.
  if (callback) registry_.destroyCallbacks_.push_back(std::move(callback));
}

TextureRegistry* PluginRegistrar::textures() { return registry_.textures_; }

PluginRegistry::PluginRegistry(BinaryMessenger& messenger, TextureRegistry* textures)
    : messenger_(messenger), textures_(textures) {}

PluginRegistry::~PluginRegistry() {
  // Plugins registered later may build on earlier ones, so they go first.
  while (!destroyCallbacks_.empty()) {
    // Moved out and popped before the call, so a callback may add another, which then runs next.
    // Callbacks added as 1, 2, 3 run as 3, 2, 1, whichever plugin added them.
    std::function<void()> callback = std::move(destroyCallbacks_.back());
    destroyCallbacks_.pop_back();
    callback();
  }
}

PluginRegistrar& PluginRegistry::registrarFor(std::string pluginName) {
  auto existing = std::find_if(registrars_.begin(), registrars_.end(),
                               [&](const auto& registrar) { return registrar->name() == pluginName; });
  if (existing != registrars_.end()) {
    g_warning("engine: plugin %s registered twice; keeping the first registration", pluginName.c_str());
    return **existing;
  }
  // Held by pointer so that returned references stay valid when the vector grows. Plain new is
  // used because make_unique cannot reach the private constructor.
  registrars_.push_back(std::unique_ptr<PluginRegistrar>(new PluginRegistrar(*this, messenger_, std::move(pluginName))));
  return *registrars_.back();
}

bool PluginRegistry::has(std::string_view pluginName) const {
  return std::any_of(registrars_.begin(), registrars_.end(),
                     [&](const auto& registrar) { return registrar->name() == pluginName; });
}

std::vector<std::string> PluginRegistry::names() const {
  std::vector<std::string> names;
  names.reserve(registrars_.size());
  for (const auto& registrar : registrars_) names.push_back(registrar->name());
  return names;
}

}  // namespace vessa::engine
