/*
 * Checks the large preview a composer opens for its images: the owner keys, the layout, the choice
 * of bytes for a page, the error text and the notifier that holds the one open preview. The
 * notifier tests start from toggle and then apply swipes, changed image lists or a change of
 * owner. Owner and path together identify a preview, so equal paths in two composers stay apart.
 */
#include "state/composer/attachments/composer_image_preview.h"

#include <gtest/gtest.h>

#include "core/providers/provider_container.h"
#include "l10n/gen/app_localizations.h"
#include "state/composer/chat_composer_model.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// The empty part between the two bars is the flavor, which this agent lacks; keeping its place
// means that the other parts do not shift, as the pi key with omp shows below.
const std::string kOwner = "session:box|claude||s-1";
const std::string kOther = "new:box|p-1";

std::string imagePath(int n) { return "/p/.vessalink/pasted/img-" + std::to_string(n) + ".png"; }

std::vector<std::string> imagePaths(int count) {
  std::vector<std::string> paths;
  for (int n = 1; n <= count; ++n) paths.push_back(imagePath(n));
  return paths;
}

AttachmentBytes keptBytes(std::uint8_t value) { return std::make_shared<const std::vector<std::uint8_t>>(2, value); }

// Only image 2 has kept bytes, and the preview's own bytes stay unset, so tests can tell a page
// with bytes at hand from one without.
ComposerImagePreview previewOf(int shown, int count, std::string owner = kOwner) {
  return {.owner = std::move(owner),
          .hostId = "box",
          .path = imagePath(shown),
          .paths = imagePaths(count),
          .bytesByPath = {{imagePath(2), keptBytes(2)}}};
}

TEST(ComposerPreviewOwner, names_the_session_or_the_new_session_launcher) {
  EXPECT_EQ(composerPreviewOwnerForSession({AgentKind::claude, "box", std::nullopt, "s-1"}), kOwner);
  EXPECT_EQ(composerPreviewOwnerForSession({AgentKind::pi, "box", PiFlavor::omp, "s-2"}), "session:box|pi|omp|s-2");
  EXPECT_EQ(composerPreviewOwnerForNewSession("box", "p-1"), kOther);
}

TEST(ComposerImagePreviewLayout, is_a_gallery_from_four_images_on) {
  struct Case {
    const char* name;
    ComposerImagePreview preview;
    ComposerImagePreviewLayout layout;
  };
  // The index counts from 0, so image 3 of four sits at 2. The last case has five images, enough
  // for a gallery, yet path 9 is not among them and no page could be selected for it.
  const Case cases[] = {
      {"three images show the tapped one alone", previewOf(2, 3), {{imagePath(2)}, 0, false, 5}},
      {"four images are a gallery at the tapped one", previewOf(3, 4), {imagePaths(4), 2, true, 6}},
      {"a shown path outside the list stands alone", previewOf(9, 5), {{imagePath(9)}, 0, false, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(composerImagePreviewLayout(c.preview), c.layout) << c.name;

  auto preview = previewOf(1, 4);
  preview.bytes = keptBytes(1);
  // The shown path takes the preview's own bytes, other pages look in bytesByPath, and a page
  // found in neither gives null.
  EXPECT_EQ(composerPreviewPageBytes(preview, imagePath(1)), preview.bytes);
  EXPECT_EQ(composerPreviewPageBytes(preview, imagePath(2)), preview.bytesByPath.at(imagePath(2)));
  EXPECT_EQ(composerPreviewPageBytes(preview, imagePath(3)), nullptr) << "read from the host";
}

TEST(ComposerImageErrorText, drops_the_bad_state_prefix) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  EXPECT_EQ(composerImageErrorText(*english, "Bad state: Image file no longer exists on the host"),
            "Image file no longer exists on the host");
  EXPECT_EQ(composerImageErrorText(*english, "Permission denied"), "Permission denied");
}

class ComposerImagePreviewTest : public test::LoopTest {
 protected:
  // Returns a copy, so each call sees the state of that moment and a result held earlier does not
  // follow later changes.
  std::optional<ComposerImagePreview> shown() { return *container_.read(composerImagePreviewProvider); }

  ProviderContainer container_;
  // Declared after the container because its initializer reads from it.
  std::shared_ptr<ComposerImagePreviewNotifier> preview_ = container_.read(composerImagePreviewProvider.notifier());
};

TEST_F(ComposerImagePreviewTest, a_second_tap_closes_and_a_tap_elsewhere_moves_the_preview) {
  preview_->toggle(previewOf(1, 2));
  ASSERT_TRUE(shown());
  preview_->toggle(previewOf(2, 2));
  EXPECT_EQ(shown()->path, imagePath(2)) << "another image of the same composer";
  // Path and owner must both match for a tap to close; here only the path does, so the preview
  // moves. The next tap matches both.
  preview_->toggle(previewOf(2, 2, kOther));
  EXPECT_EQ(shown()->owner, kOther) << "the same path of another composer";
  preview_->toggle(previewOf(2, 2, kOther));
  EXPECT_FALSE(shown());
}

TEST_F(ComposerImagePreviewTest, swiping_moves_only_between_gallery_pages) {
  preview_->toggle(previewOf(1, 3));
  preview_->showPath(imagePath(2));
  EXPECT_EQ(shown()->path, imagePath(1)) << "three images make no gallery";

  preview_->clear();
  preview_->toggle(previewOf(1, 4));
  preview_->showPath(imagePath(2));
  ASSERT_TRUE(shown());
  EXPECT_EQ(shown()->path, imagePath(2));
  EXPECT_EQ(shown()->bytes, shown()->bytesByPath.at(imagePath(2))) << "the kept bytes come along";
  // The bytes have to change along with the path: image 3 has none kept, and leaving those of
  // image 2 in place would show the wrong picture.
  preview_->showPath(imagePath(3));
  EXPECT_EQ(shown()->bytes, nullptr);
  // Path 8 is not one of the four pages, so the swipe is ignored and image 3 stays.
  preview_->showPath(imagePath(8));
  EXPECT_EQ(shown()->path, imagePath(3));
}

TEST_F(ComposerImagePreviewTest, follows_the_owners_images_and_closes_when_its_image_goes) {
  preview_->toggle(previewOf(2, 5));
  preview_->retain(kOther, {});
  EXPECT_TRUE(shown()) << "another composer's images do not matter";

  const std::vector<std::string> fewer = {imagePath(1), imagePath(2), imagePath(3), imagePath(4)};
  // The list shrinks from five to four and still holds image 2, so the paths are replaced under
  // the open preview.
  preview_->retain(kOwner, fewer);
  EXPECT_EQ(shown()->paths, fewer) << "removing another image keeps the shown one";
  EXPECT_EQ(shown()->path, imagePath(2));

  preview_->retain(kOwner, {imagePath(1)});
  EXPECT_FALSE(shown()) << "the shown image was removed";
}

TEST_F(ComposerImagePreviewTest, a_content_area_of_another_owner_closes_it) {
  preview_->toggle(previewOf(1, 1));
  preview_->dismissOthers(kOwner);
  EXPECT_TRUE(shown());
  preview_->dismissOthers(kOther);
  EXPECT_FALSE(shown());
  preview_->toggle(previewOf(1, 1));
  preview_->clear();
  EXPECT_FALSE(shown());
}

}  // namespace
}  // namespace vessa
