#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/togglebutton.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "state/settings_pane/appearance_detail_model.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class CenteredList;

// A label coloured with a role of the scheme, coloured again while the
// painted theme moves to a new one.
struct TintedLabel {
  Gtk::Label* label;
  KitTextStyle style;
  Argb ColorScheme::*role;
};
using LabelTints = std::vector<TintedLabel>;
void applyTints(const LabelTints& tints, const ColorScheme& scheme);

// A 22 by 22 circle of the colour, ringed in primary when selected.
class ColorSwatch : public Gtk::DrawingArea {
 public:
  ColorSwatch(Argb color, bool selected, std::function<AppTheme()> theme);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Argb color_;
  bool selected_;
  std::function<AppTheme()> theme_;
};

// One tap target of the section, padded 20 across and 10 down, with a
// rounded ink under the pointer. Read out as a radio button (options) or a
// button, checked while selected.
class AppearanceRowButton : public Gtk::ToggleButton {
 public:
  AppearanceRowButton(const AppearanceRow& row, std::function<AppTheme()> theme, std::function<void()> onTap);

  const AppearanceRow& row() const { return row_; }
  Gtk::Box& content() { return content_; }
  void retint(const ColorScheme& scheme);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_clicked() override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

  AppearanceRow row_;
  std::function<AppTheme()> theme_;
  std::function<void()> onTap_;
  Gtk::Box content_{Gtk::ORIENTATION_HORIZONTAL, 16};
  LabelTints tints_;

 private:
  // set_active runs the clicked handler too; only then does it toggle.
  bool settingState_ = false;
  bool hovered_ = false;
};

// A choice: leading icon or swatch, label and subtitle, an optional trailing
// action, and the radio mark. Tapping the selected one does nothing.
class AppearanceOption : public AppearanceRowButton {
 public:
  AppearanceOption(const AppearanceRow& row, std::function<AppTheme()> theme, std::function<void()> onTap,
                   Gtk::Widget* trailing = nullptr);
};

// "More languages" or "Fewer languages" with its expand mark.
class AppearanceExpandRow : public AppearanceRowButton {
 public:
  AppearanceExpandRow(const AppearanceRow& row, std::function<AppTheme()> theme, std::function<void()> onTap);
};

// An action in primary; while busy a spinner stands for its icon and it
// cannot be tapped.
class AppearanceActionRow : public AppearanceRowButton {
 public:
  AppearanceActionRow(const AppearanceRow& row, std::function<AppTheme()> theme, std::function<void()> onTap);
};

// The appearance section of the settings: language, theme, display size,
// colour, terminal font and size, and a preview of the terminal font. Every
// choice goes straight to the device preferences; the view keeps none of
// them and draws again whenever they or the stored fonts change.
class AppearanceDetail : public Gtk::Box {
 public:
  explicit AppearanceDetail(FrameContext& context);
  ~AppearanceDetail() override;

  const AppearanceDetailModel& model() const { return model_; }
  // The row view of a model row, by its key.
  AppearanceRowButton* rowButton(const std::string& key) const;
  Gtk::Widget* preview() const { return preview_; }
  // A group's heading and rows.
  Gtk::Widget* sectionView(AppearanceGroup group) const;

 private:
  AppearanceDetailInputs inputs() const;
  void refresh();
  void build();
  Gtk::Widget* buildRow(const AppearanceRow& row);
  Gtk::Widget* buildFontSizeRow(const AppearanceRow& row);
  Gtk::Widget* buildPreview(const AppearanceRow& row);
  void perform(const AppearanceAction& action);
  // Follows the painted theme frame by frame until it has settled.
  void followTheme();
  Task<void> importFonts();
  Task<void> removeFamily(std::string family);
  Task<void> showImportDialog(FontImportDialogText text);

  FrameContext& context_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::vector<ProviderSubscription> watches_;
  bool languagesExpanded_ = false;
  bool importing_ = false;
  std::optional<AppearanceDetailModel> shownModel_;
  AppearanceDetailModel model_;
  CenteredList* list_ = nullptr;
  Gtk::Box* column_ = nullptr;
  std::vector<AppearanceRowButton*> rowButtons_;
  std::vector<std::pair<AppearanceGroup, Gtk::Widget*>> sectionViews_;
  Gtk::Widget* preview_ = nullptr;
  LabelTints tints_;
  std::optional<ColorScheme> tintedScheme_;
  guint themeTick_ = 0;
  int settledFrames_ = 0;
  WeakRefFactory<AppearanceDetail> weak_{this};
};

}  // namespace vessa::ui
