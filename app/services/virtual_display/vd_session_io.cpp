#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/errors.h"
#include "services/virtual_display/vd_session_internal.h"

namespace vessa {

namespace {

std::exception_ptr socketError(const GError* error) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : "socket failure";
  if (error != nullptr && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
    return std::make_exception_ptr(CancelledError(std::move(message)));
  }
  return std::make_exception_ptr(StateError(std::move(message)));
}

struct PendingRead {
  Completer<std::vector<std::uint8_t>> outcome;
};

}  // namespace

Future<std::vector<std::uint8_t>> vdReadChunk(GInputStream* stream, std::size_t limit, GCancellable* cancellable) {
  auto* pending = new PendingRead;
  auto result = pending->outcome.future();
  g_input_stream_read_bytes_async(
      stream, limit, G_PRIORITY_DEFAULT, cancellable,
      [](GObject* source, GAsyncResult* done, gpointer data) {
        std::unique_ptr<PendingRead> owned(static_cast<PendingRead*>(data));
        GErrorPtr error;
        GBytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), done, outPtr(error)));
        if (bytes == nullptr) {
          owned->outcome.tryCompleteError(socketError(error.get()));
          return;
        }
        gsize size = 0;
        const auto* begin = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes.get(), &size));
        owned->outcome.tryComplete(begin == nullptr ? std::vector<std::uint8_t>()
                                                    : std::vector<std::uint8_t>(begin, begin + size));
      },
      pending);
  return result;
}

struct VdSocketWriter::Pending {
  std::vector<std::uint8_t> bytes;
  bool flush = false;
  bool control = false;
  Completer<void> outcome;
  // The writer, kept while GIO holds the bytes.
  std::shared_ptr<VdSocketWriter> writer;
};

VdSocketWriter::VdSocketWriter(GOutputStream* stream) : stream_(G_OUTPUT_STREAM(g_object_ref(stream))) {}

VdSocketWriter::~VdSocketWriter() = default;

Future<void> VdSocketWriter::write(std::vector<std::uint8_t> bytes, bool flush, bool control) {
  auto pending = std::make_shared<Pending>();
  pending->bytes = std::move(bytes);
  pending->flush = flush;
  pending->control = control;
  auto result = pending->outcome.future();
  if (control) {
    auto at = queue_.begin();
    while (at != queue_.end() && (*at)->control) ++at;
    queue_.insert(at, std::move(pending));
  } else {
    queue_.push_back(std::move(pending));
  }
  pump();
  return result;
}

namespace {

// A socket's stream has nothing to flush: the kernel holds what was
// written. GIO would still run its flush on a worker thread, a thread hop
// per piece for nothing.
bool needsFlush(GOutputStream* stream) { return G_OUTPUT_STREAM_GET_CLASS(stream)->flush != nullptr; }

// Each step owns the pending write (and through it the writer) until GIO
// calls back, which it always does.
struct WriteSteps {
  using Owned = std::shared_ptr<VdSocketWriter::Pending>;
  static void afterFlush(GObject* source, GAsyncResult* result, gpointer data) {
    GErrorPtr error;
    g_output_stream_flush_finish(G_OUTPUT_STREAM(source), result, outPtr(error));
    finish(static_cast<Owned*>(data), error.get());
  }
  static void afterWrite(GObject* source, GAsyncResult* result, gpointer data) {
    auto* owned = static_cast<Owned*>(data);
    GErrorPtr error;
    if (g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, outPtr(error)) == FALSE) {
      finish(owned, error.get());
      return;
    }
    if ((*owned)->flush && needsFlush(G_OUTPUT_STREAM(source))) {
      g_output_stream_flush_async(G_OUTPUT_STREAM(source), G_PRIORITY_DEFAULT, nullptr, afterFlush, owned);
      return;
    }
    finish(owned, nullptr);
  }
  static void finish(Owned* owned, const GError* error) {
    std::unique_ptr<Owned> holder(owned);
    std::shared_ptr<VdSocketWriter> writer = std::move((*holder)->writer);
    if (error != nullptr) {
      (*holder)->outcome.tryCompleteError(socketError(error));
    } else {
      (*holder)->outcome.tryComplete();
    }
    writer->writeFinished();
  }
};

}  // namespace

void VdSocketWriter::writeFinished() {
  busy_ = false;
  pump();
}

void VdSocketWriter::pump() {
  if (busy_ || queue_.empty()) return;
  busy_ = true;
  auto* pending = new std::shared_ptr<Pending>(std::move(queue_.front()));
  queue_.pop_front();
  (*pending)->writer = shared_from_this();
  if ((*pending)->bytes.empty()) {
    if (!needsFlush(stream_.get())) {
      WriteSteps::finish(pending, nullptr);
      return;
    }
    g_output_stream_flush_async(stream_.get(), G_PRIORITY_DEFAULT, nullptr, WriteSteps::afterFlush, pending);
  } else {
    g_output_stream_write_all_async(stream_.get(), (*pending)->bytes.data(), (*pending)->bytes.size(),
                                    G_PRIORITY_DEFAULT, nullptr, WriteSteps::afterWrite, pending);
  }
}

// The plugin map's field as a number, or `fallback`.
double vdNumberOf(const engine::Value& value, double fallback) {
  if (const auto* whole = value.getIf<std::int64_t>()) return static_cast<double>(*whole);
  if (const auto* real = value.getIf<double>()) return *real;
  return fallback;
}

std::optional<std::int64_t> vdIntegerPartOf(const engine::Value& value) {
  if (const auto* whole = value.getIf<std::int64_t>()) return *whole;
  if (const auto* real = value.getIf<double>(); real != nullptr && std::isfinite(*real)) {
    return static_cast<std::int64_t>(std::trunc(std::clamp(*real, -9.2e18, 9.2e18)));
  }
  return std::nullopt;
}

bool vdIsTrue(const engine::Value& value) {
  const auto* flag = value.getIf<bool>();
  return flag != nullptr && *flag;
}

bool vdFlagOr(const engine::Value& value, bool fallback) {
  const auto* flag = value.getIf<bool>();
  return flag != nullptr ? *flag : fallback;
}

Json vdListOr(const engine::Value& value) {
  return value.is<engine::ValueList>() ? vdJsonOfValue(value) : Json::array();
}

// The plugin's own text for a refused call, or its code when it gave none.
std::string vdPluginText(const PlatformError& error) { return error.message().empty() ? error.code() : error.message(); }


Json vdJsonOfValue(const engine::Value& value) {
  return std::visit(
      [](const auto& held) -> Json {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, engine::ValueList>) {
          Json list = Json::array();
          for (const auto& item : held) list.push_back(vdJsonOfValue(item));
          return list;
        } else if constexpr (std::is_same_v<T, engine::ValueMap>) {
          Json object = Json::object();
          for (const auto& [key, item] : held) {
            const auto* name = key.template getIf<std::string>();
            object[name != nullptr ? *name : toJsonText(vdJsonOfValue(key))] = vdJsonOfValue(item);
          }
          return object;
        } else if constexpr (std::is_same_v<T, std::vector<float>>) {
          Json list = Json::array();
          for (float item : held) list.push_back(static_cast<double>(item));
          return list;
        } else {
          return held;
        }
      },
      value.variant());
}

engine::Value vdValueOfJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return json.get<bool>();
    case Json::value_t::number_integer:
      return json.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      return static_cast<std::int64_t>(json.get<std::uint64_t>());
    case Json::value_t::number_float:
      return json.get<double>();
    case Json::value_t::string:
      return json.get<std::string>();
    case Json::value_t::array: {
      engine::ValueList list;
      list.reserve(json.size());
      for (const auto& item : json) list.push_back(vdValueOfJson(item));
      return list;
    }
    case Json::value_t::object: {
      engine::ValueMap map;
      map.reserve(json.size());
      for (const auto& [key, item] : json.items()) map.append(key, vdValueOfJson(item));
      return map;
    }
    default:
      return {};
  }
}

}  // namespace vessa
