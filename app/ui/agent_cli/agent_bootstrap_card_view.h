#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/weak_ref.h"
#include "state/agent_cli/agent_bootstrap_card_model.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

class AppActionButton;
class CopyFeedbackIconButton;
class InstallStageStrip;

// Draws one body of the bootstrap card in its frame, a rounded, lightly
// tinted panel with a thin border, and reports what the user pressed. The
// parts are made again only when the body changes, so a code being typed
// survives the state's other updates.
class AgentBootstrapCardView : public Gtk::Box {
 public:
  struct Handlers {
    std::function<void(const BootstrapCardButton&)> onAction;
    // The pasted code, trimmed and never empty; the field is cleared.
    std::function<void(std::string)> onSubmitCode;
    std::function<void()> onCopyCode;
  };
  AgentBootstrapCardView(std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
                         Handlers handlers);
  ~AgentBootstrapCardView() override;

  void setBody(std::optional<BootstrapCardBody> body);
  const std::optional<BootstrapCardBody>& body() const { return body_; }

  // The shown button of that action (the status row's included), or null.
  AppActionButton* button(BootstrapCardAction action) const;
  Gtk::Entry* codeField() const { return codeField_; }
  AppActionButton* submitCodeButton() const { return submitCode_; }
  CopyFeedbackIconButton* copyCodeButton() const { return copyCode_; }
  InstallStageStrip* stageStrip() const { return stages_; }
  // The texts of the shown labels, in order (the code display's included).
  std::vector<std::string> shownTexts() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void rebuild();
  AppActionButton* makeButton(const BootstrapCardButton& button);
  Gtk::Widget& statusRow(const BootstrapCardStatus& status);
  Gtk::Widget& readyRow(const std::string& text);
  Gtk::Widget& codeDisplay(const std::string& code);
  Gtk::Widget& codeEntryRow();
  Gtk::Label& text(const std::string& content, double size, bool muted);
  Gtk::Widget& monospaceBox(const std::string& content, bool scrolls);
  void submit();

  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  Handlers handlers_;
  std::optional<BootstrapCardBody> body_;
  Gtk::Box section_{Gtk::ORIENTATION_VERTICAL};
  std::vector<std::pair<BootstrapCardAction, AppActionButton*>> buttons_;
  Gtk::Entry* codeField_ = nullptr;
  AppActionButton* submitCode_ = nullptr;
  CopyFeedbackIconButton* copyCode_ = nullptr;
  InstallStageStrip* stages_ = nullptr;
  WeakRefFactory<AgentBootstrapCardView> weak_{this};
};

}  // namespace vessa::ui
