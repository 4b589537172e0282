/*
 * Runs FaviconService against one loopback HTTP server that stands in for the whole web, and
 * checks both the icon bytes it returns and the exact addresses it asks. A test first tells the
 * server what each host and path answers, then has a service fetch a page while the loop runs in
 * real time, then compares the result with the recorded requests. The record grows for as long as
 * a test runs, so tests that fetch several pages note its length before a fetch. The pictures are
 * built in memory, and decoded again where width or colour matters.
 */
#include "services/browser/favicon_service.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/browser/favicon_candidates.h"
#include "support/loop_test.h"
#include "support/loopback_soup_server.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

// Straight, not premultiplied, 8-bit channels. The colour constants fill this in by position, so
// the order of the fields matters.
struct Rgba {
  std::uint8_t red, green, blue, alpha;
};

Blob pngOf(int width, int height, Rgba colour) {
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
  // The fill colour is one number, 0xRRGGBBAA: kRed (220, 30, 30, 255) becomes 0xDC1E1EFF. Red is
  // widened to unsigned first because 220 << 24 does not fit a signed 32-bit int.
  gdk_pixbuf_fill(pixbuf.get(), (static_cast<guint32>(colour.red) << 24) | (colour.green << 16) | (colour.blue << 8) |
                                    colour.alpha);
  gchar* buffer = nullptr;
  gsize size = 0;
  // The first nullptr declines an error report, the second ends the list of PNG options.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr));
  Blob bytes(buffer, buffer + size);
  // The buffer belongs to GLib's allocator, so it is copied into the Blob and then released with
  // g_free.
  g_free(buffer);
  return bytes;
}

// Appends the lowest `width` bytes of the value, lowest first: 300 in two bytes is 44, 1. Higher
// bits are dropped without notice.
void putLittleEndian(Blob& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An icon file of 32-bit pictures, each one colour, in the order given.
Blob icoOf(const std::vector<std::pair<int, Rgba>>& pictures) {
  Blob header;
  // The 6-byte file header: a reserved 0, type 1 for icons, and the number of pictures.
  putLittleEndian(header, 0, 2);
  putLittleEndian(header, 1, 2);
  putLittleEndian(header, static_cast<std::uint32_t>(pictures.size()), 2);
  std::vector<Blob> images;
  for (const auto& [side, colour] : pictures) {
    Blob image;
    // Each picture starts with a 40-byte bitmap header: its own size, the width, then the height.
    // The height is doubled because it counts the colour rows and the mask rows below them.
    for (const std::uint32_t field : {40u, static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(2 * side)}) {
      putLittleEndian(image, field, 4);
    }
    putLittleEndian(image, 1, 2);
    putLittleEndian(image, 32, 2);
    // Six zero fields fill the header up: 12 + 4 + 24 = 40 bytes, the size it claims.
    for (int i = 0; i < 6; ++i) putLittleEndian(image, 0, 4);
    // Pixels are stored blue first. Bitmap rows run bottom up, which makes no difference to a
    // picture of one colour.
    for (int pixel = 0; pixel < side * side; ++pixel) {
      image.insert(image.end(), {colour.blue, colour.green, colour.red, colour.alpha});
    }
    // The mask has one bit a pixel, with each row padded to a multiple of 4 bytes: sides 16, 24
    // and 32 all give 4, side 33 would give 8. Zero bits mask nothing out.
    const int maskRow = ((side + 31) / 32) * 4;
    image.insert(image.end(), static_cast<std::size_t>(maskRow * side), 0);
    images.push_back(std::move(image));
  }
  // Picture data begins after the header and one 16-byte directory entry for each picture: at 22
  // for one picture, at 54 for three.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const int side = pictures[i].first;
    // Width and height have one byte each in the directory, so a side must stay below 256 to be
    // stored as itself.
    header.insert(header.end(), {static_cast<std::uint8_t>(side), static_cast<std::uint8_t>(side), 0, 0});
    putLittleEndian(header, 1, 2);
    putLittleEndian(header, 32, 2);
    putLittleEndian(header, static_cast<std::uint32_t>(images[i].size()), 4);
    putLittleEndian(header, offset, 4);
    // The next picture follows directly. After a 16 px one of 40 + 1024 + 64 = 1128 bytes, an
    // offset of 54 moves on to 1182.
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  // The data must go in the same order in which the offsets were added up, or the entries would
  // point at the wrong pictures.
  for (const auto& image : images) header.insert(header.end(), image.begin(), image.end());
  return header;
}

Blob bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Width and the colour of the top left pixel, as the views would decode it.
struct Picture {
  int width = 0;
  Rgba topLeft{};
};
// Gives nullopt when the loader refuses the bytes, either while they are written or at the close,
// where a picture cut short shows up. The close also has to come before the pixbuf is read.
std::optional<Picture> decoded(const Blob& bytes) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    return std::nullopt;
  }
  // Borrowed from the loader, so it is neither released here nor used after the loader is gone.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  const guchar* pixel = gdk_pixbuf_read_pixels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // Without alpha a pixel has three bytes and pixel[3] would belong to its neighbour, so such a
  // picture counts as opaque.
  return Picture{gdk_pixbuf_get_width(pixbuf), Rgba{pixel[0], pixel[1], pixel[2], alpha ? pixel[3] : std::uint8_t{255}}};
}

// Red and blue differ clearly in the blue channel, 30 against 220, which is how a test tells which
// of two pictures was kept.
constexpr Rgba kRed{220, 30, 30, 255};
constexpr Rgba kBlue{30, 30, 220, 255};
// White and fully clear are the two kinds of blank picture that must not count as an icon.
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kClear{0, 0, 0, 0};

// What one address answers; an address not listed answers 404.
struct Answer {
  // Success by default, so an answer that names only a body is a plain 200.
  int status = 200;
  Blob body;
  // Sent as the Location header unless empty. Redirects need it together with a 3xx status.
  std::string location;
  // Never answered: the request waits until the server goes.
  bool held = false;
};

// Every site of a test, served from one loopback server that the service
// reaches as its proxy: the service asks for "http://site.test/..." and
// nothing leaves the machine. Requests are recorded as host and path.
class FaviconSites {
 public:
  // The server keeps `this` for its callback, so the object has to stay where it is, hence no
  // copying below.
  FaviconSites() {
    const auto listening = test::listenOnLoopback(&FaviconSites::onRequest, this, "favicon sites");
    soup_ = listening.soup;
    port_ = listening.port;
  }
  ~FaviconSites() {
    // Gives back the references taken when these requests were paused, before the server itself is
    // closed.
    for (auto* message : held_) g_object_unref(message);
    test::closeLoopbackServer(soup_);
  }
  FaviconSites(const FaviconSites&) = delete;
  FaviconSites& operator=(const FaviconSites&) = delete;

  // The key is host and path without scheme or port, such as "five.test/c.png". Serving a key
  // again replaces its answer.
  void serve(const std::string& hostAndPath, Answer answer) { answers_[hostAndPath] = std::move(answer); }
  void servePage(const std::string& hostAndPath, const std::string& html) { serve(hostAndPath, {.body = bytesOf(html)}); }
  // A reference to the live record: a caller that holds on to it also sees the requests made
  // later.
  const std::vector<std::string>& requests() const { return requests_; }

  // A service whose every request goes to this server.
  std::unique_ptr<FaviconService> service(Duration timeLimit = std::chrono::seconds(6)) {
    auto session = newFaviconHttpSession();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port_);
    GObjectPtr<GProxyResolver> resolver(g_simple_proxy_resolver_new(proxy.c_str(), nullptr));
    g_object_set(session.get(), "proxy-resolver", resolver.get(), nullptr);
    return std::make_unique<FaviconService>(std::move(session), timeLimit);
  }

 private:
  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<FaviconSites*>(data);
    GUri* uri = soup_server_message_get_uri(message);
    // A request to a proxy carries the full address, so the host here is the site asked for and
    // not the loopback server.
    const std::string key = std::string(g_uri_get_host(uri)) + path;
    // Recorded before the lookup, so that requests ending in 404 or never answered count too.
    self->requests_.push_back(key);
    const auto found = self->answers_.find(key);
    if (found == self->answers_.end()) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    const Answer& answer = found->second;
    if (answer.held) {
      soup_server_message_pause(message);
      // The extra reference keeps the paused message valid until the destructor releases it.
      self->held_.push_back(static_cast<SoupServerMessage*>(g_object_ref(message)));
      return;
    }
    soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
    if (!answer.location.empty()) {
      soup_message_headers_replace(soup_server_message_get_response_headers(message), "Location",
                                   answer.location.c_str());
    }
    // The body is copied, so libsoup does not depend on the stored answer while it sends.
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY,
                                     reinterpret_cast<const char*>(answer.body.data()), answer.body.size());
  }

  SoupServer* soup_ = nullptr;
  int port_ = 0;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
  // Holds one reference for each paused message.
  std::vector<SoupServerMessage*> held_;
};

class FaviconServiceTest : public test::LoopTest {
 protected:
  // Starts the fetch and runs the loop until it completes. An error and a timeout both come back
  // as nullopt, just like "no icon", but a timeout also fails the test.
  std::optional<Blob> fetched(FaviconService& service, const std::string& page) {
    auto future = service.fetch(page).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); })) << page;
    if (!future.isCompleted() || future.hasError()) return std::nullopt;
    return future.value();
  }
  // Runs the normalizing step by itself, without a service or the server.
  std::optional<Blob> normalized(Blob bytes) {
    auto future = normalizeIconBytes(std::move(bytes)).start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }));
    return future.isCompleted() ? future.value() : std::nullopt;
  }

  // Declared in the fixture, so it outlives the services, which are locals of the test bodies, and
  // each test starts with an empty record.
  FaviconSites sites;
};

// The expected order is the page, up to three links from best to worst, then the two fallback
// addresses. A 16 px picture is never wide enough to end the search, so the whole list gets asked.
TEST_F(FaviconServiceTest, tries_the_three_best_links_then_the_fallbacks_each_address_once) {
  struct Case {
    const char* what;
    std::string html;
    std::vector<std::string> requests;
  };
  // Written out of rank order on purpose: c, b and d are the best three, while the 16 px a.png and
  // the mask icon e.svg are left out.
  const std::string links = R"(<link rel="icon" sizes="16x16" href="/a.png">
      <link rel="icon" sizes="64x64" href="/b.png"><link rel="apple-touch-icon" href="/c.png">
      <link rel="icon" sizes="24x24" href="/d.png"><link rel="mask-icon" href="/e.svg">)";
  // In the second case the link spells the fallback address with capitals and an explicit port 80.
  // It must be seen as the same address and asked only once, in the link's place.
  const std::vector<Case> cases = {
      {"five icon links",
       links,
       {"five.test/", "five.test/c.png", "five.test/b.png", "five.test/d.png", "five.test/apple-touch-icon.png",
        "five.test/favicon.ico"}},
      {"a link to the default icon among the best",
       R"(<link rel="icon" href="HTTP://ONCE.test:80/favicon.ico"><link rel="mask-icon" href="/m.svg">)",
       {"once.test/", "once.test/favicon.ico", "once.test/m.svg", "once.test/apple-touch-icon.png"}},
      {"no page at all", "", {"bare.test/", "bare.test/apple-touch-icon.png", "bare.test/favicon.ico"}},
  };
  const Blob small = pngOf(16, 16, kRed);
  // bare.test is left out, so its page and both fallbacks answer 404: the fallbacks are still
  // tried, but there is no icon.
  for (const char* host : {"five.test", "once.test"}) {
    for (const char* path : {"/a.png", "/b.png", "/c.png", "/d.png", "/e.svg", "/m.svg", "/favicon.ico",
                             "/apple-touch-icon.png"}) {
      sites.serve(std::string(host) + path, {.body = small});
    }
  }
  sites.servePage("five.test/", links);
  sites.servePage("once.test/", cases[1].html);
  auto service = sites.service();
  for (const auto& c : cases) {
    // Drops the final slash of the first request: "five.test/" gives "five.test".
    const std::string host = c.requests.front().substr(0, c.requests.front().size() - 1);
    const std::size_t before = sites.requests().size();
    const auto icon = fetched(*service, "http://" + host + "/");
    const std::vector<std::string> made(sites.requests().begin() + static_cast<std::ptrdiff_t>(before),
                                        sites.requests().end());
    EXPECT_EQ(made, c.requests) << c.what;
    EXPECT_EQ(icon.has_value(), host != "bare.test") << c.what;
  }
}

TEST_F(FaviconServiceTest, keeps_the_widest_picture_and_stops_once_one_is_wide_enough) {
  struct Case {
    const char* what;
    std::vector<Blob> icons;  // served as /1, /2, ... in link order, best first
    // Empty when no icon is expected, and so is `blue`.
    std::optional<int> width;
    std::optional<std::uint8_t> blue;
    // Leaves out the page itself. A search that runs to its end asks every link and both
    // fallbacks: 2 + 2 = 4 for two links, 3 for one.
    std::size_t iconRequests;
  };
  // The icon file has its widest picture in the middle, so taking simply the first or the last
  // entry would fail.
  const std::vector<Case> cases = {
      {"a 16 px PNG, then a 32 px icon file: its largest picture, as PNG",
       {pngOf(16, 16, kRed), icoOf({{16, kRed}, {32, kBlue}, {24, kRed}})}, 32, kBlue.blue, 4},
      {"two pictures of one width: the first", {pngOf(32, 32, kBlue), pngOf(32, 32, kRed)}, 32, kBlue.blue, 4},
      {"a wide picture ends the search", {pngOf(128, 128, kBlue), pngOf(16, 16, kRed)}, 128, kBlue.blue, 1},
      {"white and clear pictures are no icons", {pngOf(64, 64, kWhite), pngOf(64, 64, kClear)}, std::nullopt,
       std::nullopt, 4},
      {"a blank icon file is no icon either", {icoOf({{32, kWhite}})}, std::nullopt, std::nullopt, 3},
  };
  auto service = sites.service();
  int site = 0;
  for (const auto& c : cases) {
    // A host of its own for each case keeps the answers of one case away from the next, as all
    // share one server and one service.
    const std::string host = "widths" + std::to_string(++site) + ".test";
    std::string html;
    for (std::size_t i = 0; i < c.icons.size(); ++i) {
      const std::string path = "/" + std::to_string(i + 1);
      // The declared sizes fall from 100x1 to 99x1 and so on, so the links rank in the order of
      // `icons`. They say nothing of the real widths.
      html += "<link rel=icon sizes=" + std::to_string(100 - i) + "x1 href=" + path + ">";
      sites.serve(host + path, {.body = c.icons[i]});
    }
    sites.servePage(host + "/", html);
    const std::size_t before = sites.requests().size();
    const auto icon = fetched(*service, "http://" + host + "/");
    // One is taken off for the page request.
    EXPECT_EQ(sites.requests().size() - before - 1, c.iconRequests) << c.what;
    ASSERT_EQ(icon.has_value(), c.width.has_value()) << c.what;
    if (!icon) continue;
    // Holds for the icon file too: what comes back is its picture converted to PNG.
    EXPECT_EQ(sniffImageKind(*icon), "png") << c.what;
    const auto picture = decoded(*icon);
    ASSERT_TRUE(picture) << c.what;
    EXPECT_EQ(picture->width, c.width) << c.what;
    EXPECT_EQ(picture->topLeft.blue, c.blue) << c.what;
  }
}

TEST_F(FaviconServiceTest, failed_answers_are_skipped_and_long_ones_cut) {
  const Blob fallback = pngOf(16, 16, kBlue);
  // Three ways to fail: missing.png is not served and gets a 404, empty.png is a 200 without
  // bytes, and slow.png is never answered.
  sites.servePage("fails.test/", R"(<link rel="icon" sizes="30x30" href="/missing.png">
      <link rel="icon" sizes="20x20" href="/empty.png"><link rel="icon" sizes="10x10" href="/slow.png">)");
  sites.serve("fails.test/empty.png", {.body = {}});
  sites.serve("fails.test/slow.png", {.held = true});
  sites.serve("fails.test/apple-touch-icon.png", {.body = fallback});
  // The link inside the first 256 KiB is read; the one after it is not.
  const std::string padding(200 * 1024, ' ');
  // The first link starts a little past 200 KiB, the second past 300 KiB. The second is an
  // apple-touch-icon, which would be asked for if the page were read that far.
  sites.servePage("long.test/", "<html>" + padding + R"(<link rel="icon" sizes="1x1" href="/inside.png">)" +
                                    std::string(100 * 1024, ' ') +
                                    R"(<link rel="apple-touch-icon" href="/outside.png">)");
  sites.serve("long.test/inside.png", {.body = fallback});
  sites.serve("long.test/outside.png", {.body = fallback});
  // A valid SVG start padded to 600 KiB. It must come back cut to the byte limit, not be dropped
  // for its length.
  Blob hugeSvg = bytesOf("<svg xmlns='http://www.w3.org/2000/svg'>");
  hugeSvg.resize(600 * 1024, ' ');
  sites.serve("huge.test/favicon.ico", {.body = hugeSvg});
  // The error page carries a link, so a request for never.png would show that its body was read.
  sites.serve("huge.test/", {.status = 500, .body = bytesOf("<link rel=icon href=/never.png>")});

  // A short limit stands in for the six seconds a server may take.
  auto service = sites.service(std::chrono::milliseconds(300));
  EXPECT_EQ(fetched(*service, "http://fails.test/"), fallback);
  // Looks only for presence: a failure at one address must not keep the later ones from being
  // asked.
  for (const char* path : {"/missing.png", "/empty.png", "/slow.png", "/apple-touch-icon.png", "/favicon.ico"}) {
    EXPECT_NE(std::find(sites.requests().begin(), sites.requests().end(), std::string("fails.test") + path),
              sites.requests().end())
        << path;
  }
  EXPECT_EQ(fetched(*service, "http://long.test/"), fallback);
  const auto& made = sites.requests();
  EXPECT_NE(std::find(made.begin(), made.end(), "long.test/inside.png"), made.end());
  EXPECT_EQ(std::find(made.begin(), made.end(), "long.test/outside.png"), made.end());

  const auto svg = fetched(*service, "http://huge.test/");
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->size(), FaviconService::kIconByteLimit);
  EXPECT_EQ(std::find(made.begin(), made.end(), "huge.test/never.png"), made.end()) << "a 500 page is not read";
}

TEST_F(FaviconServiceTest, asks_only_web_servers_beyond_this_machine) {
  const Blob icon = pngOf(200, 200, kBlue);
  // The two links to this machine would rank among the best three. If the service asked for them,
  // the proxy would record it.
  sites.servePage("links.test/", R"(<link rel="apple-touch-icon" href="http://127.0.0.1/a.png">
      <link rel="icon" sizes="64x64" href="http://localhost:3000/b.png">
      <link rel="icon" sizes="32x32" href="/moved.png">)");
  // Three redirects: to a link-local address, to another scheme, and to another web server. Only
  // the last may lead to a further request.
  sites.serve("links.test/moved.png", {.status = 302, .location = "http://169.254.1.1/c.png"});
  sites.serve("links.test/apple-touch-icon.png", {.status = 301, .location = "ftp://links.test/d.png"});
  sites.serve("links.test/favicon.ico", {.status = 307, .location = "http://cdn.test/real.ico"});
  sites.serve("cdn.test/real.ico", {.body = icon});
  auto service = sites.service();
  EXPECT_EQ(fetched(*service, "http://links.test/"), icon) << "a redirect to another web server is followed";
  // The full list also proves what was not asked: neither local link and neither refused redirect
  // target appears.
  EXPECT_EQ(sites.requests(), (std::vector<std::string>{"links.test/", "links.test/moved.png",
                                                        "links.test/apple-touch-icon.png", "links.test/favicon.ico",
                                                        "cdn.test/real.ico"}));

  const std::size_t before = sites.requests().size();
  // Other schemes, loopback by name and by number, the unspecified address, and text that is no
  // address: each must give no icon without a single request.
  for (const char* page : {"ftp://links.test/", "http://localhost:8080/", "http://127.0.0.1/", "https://[::1]/",
                           "http://0.0.0.0/", "file:///etc/passwd", "not an address"}) {
    EXPECT_EQ(fetched(*service, page), std::nullopt) << page;
  }
  EXPECT_EQ(sites.requests().size(), before);
}

TEST_F(FaviconServiceTest, reads_the_first_attribute_ending_in_href) {
  // At 200 px a picture is wide enough to end the search, so the list below holds just the page
  // and one icon.
  const Blob x = pngOf(200, 200, kBlue);
  sites.servePage("attr.test/", R"(<link rel="icon" data-href="/x.png" href="/y.png">)");
  sites.serve("attr.test/x.png", {.body = x});
  sites.serve("attr.test/y.png", {.body = pngOf(200, 200, kRed)});
  auto service = sites.service();
  EXPECT_EQ(fetched(*service, "http://attr.test/"), x);
  EXPECT_EQ(sites.requests(), (std::vector<std::string>{"attr.test/", "attr.test/x.png"}));
}

TEST_F(FaviconServiceTest, normalizing_keeps_what_the_views_can_paint) {
  // A PNG signature followed by plain text: the kind is recognised, but decoding fails.
  const Blob undecodable = bytesOf("\x89PNG\r\n\x1a\n not really a picture");
  const Blob svg = bytesOf("<svg xmlns='http://www.w3.org/2000/svg'/>");
  const Blob jpegHead = {255, 216, 255, 224, 0, 16, 'J', 'F', 'I', 'F'};
  const Blob red = pngOf(8, 8, kRed);
  struct Case {
    const char* what;
    Blob bytes;
    std::optional<Blob> expected;
  };
  // PNG and JPEG bytes are handed on even when they do not decode here. An icon file has to be
  // decoded to become a PNG, so one that breaks off inside its directory gives nothing.
  const std::vector<Case> cases = {
      {"a PNG that does not decode is handed on", undecodable, undecodable},
      {"a JPEG that does not decode is handed on", jpegHead, jpegHead},
      {"SVG as it came", svg, svg},
      {"a picture as it came", red, red},
      {"a blank picture", pngOf(8, 8, kWhite), std::nullopt},
      {"an icon file that does not decode", Blob{0, 0, 1, 0, 1, 0, 16, 16}, std::nullopt},
      {"an unknown kind", bytesOf("GIF7 or so"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalized(c.bytes), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vessa
