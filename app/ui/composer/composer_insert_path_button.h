#pragma once

// The file bar's button that puts a reference to the shown path into the
// prompt of the composer on screen. Shows nothing while no composer takes
// paths or the path is blank; never takes the keyboard focus.

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class ComposerInsertPathButton : public Gtk::Button {
 public:
  // `container` outlives the button.
  ComposerInsertPathButton(ProviderContainer& container, std::string path, bool isDir, std::function<AppTheme()> theme,
                           L10nContext l10n);

  // The file bar shows another file.
  void setPath(std::string path, bool isDir);

 protected:
  void on_clicked() override;

 private:
  void refresh();

  ProviderContainer& container_;
  std::string path_;
  bool isDir_ = false;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  Gtk::Label icon_;
  ListenerRegistration watching_;
};

}  // namespace vessa::ui
