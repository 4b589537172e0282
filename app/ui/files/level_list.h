#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "domain/files/project_directory.h"
#include "state/files/level_list_model.h"
#include "theme/app_theme.h"
#include "ui/files/file_row.h"
#include "ui/kit/keyboard_focus_carry.h"
#include "ui/kit/virtual_list.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

class LoadMoreRow;

// What the folder list shows and whom it tells.
struct LevelListParams {
  std::string hostId;
  std::string path;
  bool showHidden = false;
  // The highlighted row.
  std::optional<std::string> selectedPath;
  // A folder was tapped (or a bundle long-pressed).
  std::function<void(const std::string& path)> onEnter;
  // Anything else was tapped: selected first, then opened.
  std::function<void(const std::string& path)> onSelect;
  std::function<void(const ProjectFileEntry& entry)> onOpenFile;
  // Hides the surrounding dock while an application shows on the host's
  // display.
  std::function<void()> onDismiss;
  // macOS application bundles open on the host and show their icons.
  bool appBundles = false;
  bool directoriesOnly = false;
};

// The entries of one host folder from its cached listing, drawn from the
// bottom up: the freshest entry (or the last name) at the bottom, older
// entries loading from the top. The last listing stays on screen while a
// new one loads or fails. A cached folder shows at once and is refreshed
// after the first frame, and again whenever the app comes to the foreground.
class LevelList : public Gtk::Box {
 public:
  LevelList(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
            std::function<AppTheme()> theme, LevelListParams params);
  ~LevelList() override;

  // Another folder, host, hidden flag or selection; the list starts afresh
  // only when the folder, host or hidden flag changed.
  void setParams(LevelListParams params);
  // The keyboard to the bottom row, now or once the rows are shown unless
  // it moved meanwhile.
  void focusRows();
  const LevelListParams& params() const { return params_; }

  const LevelListModel& model() const { return model_; }
  const LevelListView& view() const { return view_; }
  VirtualList& list() { return list_; }
  // The row of an item when built.
  Gtk::Widget* rowAt(int index) const;
  FileRow* fileRowAt(int index) const;
  // The centred content shown instead of the list (spinner, error, empty).
  Gtk::Box& centre() { return centre_; }

 private:
  ProjectDirectoryLimitScope scope() const;
  void follow();
  void followIcons();
  void followLimit();
  void followListing();
  void revalidateWhenCached();
  void refresh();
  Gtk::Widget* buildRow(int index);
  // Points a row that left the list at the entry at `index`.
  bool rebindRow(Gtk::Widget& row, int index);
  FileRow::Params entryRowParams(int index);
  std::optional<std::string> keyOf(int index) const;
  void tapLoadMore();
  void growWhenReached();
  void growLimit();
  void revalidate();
  void tapEntry(const ProjectFileEntry& entry);
  static Task<void> openBundle(WeakRef<LevelList> self, ProjectFileEntry entry);
  void askForIcons();

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  LevelListParams params_;
  LevelListModel model_;
  LevelListView view_;
  std::optional<std::string> sortMode_;
  // The index of each row's key in the view shown.
  std::unordered_map<std::string, int> indexOfKey_;
  std::shared_ptr<const MacAppIcons> icons_;
  // What the centre holds, so an unchanged state is not built again.
  struct CentreShown {
    LevelListBody body;
    bool refreshFailed;
    std::exception_ptr error;
    bool operator==(const CentreShown&) const = default;
  };
  std::optional<CentreShown> centreShown_;
  // The keyboard was in the rows of the folder left: it goes to the new
  // folder's bottom row once built, instead of out of the window's reach.
  bool focusRowsWhenShown_ = false;
  // Asked for the keyboard before its rows were there: they take it when
  // they come unless it moved meanwhile.
  bool focusRowsUnlessMoved_ = false;
  RememberedFocus focusWhenAsked_;
  Gtk::Box centre_;
  VirtualList list_;
  ProviderSubscription listing_;
  ProviderSubscription limit_;
  ProviderSubscription sortModeSubscription_;
  ProviderSubscription iconsSubscription_;
  ListenerRegistration visibility_;
  WeakRefFactory<LevelList> weak_{this};
};

}  // namespace vessa::ui
