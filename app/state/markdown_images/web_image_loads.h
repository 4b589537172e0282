#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/listenable.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "services/markdown_images/web_image_fetcher.h"
#include "state/markdown_images/markdown_image_decode.h"

namespace vessa {

enum class WebImagePhase {
  // Not fetched until the user asks: an address an agent was tricked into
  // writing could carry the user's data out in its query.
  notAsked,
  loading,
  loaded,
  failed,
};

struct WebImageLoad {
  WebImagePhase phase = WebImagePhase::notAsked;
  // Received over expected bytes, when the server said how many.
  std::optional<double> fraction;
  std::shared_ptr<const DecodedMarkdownImage> image;
};

// The web images of this run of the app, by address: which the user asked
// for, and each one's fetch, made once per address however many replies
// show it. Listeners hear of every change of any address.
class WebImageLoads : public Listenable {
 public:
  using Fetch = std::function<Task<std::string>(std::string uri, std::function<void(WebImageProgress)> onProgress)>;
  explicit WebImageLoads(Fetch fetch);
  // Over a fetcher of its own with the default limits.
  WebImageLoads();
  ~WebImageLoads() override;

  WebImageLoad stateOf(const std::string& uri) const;
  // The user asked for the image: fetches it unless it was asked for before.
  void load(const std::string& uri);

 private:
  Task<void> run(std::string uri);
  void set(const std::string& uri, WebImageLoad load);

  std::shared_ptr<WebImageFetcher> ownFetcher_;
  Fetch fetch_;
  std::map<std::string, WebImageLoad, std::less<>> loads_;
  WeakRefFactory<WebImageLoads> weak_{this};
};

extern const Provider<WebImageLoads> webImageLoadsProvider;

}  // namespace vessa
