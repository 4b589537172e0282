// The control channel's methods: listing monitors, creating and ending
// captures, bitrate and key frames, and the viewer's input.

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "virtual_display/vd_capture_pipeline.h"
#include "virtual_display/vd_headless_display.h"
#include "virtual_display/vd_input_injection.h"
#include "virtual_display/vd_portal_session.h"
#include "virtual_display/virtual_display_plugin.h"

namespace vessa::runner {

using engine::MethodCall;
using engine::MethodResult;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;

namespace {

// Lenient arguments: a missing map, a missing key or a value of another
// kind reads as the default; a number may come as an integer or a double.
const Value& argument(const Value& arguments, std::string_view key) {
  static const Value none;
  const auto* map = arguments.getIf<ValueMap>();
  return map != nullptr ? (*map)[key] : none;
}

std::optional<int64_t> integerOf(const Value& value) {
  if (const auto* integer = value.getIf<int64_t>()) return *integer;
  if (const auto* real = value.getIf<double>()) {
    if (!std::isfinite(*real)) return std::nullopt;
    double truncated = std::trunc(*real);
    if (truncated >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (truncated <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(truncated);
  }
  return std::nullopt;
}

int64_t int64Argument(const Value& arguments, std::string_view key, int64_t fallback) {
  return integerOf(argument(arguments, key)).value_or(fallback);
}

int32_t int32Argument(const Value& arguments, std::string_view key, int32_t fallback) {
  auto value = integerOf(argument(arguments, key));
  return value ? static_cast<int32_t>(*value) : fallback;
}

std::string stringArgument(const Value& arguments, std::string_view key, std::string fallback) {
  const auto* text = argument(arguments, key).getIf<std::string>();
  return text != nullptr ? *text : fallback;
}

constexpr char inputUnavailableMessage[] = "this compositor has no RemoteDesktop portal; view only";
// Past this on a side a headless server would take the machine's memory.
constexpr int64_t largestVirtualSide = 8192;

bool headlessForced() { return g_strcmp0(g_getenv("VESSACODE_HEADLESS"), "1") == 0; }

#ifdef GDK_WINDOWING_X11
GdkDisplay* defaultX11Display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}
#else
GdkDisplay* defaultX11Display() { return nullptr; }
#endif

Value listDisplays() {
  ValueList displays;
  GdkDisplay* display = headlessForced() ? nullptr : gdk_display_get_default();
  if (display != nullptr) {
    int count = gdk_display_get_n_monitors(display);
    for (int index = 0; index < count; ++index) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, index);
      GdkRectangle geometry;
      gdk_monitor_get_geometry(monitor, &geometry);
      int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      const char* model = gdk_monitor_get_model(monitor);
      displays.push_back(Value(ValueMap{
          {"id", index},
          {"name", model != nullptr && *model != '\0' ? model : "Linux display"},
          {"pixelWidth", geometry.width * scale},
          {"pixelHeight", geometry.height * scale},
          {"scale", static_cast<double>(scale)},
          {"isPrimary", static_cast<bool>(gdk_monitor_is_primary(monitor))},
      }));
    }
  }
  bool headless = displays.empty();
  return Value(ValueMap{{"hevc", false}, {"displays", Value(std::move(displays))}, {"headless", headless}});
}

}  // namespace

void VirtualDisplayPlugin::handleControl(const MethodCall& call, MethodResult result) {
  const std::string& method = call.method;
  const Value& arguments = call.arguments;
  if (method == "create") {
    handleCreate(arguments, std::move(result));
    return;
  }
  if (method == "destroyVirtual") {
    std::weak_ptr<VirtualDisplayPlugin> weak = weak_from_this();
    auto pending = std::make_shared<MethodResult>(std::move(result));
    // Answered once the server has exited, so a caller that starts another
    // finds the number free.
    stopVirtualDisplay(state_, [weak, pending] {
      pending->success();
      if (auto self = weak.lock(); self && !self->disposed()) self->finishControl();
    });
    return;
  }
  if (method == "listDisplays") {
    result.success(listDisplays());
  } else if (method == "setVideoBitrate") {
    result.success(Value(setCaptureBitrate(state_, int64Argument(arguments, "videoBps", 0))));
  } else if (method == "destroy") {
    stopCapture(state_);
    result.success();
  } else if (method == "requestKeyframe") {
    requestCaptureKeyframe(state_);
    result.success();
  } else if (method == "wakeDisplay") {
    result.success();
  } else if (method == "input" || method == "scroll" || method == "text" || method == "key") {
    if (state_.capture.isPortal && !state_.capture.inputAvailable) {
      result.error("input_unavailable", inputUnavailableMessage);
    } else {
      if (method == "input") injectPointer(state_, arguments);
      if (method == "scroll") injectScroll(state_, arguments);
      if (method == "text") injectText(state_, arguments);
      if (method == "key") injectKey(state_, arguments);
      result.success();
    }
  } else {
    result.notImplemented();
  }
  finishControl();
}

void VirtualDisplayPlugin::handleCreate(const Value& arguments, MethodResult reply) {
  auto result = std::make_shared<MethodResult>(std::move(reply));
  stopCapture(state_);
  CaptureTarget target;
  int32_t fps = int32Argument(arguments, "fps", 30);
  int64_t bitrate = int64Argument(arguments, "bitrate", 6'000'000);
  std::weak_ptr<VirtualDisplayPlugin> weak = weak_from_this();

  if (stringArgument(arguments, "mode", "virtual") == "mirror") {
    int32_t displayId = int32Argument(arguments, "displayId", -1);
    if (GdkDisplay* display = defaultX11Display()) {
      int count = gdk_display_get_n_monitors(display);
      int index = displayId;
      if (index < 0) {
        index = 0;
        for (int candidate = 0; candidate < count; ++candidate) {
          if (gdk_monitor_is_primary(gdk_display_get_monitor(display, candidate))) index = candidate;
        }
      }
      if (index < 0 || index >= count) {
        failCreate("displayId is not active", result);
        return;
      }
      GdkMonitor* monitor = gdk_display_get_monitor(display, index);
      GdkRectangle geometry;
      gdk_monitor_get_geometry(monitor, &geometry);
      int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      target.displayId = index;
      target.x = geometry.x * scale;
      target.y = geometry.y * scale;
      target.pixelWidth = geometry.width * scale;
      target.pixelHeight = geometry.height * scale;
      target.width = geometry.width;
      target.height = geometry.height;
      target.scale = scale;
      createWithTarget(target, gdk_display_get_name(display), fps, bitrate, result);
      return;
    }
    openPortalSession(state_, [weak, target, displayId, fps, bitrate, result](PortalOpenResult opened) mutable {
      auto self = weak.lock();
      if (!self || self->disposed()) return;
      if (!opened.ok) {
        self->failCreate(opened.message, result);
        return;
      }
      target.displayId = displayId >= 0 ? displayId : 0;
      target.pixelWidth = target.width = std::max(1, opened.width);
      target.pixelHeight = target.height = std::max(1, opened.height);
      target.scale = 1;
      target.isPortal = true;
      target.inputAvailable = opened.inputAvailable;
      self->createWithTarget(target, {}, fps, bitrate, result);
    });
    return;
  }

  int64_t width = int64Argument(arguments, "w", 0);
  int64_t height = int64Argument(arguments, "h", 0);
  // The server's scale is whole pixels per point: 1.5 is 1.
  int64_t scale = std::max<int64_t>(1, int64Argument(arguments, "scale", 1));
  if (!arguments.is<ValueMap>() || width <= 0 || height <= 0 || width * std::min<int64_t>(scale, 9000) > largestVirtualSide ||
      height * std::min<int64_t>(scale, 9000) > largestVirtualSide) {
    failCreate("invalid virtual display size", result);
    return;
  }
  target.pixelWidth = static_cast<int32_t>(width * scale);
  target.pixelHeight = static_cast<int32_t>(height * scale);
  target.width = static_cast<int32_t>(width);
  target.height = static_cast<int32_t>(height);
  target.scale = static_cast<double>(scale);
  target.isVirtual = true;
  startOrReuseVirtualDisplay(state_, target, [weak, target, fps, bitrate, result](HeadlessStart started) {
    auto self = weak.lock();
    if (!self || self->disposed()) return;
    if (!started.message.empty()) {
      self->failCreate(started.message, result);
      return;
    }
    self->createWithTarget(target, started.displayName, fps, bitrate, result);
  });
}

void VirtualDisplayPlugin::createWithTarget(CaptureTarget target, std::string displayName, int32_t fps,
                                            int64_t bitrate, std::shared_ptr<MethodResult> result) {
  std::string failure = startCapture(state_, target, displayName, fps, bitrate, weak_from_this());
  if (!failure.empty()) {
    failCreate(failure, result);
    return;
  }
  state_.capture = target;
  state_.captureDisplayName = displayName;
  if (!target.isPortal && !state_.xDisplay) state_.xDisplay.reset(XOpenDisplay(displayName.c_str()));
  result->success(Value(ValueMap{
      {"codec", "h264"},
      {"displayId", target.displayId},
      {"w", target.width},
      {"h", target.height},
      {"scale", target.scale},
      {"inputAvailable", target.inputAvailable},
  }));
  finishControl();
}

void VirtualDisplayPlugin::failCreate(const std::string& message, const std::shared_ptr<MethodResult>& result) {
  stopCapture(state_);
  result->error("create_failed", message);
  finishControl();
}

}  // namespace vessa::runner
