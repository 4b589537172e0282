#include "state/markdown_images/markdown_image_box.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/text/base64.h"
#include "state/markdown_images/markdown_image_builder.h"
#include "support/golden_image.h"
#include "support/image_server_stand_in.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// Solid red, so a painted picture can be recognised from a single pixel.
std::string pngOf(int width, int height) { return test::solidPng(width, height, 1, 0, 0); }

std::string pngUri(int width, int height) { return "data:image/png;base64," + base64Encode(pngOf(width, height)); }

// The colour of one pixel of what the box paints at the origin.
std::uint32_t paintedPixel(const MarkdownInlineBox& box, double available, int x, int y) {
  // Measured first, because the frame handed to paint is the measured size. The surface is rounded
  // up to whole pixels, and x and y must lie inside it.
  const MarkdownBoxSize size = box.measure(available);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(size.width)),
                                                        static_cast<int>(std::ceil(size.height)));
  cairo_t* cr = cairo_create(surface);
  box.paint(cr, KitRect{0, 0, size.width, size.height});
  cairo_destroy(cr);
  // Cairo may hold back drawing; the flush is required before the pixels are read directly.
  cairo_surface_flush(surface);
  // Rows are stepped by the stride, which can be larger than four bytes times the width. A pixel
  // is one native 32-bit value with alpha in the top byte.
  const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
  cairo_surface_destroy(surface);
  return pixel;
}

class MarkdownImageBoxTest : public test::LoopTest {
 protected:
  // Runs the builder for one image and waits for a data image to decode.
  std::shared_ptr<MarkdownInlineBox> built(MarkdownImageBuilder& builder, MarkdownImageReference image) {
    // A box that is not a data image is returned at once, and so is the null the builder gives for
    // an image shown as a line, since the cast of null is null.
    auto box = builder.box(image);
    if (auto* data = dynamic_cast<MarkdownDataImageBox*>(box.get())) {
      EXPECT_TRUE(runUntil([&] { return !data->decoding(); }));
    }
    return box;
  }
  // The paragraph size of 14 is the base for the caption heights expected below. Ratio menus are
  // recorded by image index and not opened.
  MarkdownImageBuilderContext context() {
    MarkdownImageBuilderContext context;
    context.paragraphStyle.size = 14;
    context.paragraphStyle.color = 0xFF202020;
    context.imageCount = 8;
    context.openRatioMenu = [this](int index, const MarkdownBoxTap&) { ratioMenusFor.push_back(index); };
    return context;
  }
  std::vector<int> ratioMenusFor;
};

TEST_F(MarkdownImageBoxTest, data_images_take_their_ratio_or_their_own_size_within_the_limits) {
  struct Case {
    const char* name;
    std::string uri;
    std::optional<std::string> alt;
    double available;
    MarkdownBoxSize size;
  };
  // A numeric alt text is a share of the available width, held between 0.05 and 1: 0.01 becomes
  // 0.05, so 400 gives 20, and the 2:1 picture is 10 high. In the small-picture case the frame is
  // 200 wide but the height stays 50, as the picture is not enlarged. Without a ratio, 100 by 1000
  // is scaled by 0.42 to 42 by 420, and the 20 by 10 SVG at 180 high is 360 wide.
  const std::vector<Case> cases = {
      {"alt 0.5 is half the width", pngUri(800, 400), "0.5", 400, {200, 100}},
      {"a ratio past 1 is the whole width", pngUri(800, 400), "3", 400, {400, 200}},
      {"a ratio below 0.05 is clamped", pngUri(800, 400), "0.01", 400, {20, 10}},
      {"a small picture keeps its size in a wider frame", pngUri(100, 50), "0.5", 400, {200, 50}},
      {"own size when it fits", pngUri(100, 50), "a chart", 400, {100, 50}},
      {"scaled down to the line", pngUri(800, 100), std::nullopt, 400, {400, 50}},
      {"never taller than 420", pngUri(100, 1000), std::nullopt, 400, {42, 420}},
      {"a ratio without a finite width is ignored", pngUri(100, 50), "0.5", kUnbounded, {100, 50}},
      {"SVG is drawn 180 high", "data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='20' "
                                "height='10'><rect width='20' height='10'/></svg>",
       std::nullopt, 1000, {360, 180}},
      {"bad base64 is nothing", "data:image/png;base64,%%%", "0.5", 400, {0, 0}},
      {"no content is nothing", "data:image/png;base64,", std::nullopt, 400, {0, 0}},
      {"bytes that are no image draw nothing", "data:image/png;base64,aGVsbG8=", std::nullopt, 400, {0, 0}},
  };
  for (const auto& c : cases) {
    MarkdownImageBuilder builder(context());
    auto box = built(builder, MarkdownImageReference{c.uri, std::nullopt, c.alt});
    // Broken or empty data still gives a box, one of size zero, so measuring it has to work.
    ASSERT_NE(box, nullptr) << c.name;
    const MarkdownBoxSize size = box->measure(c.available);
    EXPECT_NEAR(size.width, c.size.width, 0.01) << c.name;
    EXPECT_NEAR(size.height, c.size.height, 0.01) << c.name;
  }
}

TEST_F(MarkdownImageBoxTest, a_title_is_a_caption_under_the_picture_and_alt_text_is_its_label) {
  MarkdownImageBuilder builder(context());
  auto plain = built(builder, {pngUri(800, 400), std::nullopt, "0.5"});
  auto captioned = built(builder, {pngUri(800, 400), "Diagram 1", "0.5"});
  auto described = built(builder, {pngUri(100, 50), std::nullopt, "  Build graph "});
  // Both boxes hold the same picture at the same ratio, so the difference is the caption alone.
  const double captionHeight = captioned->measure(400).height - plain->measure(400).height;
  // The caption's font size is 14 * 0.86 = 12.04. With the 4 added, the bounds come to about 14.8
  // and 28.1, wide enough for different fonts but too tight for two lines.
  EXPECT_GT(captionHeight, 4 + 14 * 0.86 * 0.9);
  EXPECT_LT(captionHeight, 4 + 14 * 0.86 * 2) << "one line of caption at 0.86 of the paragraph";
  EXPECT_EQ(plain->accessibleLabel(), std::nullopt) << "a ratio is no label";
  // The spaces around the alt text are trimmed from the label.
  EXPECT_EQ(described->accessibleLabel(), "Build graph");
  // The point (100, 50) is the middle of the 200 by 100 frame.
  EXPECT_EQ(paintedPixel(*plain, 400, 100, 50), 0xFFFF0000u) << "the picture is painted, scaled to its frame";
}

TEST_F(MarkdownImageBoxTest, a_tap_opens_the_ratio_menu_with_the_image_index_counted_from_the_base) {
  auto withBase = context();
  withBase.imageBase = 3;
  withBase.imageCount = 2;
  MarkdownImageBuilder second(withBase);
  std::vector<std::shared_ptr<MarkdownInlineBox>> boxes;
  // Numbers are given out as boxes are built. With a base of 3 and a count of 2 the four boxes get
  // 3, 4, 3 and 4. They are tapped below without waiting for the pictures to decode.
  for (int i = 0; i < 4; ++i) boxes.push_back(second.box({pngUri(4, 4), std::nullopt, std::nullopt}));
  for (auto& box : boxes) {
    EXPECT_TRUE(box->clickable());
    EXPECT_TRUE(box->tap(MarkdownBoxTap{}));
  }
  EXPECT_EQ(ratioMenusFor, (std::vector<int>{3, 4, 3, 4})) << "a new build of the body numbers from its base again";

  auto noPicker = context();
  // With no menu to open, the box must not claim the tap, so it reports false.
  noPicker.openRatioMenu = nullptr;
  MarkdownImageBuilder plain(noPicker);
  auto box = plain.box({pngUri(4, 4), std::nullopt, std::nullopt});
  EXPECT_FALSE(box->clickable());
  EXPECT_FALSE(box->tap(MarkdownBoxTap{}));
}

TEST(WrapCounter, numbers_in_building_order_and_starts_again_past_the_count) {
  struct Case {
    int count;
    std::vector<int> answers;
  };
  // A count of 3 gives 0, 1, 2 and then 0 again. Zero and negative counts answer 0, so the counter
  // needs no check by its caller.
  const std::vector<Case> cases = {{3, {0, 1, 2, 0, 1}}, {1, {0, 0, 0}}, {0, {0, 0}}, {-2, {0}}};
  for (const auto& c : cases) {
    WrapCounter counter;
    std::vector<int> answers;
    for (std::size_t i = 0; i < c.answers.size(); ++i) answers.push_back(counter.next(c.count));
    EXPECT_EQ(answers, c.answers) << c.count;
  }
}

TEST_F(MarkdownImageBoxTest, other_addresses_are_an_image_line_linked_only_with_a_path_opener) {
  struct Case {
    MarkdownImageReference image;
    bool pathOpener;
    std::optional<MarkdownImageLine> line;
  };
  // The text is the alt text, or the title when the alt is blank, or else the address itself;
  // surrounding spaces are dropped. The last two addresses get no line because web and data images
  // have boxes, even when the data is empty.
  const std::vector<Case> cases = {
      {{"docs/plan.png", std::nullopt, "the plan"}, true, MarkdownImageLine{"Image: the plan", true}},
      {{"docs/plan.png", std::nullopt, "the plan"}, false, MarkdownImageLine{"Image: the plan", false}},
      {{"ftp://x/y.png", " Title ", "  "}, false, MarkdownImageLine{"Image: Title", false}},
      {{"y.png", std::nullopt, std::nullopt}, false, MarkdownImageLine{"Image: y.png", false}},
      {{"https://x.example/y.png", std::nullopt, std::nullopt}, true, std::nullopt},
      {{"data:image/png;base64,", std::nullopt, std::nullopt}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto ctx = context();
    ctx.hasPathOpener = [&] { return c.pathOpener; };
    MarkdownImageBuilder builder(ctx);
    const auto line = builder.line(c.image);
    // Has to stop the test on a mismatch, since the lines below read both optionals.
    ASSERT_EQ(line.has_value(), c.line.has_value()) << c.image.uri;
    if (!line) continue;
    EXPECT_EQ(line->text, c.line->text) << c.image.uri;
    EXPECT_EQ(line->linked, c.line->linked) << c.image.uri;
    EXPECT_EQ(builder.box(c.image), nullptr) << "a line, not a box";
  }
}

class MarkdownWebImageBoxTest : public MarkdownImageBoxTest {
 protected:
  // Each call uses a fresh builder but the fixture's one store of loads, so a later box for the
  // same address finds what an earlier one fetched. The opener comes in two steps: the context
  // returns a function, and calling that records the address. Without an opener the context's
  // callback stays unset.
  std::shared_ptr<MarkdownWebImageBox> webBox(const std::string& path, bool withOpener, std::string alt = "pic") {
    auto ctx = context();
    ctx.webImages = loads;
    ctx.webTexts = {"Tap to load image", "Loading image…", "Couldn't load — open"};
    if (withOpener) {
      ctx.webOpener = [this] { return std::function<void(const std::string&)>([this](const std::string& uri) {
                                 opened.push_back(uri);
                               }); };
    }
    MarkdownImageBuilder builder(ctx);
    auto box = std::dynamic_pointer_cast<MarkdownWebImageBox>(builder.box({server.url(path), std::nullopt, alt}));
    EXPECT_NE(box, nullptr);
    return box;
  }
  bool settled(const MarkdownWebImageBox& box) {
    // The answer comes from a server and not from the virtual clock, so the loop is run in real
    // time until the load has ended either way.
    return test::runUntilRealTime(loop(), clock(), [&] {
      const auto phase = box.state().phase;
      return phase == WebImagePhase::loaded || phase == WebImagePhase::failed;
    });
  }
  test::ImageServerStandIn server;
  std::shared_ptr<WebImageLoads> loads = std::make_shared<WebImageLoads>();
  std::vector<std::string> opened;
};

TEST_F(MarkdownWebImageBoxTest, nothing_is_fetched_until_a_tap_on_the_card_naming_the_host) {
  auto box = webBox("/image.png", true);
  EXPECT_EQ(box->shownTexts(), (std::vector<std::string>{"127.0.0.1", "Tap to load image"}));
  // Gives a load that was started too early the chance to reach the server before the requests are
  // checked.
  runUntilIdle();
  EXPECT_TRUE(server.requests().empty());
  int told = 0;
  auto listening = box->addListener([&] { ++told; });
  ASSERT_TRUE(box->clickable());
  EXPECT_TRUE(box->tap(MarkdownBoxTap{}));
  EXPECT_EQ(box->shownTexts(), (std::vector<std::string>{"Loading image…"}));
  ASSERT_TRUE(settled(*box));
  EXPECT_EQ(box->state().phase, WebImagePhase::loaded);
  EXPECT_GE(told, 2) << "loading and loaded each lay the body out again";
  // The alt text "pic" is not a ratio, so the picture keeps its own width of 4 in the 400
  // available.
  EXPECT_NEAR(box->measure(400).width, 4, 0.01);

  // This box is never tapped; its loaded state comes from the shared store, and the request count
  // stays at 1.
  auto again = webBox("/image.png", true);
  EXPECT_EQ(again->state().phase, WebImagePhase::loaded) << "remembered per address for the session";
  EXPECT_EQ(server.requestsTo("/image.png"), 1);
}

TEST_F(MarkdownWebImageBoxTest, every_served_address_ends_loaded_or_as_the_failure_card) {
  struct Case {
    const char* path;
    WebImagePhase phase;
  };
  const std::vector<Case> cases = {
      {"/image.png", WebImagePhase::loaded}, {"/drawing.svg", WebImagePhase::loaded},
      {"/missing", WebImagePhase::failed},   {"/loop", WebImagePhase::failed},
      {"/huge", WebImagePhase::failed},
  };
  for (const auto& c : cases) {
    auto box = webBox(c.path, true);
    box->tap(MarkdownBoxTap{});
    ASSERT_TRUE(settled(*box)) << c.path;
    EXPECT_EQ(box->state().phase, c.phase) << c.path;
    EXPECT_EQ(box->shownIcon(), c.phase == WebImagePhase::failed ? std::optional(KitIcon::brokenImage) : std::nullopt)
        << c.path;
    if (c.phase == WebImagePhase::failed) {
      EXPECT_EQ(box->shownTexts(), (std::vector<std::string>{"pic", "Couldn't load — open"})) << c.path;
      // The first tap asked for the image; on the failure card a tap passes the address to the
      // opener instead.
      EXPECT_TRUE(box->tap(MarkdownBoxTap{}));
      EXPECT_EQ(opened.back(), server.url(c.path)) << "the card opens the address";
    }
  }
  // Checked after the loop, when the SVG has been loaded and had its chance to fetch what it
  // refers to.
  EXPECT_EQ(server.requestsTo("/leak.png"), 0) << "an SVG's references are never fetched";
}

// Pixels of the box painted `width` wide in about the colour given, in its
// first two fifths (where the label is) and the rest.
std::pair<int, int> pixelsNear(const MarkdownInlineBox& box, double width, Argb color) {
  // Painted as in paintedPixel, but the whole surface is searched. For a box 280 wide the two
  // halves of the result divide at x = 112.
  const MarkdownBoxSize size = box.measure(width);
  const int w = static_cast<int>(std::ceil(size.width));
  const int h = static_cast<int>(std::ceil(size.height));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  box.paint(cr, KitRect{0, 0, size.width, size.height});
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::pair<int, int> found{0, 0};
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                             y * cairo_image_surface_get_stride(surface));
    for (int x = 0; x < w; ++x) {
      const std::uint32_t pixel = row[x];
      // A channel matches within 40 either way, which leaves room for the blended edges of
      // letters.
      auto near = [&](int shift) { return std::abs(static_cast<int>((pixel >> shift) & 0xFF) -
                                                   static_cast<int>((color >> shift) & 0xFF)) < 40; };
      // Mostly transparent pixels are passed over, since cairo stores colours multiplied by alpha
      // and theirs would be too dark to compare.
      if ((pixel >> 24) < 200 || !near(16) || !near(8) || !near(0)) continue;
      (x < w * 2 / 5 ? found.first : found.second)++;
    }
  }
  cairo_surface_destroy(surface);
  return found;
}

TEST_F(MarkdownWebImageBoxTest, the_failure_row_ends_in_the_open_action_in_the_link_colour_only_with_an_opener) {
  // The same context function feeds webBox, so this is the colour the cards were built with.
  const Argb link = context().linkColor;
  auto opens = webBox("/missing", true, "a label long enough to take two lines beside the action");
  auto plainCard = webBox("/missing", false);
  EXPECT_EQ(opens->shownIcon(), KitIcon::cloudOff) << "not asked yet";
  // Both cards point at the same address and must have failed before they are painted, as the
  // action belongs to the failure card.
  for (auto* box : {opens.get(), plainCard.get()}) {
    box->tap(MarkdownBoxTap{});
    ASSERT_TRUE(settled(*box));
  }
  // The card is 280 wide although 400 is available.
  EXPECT_NEAR(opens->measure(400).width, 280, 0.01);
  EXPECT_NEAR(opens->measure(400).height, 56, 0.01) << "one row, the label on two lines beside the action";
  const auto withAction = pixelsNear(*opens, 400, link);
  EXPECT_GT(withAction.second, 20) << "the action at the row's end";
  EXPECT_EQ(withAction.first, 0) << "the label is dimmed, not a link";
  EXPECT_EQ(pixelsNear(*plainCard, 400, link), (std::pair<int, int>{0, 0})) << "no opener, no action";
}

TEST_F(MarkdownWebImageBoxTest, the_failure_card_without_an_opener_offers_nothing) {
  auto box = webBox("/missing", false);
  box->tap(MarkdownBoxTap{});
  ASSERT_TRUE(settled(*box));
  EXPECT_EQ(box->shownTexts(), (std::vector<std::string>{"pic"}));
  // The tap is still taken, because the context has a ratio menu to open. One entry in the record
  // also shows that the first tap, which started the load, did not open the menu.
  EXPECT_TRUE(box->tap(MarkdownBoxTap{}));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(ratioMenusFor.size(), 1u) << "a tap falls through to the frame's ratio menu";
}

}  // namespace
}  // namespace vessa
