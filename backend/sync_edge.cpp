/*
 * Lets handlers report failure by throwing: edgeRoute keeps the status of an EdgeError or ApiError
 * and puts its message under "error", while other exceptions pass through. edgeBody relies on that
 * wrapper for its 400.
 */
#include "backend/sync_edge.h"

namespace vessa::backend {

Backend::RouteHandler edgeRoute(Backend::RouteHandler handler) {
  return [handler = std::move(handler)](Backend& backend, const ApiRequest& request) {
    try {
      return handler(backend, request);
    } catch (const EdgeError& error) {
      return ApiResponse::json(error.status(), Json{{"error", error.message()}});
    } catch (const ApiError& error) {
      return ApiResponse::json(error.status(), Json{{"error", error.message()}});
    }
  };
}

Json edgeBody(const ApiRequest& request) {
  Json body = request.jsonBody();
  if (!body.is_object()) throw EdgeError(400, "The request body must be a JSON object.");
  return body;
}

}  // namespace vessa::backend
