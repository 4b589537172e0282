/*
 * Checks how text is read as a web address and where showWebBrowser sends the user with it.
 * RecordingPresenter installs itself in the container in place of a window and logs each opening,
 * so the tests see whether a link or the home sheet was shown and when the caller's closed
 * callback runs.
 */
#include "state/browser/browser_dock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <functional>
#include <memory>

#include "core/providers/provider_container.h"
#include "state/chat_links/web_link_router.h"

namespace vessa {
namespace {

TEST(WebAddress, is_read_leniently_and_refused_only_when_it_cannot_be_one) {
  // Outer spaces are trimmed and blank text counts as none, while a space or tab inside refuses
  // the whole text. A missing scheme is accepted and none is added: example.org comes back
  // unchanged.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" http://127.0.0.1:8080/x ", "http://127.0.0.1:8080/x"},
      {"example.org", "example.org"},
      {"two words", std::nullopt},
      {"tab\there", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text.value_or("(none)"));
    EXPECT_EQ(parseWebAddressLeniently(text), expected);
  }
}

// One opening; for the home sheet uri stays empty and remember false, as showHome receives
// neither.
struct Opened {
  std::string what;
  std::string uri;
  std::optional<std::string> hostId;
  bool remember = false;
  bool operator==(const Opened&) const = default;
};

// The window's presenter, recorded: the home sheet closes when the test says.
class RecordingPresenter {
 public:
  explicit RecordingPresenter(ProviderContainer& container) {
    // The callbacks capture this, so the recorder must stay in place and alive while the container
    // may call them.
    presenter_->showLink = [this](std::string uri, std::optional<std::string> hostId, bool remember) {
      opened.push_back({"link", std::move(uri), std::move(hostId), remember});
    };
    presenter_->showHome = [this](std::string hostId, std::function<void()> closed) {
      opened.push_back({"home", "", std::move(hostId), false});
      closeHome = std::move(closed);
    };
    container.read(webLinkPresenterProvider)->install(presenter_);
  }
  std::vector<Opened> opened;
  // Empty until a home sheet has been shown, so a test calls it only after that.
  std::function<void()> closeHome;

 private:
  std::shared_ptr<WebLinkPresenter> presenter_ = std::make_shared<WebLinkPresenter>();
};

TEST(ShowWebBrowser, opens_the_home_sheet_without_an_address_and_a_remembered_link_with_one) {
  ProviderContainer container;
  RecordingPresenter window(container);
  int closed = 0;
  // The inner spaces make this text no address, so it leads to the home sheet just as a missing
  // one would.
  showWebBrowser(container, "box", [&] { ++closed; }, "  not an address  ");
  EXPECT_EQ(window.opened, (std::vector<Opened>{{"home", "", "box", false}}));
  EXPECT_EQ(closed, 0) << "the sheet is still open";
  window.closeHome();
  EXPECT_EQ(closed, 1);

  // An address on the web keeps the caller's host, which only a host-local
  // address would use.
  showWebBrowser(container, "box", [&] { ++closed; }, " https://example.org/ ");
  // The log keeps the earlier opening; the new entry has the address trimmed and remember set.
  EXPECT_EQ(window.opened,
            (std::vector<Opened>{{"home", "", "box", false}, {"link", "https://example.org/", "box", true}}));
  EXPECT_EQ(closed, 2) << "a link reports at once";
}

}  // namespace
}  // namespace vessa
