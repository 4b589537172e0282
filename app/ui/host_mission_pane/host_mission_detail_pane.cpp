#include "ui/host_mission_pane/host_mission_detail_pane.h"

#include <glibmm/markup.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "l10n/gen/app_localizations.h"
#include "state/host_mission_pane/host_mission_code.h"
#include "state/host_mission_pane/host_mission_waiting_room.h"
#include "state/install_handoff/install_handoff.h"
#include "state/kit/kit_paint.h"
#include "ui/host_mission_pane/mission_view_parts.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

namespace {

// A muted framed box of fixed sample lines: what the app will show once a
// computer is paired, without any live data.
class MissionPreview : public Gtk::EventBox {
 public:
  MissionPreview(const AppLocalizations& texts, bool mac, std::function<AppTheme()> theme) : theme_(std::move(theme)) {
    set_name("host-mission-preview");
    set_visible_window(false);
    set_app_paintable(true);
    column_.set_border_width(16);
    const AppTheme look = theme_();
    auto* tag = missionLabel(std::string(texts.commonPreview()), MissionText::caption, look);
    column_.pack_start(*tag, Gtk::PACK_SHRINK);
    for (const auto line : {mac ? texts.commonMacSessions() : texts.commonComputerSessions(),
                            texts.commonClaudeNeedsApproval(), texts.commonCodexBuilding()}) {
      auto* label = missionLabel(std::string(line), MissionText::body, look);
      label->set_line_wrap(false);
      label->set_ellipsize(Pango::ELLIPSIZE_END);
      column_.pack_start(*label, Gtk::PACK_SHRINK);
    }
    add(column_);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto colors = theme_().colorScheme;
    const double width = get_allocated_width();
    const double height = get_allocated_height();
    roundedRectangle(cr->cobj(), KitRect{0.5, 0.5, width - 1, height - 1}, 12);
    setSourceArgb(cr->cobj(), colors.surfaceContainerHighest, 0.5);
    cr->fill_preserve();
    setSourceArgb(cr->cobj(), colors.outlineVariant);
    cr->set_line_width(1);
    cr->stroke();
    return Gtk::EventBox::on_draw(cr);
  }

 private:
  std::function<AppTheme()> theme_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 6};
};

class MissionOverview : public MissionSurface {
 public:
  MissionOverview(FrameContext& context, HostInstallTarget target) : MissionSurface(context.theme) {
    set_name("host-mission-overview");
    const auto texts = context.l10n.l10n();
    const bool mac = target == HostInstallTarget::mac;
    const AppTheme theme = context.theme();
    column().pack_start(*missionLabel(std::string(mac ? texts->commonInstallVessaLinkMac()
                                                      : texts->commonInstallVessaLinkOnComputer()),
                                      MissionText::title, theme),
                        Gtk::PACK_SHRINK);
    column().pack_start(*missionLabel(std::string(mac ? texts->commonPickWhicheverHandoffFits()
                                                      : texts->commonPickWhicheverHandoffFitsComputer()),
                                      MissionText::body, theme),
                        Gtk::PACK_SHRINK);
    auto* preview = Gtk::make_managed<MissionPreview>(*texts, mac, context.theme);
    preview->set_margin_top(8);
    column().pack_start(*preview, Gtk::PACK_SHRINK);
    show_all_children();
  }
};

class MissionPairingCode : public MissionSurface {
 public:
  MissionPairingCode(FrameContext& context, HostInstallTarget target)
      : MissionSurface(context.theme), target_(target), texts_(context.l10n.l10n()), theme_(context.theme) {
    set_name("host-mission-code");
    const AppTheme theme = theme_();
    column().pack_start(*missionLabel(std::string(texts_->commonShowPairingCode()), MissionText::title, theme),
                        Gtk::PACK_SHRINK);
    spinner_.set_halign(Gtk::ALIGN_START);
    spinner_.set_size_request(20, 20);
    error_.set_name("host-mission-code-error");
    code_.set_name("host-mission-code-text");
    code_.set_selectable(true);
    code_.set_xalign(0);
    expiry_.set_name("host-mission-code-expiry");
    caption_.set_name("host-mission-code-caption");
    newCode_.set_name("host-mission-new-code");
    newCode_.set_halign(Gtk::ALIGN_START);
    newCode_.signal_clicked().connect([this] { spawn(display_->issue(), "pairing code"); });
    for (Gtk::Widget* widget :
         std::initializer_list<Gtk::Widget*>{&spinner_, &error_, &code_, &expiry_, &caption_, &newCode_}) {
      column().pack_start(*widget, Gtk::PACK_SHRINK);
    }
    show_all_children();
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&spinner_, &error_, &code_, &expiry_, &newCode_}) {
      widget->set_no_show_all(true);
    }
    display_ = std::make_shared<PairingCodeDisplay>(context.container.read(pairingProvider), [this] { refresh(); });
    refresh();
    spawn(display_->issue(), "pairing code");
    tick_ = Timer::periodic(seconds(1), [this] { refresh(); });
  }
  ~MissionPairingCode() override { display_->dismissed(); }

 private:
  void refresh() {
    const auto view = hostMissionCodeView(display_->state(), EventLoop::current().clock().now(), target_, *texts_);
    const AppTheme theme = theme_();
    const auto& shown = view.display;
    spinner_.set_visible(shown.progress);
    spinner_.property_active() = shown.progress;
    error_.set_visible(shown.error.has_value());
    setMissionText(error_, shown.error.value_or(""), MissionText::error, theme);
    const bool showsCode = shown.code && !shown.error;
    code_.set_visible(showsCode);
    if (showsCode) {
      const auto escaped = Glib::Markup::escape_text(*shown.code);
      char color[8];
      std::snprintf(color, sizeof color, "#%06X", theme.colorScheme.onSurface & 0xFFFFFFu);
      const std::string markup = std::string("<span font_family=\"monospace\" size=\"44pt\" weight=\"600\" "
                                             "letter_spacing=\"8192\" foreground=\"") +
                                 color + "\">" + escaped.raw() + "</span>";
      if (markup != shownMarkup_) {
        shownMarkup_ = markup;
        code_.set_markup(markup);
      }
      code_.set_opacity(shown.expired ? 0.4 : 1.0);
    }
    expiry_.set_visible(showsCode && shown.expiry.has_value());
    setMissionText(expiry_, shown.expiry.value_or(""), MissionText::body, theme);
    setMissionText(caption_, shown.caption, MissionText::caption, theme);
    newCode_.set_visible(view.offersNewCode);
    newCode_.set_sensitive(view.newCodeEnabled);
  }

  HostInstallTarget target_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<PairingCodeDisplay> display_;
  std::string shownMarkup_;
  Gtk::Spinner spinner_;
  Gtk::Label error_;
  Gtk::Label code_;
  Gtk::Label expiry_;
  Gtk::Label caption_;
  AppActionButton newCode_{std::string(texts_->commonGetNewCode()), ActionStyle::primary, theme_};
  Timer tick_;
};

// A blocker to choose: a real button holding the radio mark and the label.
class BlockerRow : public Gtk::Button {
 public:
  BlockerRow(const std::string& label, std::function<AppTheme()> theme) : theme_(std::move(theme)) {
    set_relief(Gtk::RELIEF_NONE);
    box_.pack_start(mark_, Gtk::PACK_SHRINK);
    text_ = missionLabel(label, MissionText::body, theme_());
    text_->set_lines(2);
    text_->set_ellipsize(Pango::ELLIPSIZE_END);
    box_.pack_start(*text_, Gtk::PACK_EXPAND_WIDGET);
    add(box_);
    get_accessible()->set_name(label);
  }
  void setChosen(bool chosen) {
    if (mark_.get_children().empty() || chosen != chosen_) {
      chosen_ = chosen;
      for (auto* child : mark_.get_children()) mark_.remove(*child);
      auto* icon = Gtk::make_managed<MissionIcon>(chosen ? KitIcon::radioButtonChecked : KitIcon::radioButtonUnchecked,
                                                  20, theme_);
      mark_.pack_start(*icon, Gtk::PACK_SHRINK);
      icon->show();
    }
  }

 private:
  std::function<AppTheme()> theme_;
  Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::Box mark_;
  Gtk::Label* text_ = nullptr;
  bool chosen_ = false;
};

class MissionWaitingRoom : public MissionSurface {
 public:
  explicit MissionWaitingRoom(FrameContext& context)
      : MissionSurface(context.theme),
        texts_(context.l10n.l10n()),
        theme_(context.theme),
        room_(context.container, texts_, [this] { refresh(); }) {
    set_name("host-mission-waiting-room");
    const AppTheme theme = theme_();
    column().pack_start(*missionLabel(std::string(texts_->commonWeLlHoldSpot()), MissionText::title, theme),
                        Gtk::PACK_SHRINK);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    const std::pair<std::string_view, ActionStyle> looks[] = {{texts_->commonRemindMeHours(), ActionStyle::primary},
                                                             {texts_->commonRemindMeTonightPm(), ActionStyle::normal},
                                                             {texts_->commonNoThanks(), ActionStyle::transparent}};
    for (const auto& [label, style] : looks) {
      auto* button = Gtk::make_managed<AppActionButton>(std::string(label), style, theme_);
      button->set_halign(Gtk::ALIGN_START);
      buttons->pack_start(*button, Gtk::PACK_SHRINK);
      buttons_.push_back(button);
    }
    buttons_[0]->signal_clicked().connect([this] { room_.remind(InstallReminder::twoHours); });
    buttons_[1]->signal_clicked().connect([this] { room_.remind(InstallReminder::tonight); });
    buttons_[2]->signal_clicked().connect([this] { room_.noThanks(); });
    column().pack_start(*buttons, Gtk::PACK_SHRINK);
    auto* heading = missionLabel(std::string(texts_->commonWhatSWay()), MissionText::body, theme);
    setLabelWeight(*heading, theme);
    heading->set_margin_top(12);
    column().pack_start(*heading, Gtk::PACK_SHRINK);
    for (const auto& row : room_.view().rows) {
      auto* button = Gtk::make_managed<BlockerRow>(row.label, theme_);
      button->signal_clicked().connect([this, blocker = row.blocker] { room_.choose(blocker); });
      column().pack_start(*button, Gtk::PACK_SHRINK);
      rows_.emplace_back(row.blocker, button);
    }
    note_.set_name("host-mission-note");
    note_.set_placeholder_text(std::string(texts_->commonTellUsMore()));
    note_.set_max_length(200);
    note_.signal_changed().connect([this] { room_.setNote(note_.get_text()); });
    column().pack_start(note_, Gtk::PACK_SHRINK);
    send_.set_name("host-mission-send");
    send_.set_halign(Gtk::ALIGN_START);
    send_.signal_clicked().connect([this] { room_.send(); });
    column().pack_start(send_, Gtk::PACK_SHRINK);
    thanks_.set_name("host-mission-thanks");
    windowsLinux_.set_name("host-mission-windows-linux");
    column().pack_start(thanks_, Gtk::PACK_SHRINK);
    column().pack_start(windowsLinux_, Gtk::PACK_SHRINK);
    show_all_children();
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&note_, &send_, &thanks_, &windowsLinux_}) {
      widget->set_no_show_all(true);
    }
    refresh();
  }

 private:
  static void setLabelWeight(Gtk::Label& label, const AppTheme& theme) {
    setMissionText(label, label.get_text(), MissionText::body, theme);
    auto attributes = label.get_attributes();
    auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
    attributes.insert(bold);
    label.set_attributes(attributes);
  }

  void refresh() {
    const auto view = room_.view();
    const AppTheme theme = theme_();
    for (auto* button : buttons_) button->set_sensitive(view.buttonsEnabled);
    for (auto& [blocker, button] : rows_) {
      button->set_visible(false);
      for (const auto& row : view.rows) {
        if (row.blocker != blocker) continue;
        button->set_visible(true);
        button->set_sensitive(row.enabled);
        button->setChosen(row.chosen);
      }
    }
    note_.set_visible(view.noteShown);
    send_.set_visible(view.sendShown);
    send_.set_sensitive(view.sendEnabled);
    thanks_.set_visible(view.thanks.has_value());
    setMissionText(thanks_, view.thanks.value_or(""), MissionText::body, theme);
    windowsLinux_.set_visible(view.windowsLinuxLine.has_value());
    setMissionText(windowsLinux_, view.windowsLinuxLine.value_or(""), MissionText::caption, theme);
  }

  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  WaitingRoom room_;
  std::vector<AppActionButton*> buttons_;
  std::vector<std::pair<InstallBlocker, BlockerRow*>> rows_;
  Gtk::Entry note_;
  AppActionButton send_{std::string(texts_->commonSend()), ActionStyle::primary, theme_};
  Gtk::Label thanks_;
  Gtk::Label windowsLinux_;
};

}  // namespace

HostMissionDetailPane::HostMissionDetailPane(FrameContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
  set_name("host-mission-detail");
  setAccessibleId(*this, "host-mission-detail");
  mode_ = context.container.listen(
      hostMissionModeProvider,
      [this](const auto&, const std::shared_ptr<const HostMissionMode>& mode) { show(*mode); }, false);
  show(*context.container.read(hostMissionModeProvider));
}

HostMissionDetailPane::~HostMissionDetailPane() = default;

void HostMissionDetailPane::show(HostMissionMode mode) {
  if (content_ && mode == shown_) return;
  shown_ = mode;
  if (content_) remove(*content_);
  const auto target = *context_.container.read(hostInstallTargetProvider);
  content_.reset();
  switch (mode) {
    case HostMissionMode::overview:
      content_ = std::make_unique<MissionOverview>(context_, target);
      break;
    case HostMissionMode::code:
      content_ = std::make_unique<MissionPairingCode>(context_, target);
      break;
    case HostMissionMode::later:
      content_ = std::make_unique<MissionWaitingRoom>(context_);
      break;
  }
  pack_start(*content_, Gtk::PACK_EXPAND_WIDGET);
  content_->show();
}

}  // namespace vessa::ui
