/*
 * Keeps the new-session pane in step with its model: hooks, listeners and subscriptions lead to
 * refresh() or one of its narrower parts, and these read the model afresh. The setup box, the
 * chips and the composer column are shared by the composer-first and terminal-first views and move
 * between them, so a switch of layout does not rebuild them. refresh() builds those parts before
 * place() slots them in, then fills what depends on the layout shown. Views borrow the model's
 * state, so they are destroyed before it.
 */
#include "ui/launcher_pane/new_session_launcher_pane.h"

#include <gtkmm/button.h>
#include <gtkmm/clipboard.h>

#include <algorithm>

#include "core/async/task.h"
#include "core/base/log.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "state/composer/attachments/composer_image_preview.h"
#include "state/kit/kit_paint.h"
#include "state/launcher/new_session_defaults_store.h"
#include "state/virtual_display/host_screen_access_defaults.h"
#include "state/virtual_display/host_screen_access_status.h"
#include "ui/agent_cli/agent_bootstrap_card.h"
#include "ui/agent_cli/agent_profile_sheet.h"
#include "ui/composer/agent_composer.h"
#include "ui/composer/attachments/composer_attachment_strip.h"
#include "ui/composer/attachments/composer_image_preview_host.h"
#include "ui/composer/chat_composer.h"
#include "ui/composer/composer_content_region.h"
#include "ui/composer/composer_draft_conflict_hint.h"
#include "ui/composer/pinned_paths_row.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlay_indicators.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/launcher/launch_option_sheets.h"
#include "ui/launcher/launcher_context_pills_row.h"
#include "ui/launcher/provider_key_cards.h"
#include "ui/launcher/session_kind_chips.h"
#include "ui/launcher_pane/launcher_reaching_view.h"
#include "ui/projects/ideas_strip.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/virtual_display/screen_access_pill.h"
#include "ui/virtual_display/screen_access_sheet.h"

namespace vessa::ui {

namespace {

constexpr int kSide = 12;
constexpr int kSetupGap = 24;
constexpr int kQuickStartMs = 150;

Gtk::Widget* centredSpinner(const std::function<AppTheme()>& theme, double size) {
  auto* spinner = Gtk::make_managed<PulseSpinner>(nullptr, theme, size, std::nullopt, 1200);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  spinner->set_hexpand(true);
  spinner->set_vexpand(true);
  return spinner;
}

// Runs a launch or a save for the pane; its failure was shown where it could
// be, so what reaches here is only logged.
void runInBackground(Future<void> work, const char* what) {
  // The coroutine lambda captures nothing and takes its future and label by value: parameters are
  // kept in the coroutine's frame, while captures would go with the temporary lambda at the end of
  // this statement. The label becomes a string of its own because the catch block may run long
  // after the caller returned.
  spawn(
      [](Future<void> inner, std::string label) -> Task<void> {
        try {
          co_await inner;
        } catch (...) {
          logFailure("launcher", label, std::current_exception());
        }
      }(std::move(work), what),
      what);
}

}  // namespace

// The model gets its hooks before model_ is assigned, so a hook that runs inside the model's
// constructor finds model_ null and returns from refresh() or refreshPrompt(). The listeners
// follow, as some need the finished model, and the closing refresh() does the first build.
NewSessionLauncherPane::NewSessionLauncherPane(FrameContext context, ProjectEntry entry)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(std::move(context)),
      texts_(context_.l10n.l10n()),
      buffer_(Gtk::TextBuffer::create()),
      field_(buffer_),
      zaiKey_(KeyProvider::zai, context_.container, texts_),
      deepseekKey_(KeyProvider::deepseek, context_.container, texts_) {
  set_name("new-session-launcher");
  set_hexpand(true);
  set_vexpand(true);
  LauncherPaneHooks hooks;
  hooks.afterFrame = afterFramesOf(weak_.weakRef());
  hooks.changed = [this] { refresh(); };
  hooks.promptChanged = [this] { refreshPrompt(); };
  hooks.copyToClipboard = [](const std::string& text) { Gtk::Clipboard::get()->set_text(text); };
  model_ = std::make_unique<NewSessionLauncherPaneModel>(context_.container, texts_, std::move(entry), field_,
                                                          std::move(hooks));
  textChanged_ = buffer_->signal_changed().connect([this] { model_->onPromptChanged(); });
  zaiKeyListener_ = zaiKey_.addListener([this] { bridgeKeyFields(); });
  deepseekKeyListener_ = deepseekKey_.addListener([this] { bridgeKeyFields(); });
  quickStartListener_ = model_->quickStartVisible().addListener([this] { refreshTerminal(); });
  previewListener_ = model_->launchPreview().addListener([this] { refreshTerminal(); });
  refresh();
}

NewSessionLauncherPane::~NewSessionLauncherPane() {
  // First of all, so that a sheet or task that ends during or after the teardown finds its weak
  // reference empty and leaves the model pointer it captured alone.
  weak_.invalidate();
  textChanged_.disconnect();
  zaiKeyListener_ = {};
  deepseekKeyListener_ = {};
  quickStartListener_ = {};
  previewListener_ = {};
  // The views go before the state they read; the model last, as it flushes
  // the draft and ends the draft terminal.
  for (auto* child : get_children()) remove(*child);
  composer_.reset();
  conflictHint_.reset();
  composerColumn_.reset();
  chips_.reset();
  zaiFields_.reset();
  deepseekFields_.reset();
  card_.reset();
  setup_.reset();
  screen_.reset();
  composerFirst_.reset();
  terminalFirst_.reset();
  reaching_.reset();
  loading_.reset();
  // reset() clears the pointer before it destroys the model, so a change reported by that last
  // flush ends at the null test in refresh().
  model_.reset();
}

// refreshTerminal() does nothing while the pane is unmapped, so the terminal is caught up here.
// The base call comes first because it is what makes get_mapped() true.
void NewSessionLauncherPane::on_map() {
  Gtk::Box::on_map();
  refresh();
}

void NewSessionLauncherPane::on_unmap() {
  // A terminal shows in one screen at a time: while other views show, the
  // draft's terminal (a terminal tab by now, perhaps) is theirs to show.
  if (screen_ && screenTab_) {
    screen_->showTab(nullptr);
    // Forgetting the tab as well as hiding it makes the next refreshTerminal() see a difference,
    // and so show the same tab again once the pane is mapped.
    screenTab_ = nullptr;
  }
  Gtk::Box::on_unmap();
}

void NewSessionLauncherPane::setEntry(ProjectEntry entry) {
  if (entry == model_->entry()) return;
  model_->setEntry(std::move(entry));
  refresh();
}

// True from construction until the destructor invalidates the weak reference; unmapping the pane
// does not end it. Sheets and key saves are handed a copy.
std::function<bool()> NewSessionLauncherPane::stillShown() const {
  return [weak = weak_.weakRef()] { return static_cast<bool>(weak); };
}

void NewSessionLauncherPane::detach(Gtk::Widget& widget) {
  // A part held by unique_ptr is not a managed widget, so taking it out of its container leaves it
  // alive and ready for another. A part without a parent is left as it is.
  if (auto* parent = widget.get_parent()) static_cast<Gtk::Container*>(parent)->remove(widget);
}

void NewSessionLauncherPane::refresh() {
  if (!model_) return;
  // A model change heard while the pane is brought up to date runs the pass
  // again instead of nesting in it.
  if (refreshing_) {
    refreshAgain_ = true;
    return;
  }
  refreshing_ = true;
  // Any number of changes heard during a pass costs one more pass: three of them set the flag
  // three times and the body runs a second time. A step in here must therefore settle, for one
  // that reports a change on each run would keep the loop going.
  do {
    refreshAgain_ = false;
    const auto layout = model_->layout();
    if (layout == LauncherPaneLayout::composerFirst || layout == LauncherPaneLayout::terminalFirst) {
      // The order counts: the key fields and the model agree first, since the setup reads the
      // model's key state; the composer column has to exist before the composer and pills are
      // updated, and setup_, chips_ and composerColumn_ before place(), which dereferences them
      // for these two layouts.
      bridgeKeyFields();
      refreshSetup();
      refreshChips();
      buildComposerColumn();
      refreshComposer();
      refreshPills();
    }
    place(layout);
    if (layout == LauncherPaneLayout::composerFirst) refreshIdeaLink();
    if (layout == LauncherPaneLayout::terminalFirst) refreshTerminal();
    if (layout == LauncherPaneLayout::reaching) buildReaching();
  } while (refreshAgain_);
  refreshing_ = false;
  const bool launching = model_->launching();
  // Fires on the step from launching to not launching: with true, true, false over three
  // refreshes, the third calls it. It waits until the passes are over, so the callback meets a
  // pane that already shows the end state.
  if (wasLaunching_ && !launching && onLaunchEnded_) onLaunchEnded_();
  wasLaunching_ = launching;
}

// The short way for a text change: the prompt alters what the composer allows and which idea link
// is offered, while the layout, the chips and the pills are left as they are.
void NewSessionLauncherPane::refreshPrompt() {
  if (!model_) return;
  // Heard while the pane is brought up to date: that pass runs again.
  if (refreshing_) {
    refreshAgain_ = true;
    return;
  }
  refreshComposer();
  refreshIdeaLink();
}

void NewSessionLauncherPane::place(LauncherPaneLayout layout) {
  const auto& project = model_->entry().project;
  // The ideas and the image preview belong to one project.
  if (composerFirst_ && ideasProject_ != project.id) {
    // The shared parts come out before the view is dropped, as destroying a GTK container destroys
    // the children still in it.
    if (setup_) detach(*setup_);
    if (chips_) detach(*chips_);
    if (composerColumn_) detach(*composerColumn_);
    if (composerFirst_->get_parent()) remove(*composerFirst_);
    composerFirst_.reset();
    // The view held these widgets, so the pointers to them go too. Clearing ideaLinkShown_ makes
    // refreshIdeaLink() build a link in the new view even when the model still offers the same
    // one.
    ideas_ = nullptr;
    ideaLink_ = nullptr;
    ideaLinkShown_.reset();
    // refreshIdeaLink() takes composerFirst as leave to use the link slot, which has just gone.
    // The loading view need not be in place for this: the test before the early return below also
    // asks for the parent.
    if (shown_ == LauncherPaneLayout::composerFirst) shown_ = LauncherPaneLayout::loading;
  }
  Gtk::Widget* current = nullptr;
  switch (layout) {
    case LauncherPaneLayout::loading:
      if (!loading_) {
        loading_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
        loading_->pack_start(*centredSpinner(context_.theme, 20), Gtk::PACK_EXPAND_WIDGET);
      }
      current = loading_.get();
      break;
    case LauncherPaneLayout::reaching:
      if (!reaching_) {
        reaching_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
        reaching_->set_margin_start(kSide);
        reaching_->set_margin_end(kSide);
        reaching_->set_margin_bottom(kSide);
      }
      current = reaching_.get();
      break;
    case LauncherPaneLayout::composerFirst:
      buildComposerFirst();
      current = composerFirst_.get();
      break;
    case LauncherPaneLayout::terminalFirst:
      buildTerminalFirst();
      current = terminalFirst_.get();
      break;
  }
  // The same layout, still in place, needs no moves: buildComposerColumn() has put a rebuilt
  // column back where the old one stood. The parent test catches a view just built, which is not
  // in the pane yet.
  if (layout == shown_ && current->get_parent() == this) return;
  for (auto* child : get_children()) {
    if (child != current) remove(*child);
  }
  // The shared parts move to the new layout's slots.
  for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(setup_.get()), static_cast<Gtk::Widget*>(chips_.get()),
                            static_cast<Gtk::Widget*>(composerColumn_.get())}) {
    if (part) detach(*part);
  }
  if (layout == LauncherPaneLayout::composerFirst) {
    setupColumn_->pack_start(*setup_, Gtk::PACK_SHRINK);
    setupColumn_->pack_start(*chips_, Gtk::PACK_SHRINK);
    composerSlot_->pack_start(*composerColumn_, Gtk::PACK_SHRINK);
  } else if (layout == LauncherPaneLayout::terminalFirst) {
    quickStartColumn_->pack_start(*setup_, Gtk::PACK_SHRINK);
    quickStartColumn_->pack_start(*chips_, Gtk::PACK_SHRINK);
    quickStartColumn_->pack_start(*composerColumn_, Gtk::PACK_SHRINK);
  }
  if (current->get_parent() != this) pack_start(*current, Gtk::PACK_EXPAND_WIDGET);
  // Set before the closing refreshSetup(), which takes its margins from shown_. That call also
  // hides a bootstrap card that show_all() has just brought back without need.
  shown_ = layout;
  current->show_all();
  // Show_all does not reach what is hidden on purpose.
  refreshSetup();
}

void NewSessionLauncherPane::buildComposerFirst() {
  if (composerFirst_) return;
  const auto& project = model_->entry().project;
  ideasProject_ = project.id;
  composerFirst_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  composerFirst_->set_margin_bottom(kSide);

  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  content->set_margin_start(kSide);
  content->set_margin_end(kSide);
  ideas_ = Gtk::make_managed<IdeasStrip>(context_.container, context_.l10n, context_.theme, context_.overlay,
                                         project.id, [this](const IdeaRow& idea) {
                                           model_->useIdea(idea);
                                           refresh();
                                         });
  ideas_->set_vexpand(true);
  auto* dismiss = Gtk::make_managed<ComposerDismissArea>(*ideas_);
  content->pack_start(*dismiss, Gtk::PACK_EXPAND_WIDGET);

  // Anchored at its bottom, so the chips stay right above the prompt.
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->set_propagate_natural_height(true);
  styleOverlayIndicatorsUpFront(*scroller);
  setupColumn_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, kSetupGap);
  setupColumn_->set_margin_top(4);
  setupColumn_->set_valign(Gtk::ALIGN_END);
  scroller->add(*setupColumn_);
  scroller->get_vadjustment()->signal_changed().connect([scroller] {
    auto adjustment = scroller->get_vadjustment();
    // With 420 px of content in a 300 px page the value becomes 120, which puts the end of the
    // content at the lower edge. When everything fits, upper equals the page size and the value is
    // 0.
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  });
  content->pack_start(*scroller, Gtk::PACK_SHRINK);

  auto* region = Gtk::make_managed<ComposerContentRegion>(context_.container, *content);
  auto* preview = Gtk::make_managed<ComposerImagePreviewHost>(
      context_.container, texts_, context_.theme, composerPreviewOwnerForNewSession(project.hostId, project.id),
      *region);
  composerFirst_->pack_start(*preview, Gtk::PACK_EXPAND_WIDGET);

  auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  bottom->set_margin_start(kSide);
  bottom->set_margin_end(kSide);
  ideaLinkSlot_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  bottom->pack_start(*ideaLinkSlot_, Gtk::PACK_SHRINK);
  composerSlot_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  composerSlot_->set_margin_top(kSide);
  bottom->pack_start(*composerSlot_, Gtk::PACK_SHRINK);
  composerFirst_->pack_start(*bottom, Gtk::PACK_SHRINK);
}

void NewSessionLauncherPane::buildTerminalFirst() {
  if (terminalFirst_) return;
  const auto& project = model_->entry().project;
  terminalFirst_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  terminalSlot_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  terminalSlot_->set_name("new-session-raw-terminal");
  setAccessibleId(*terminalSlot_, "new-session-raw-terminal");
  terminalSpinner_ = centredSpinner(context_.theme, 20);
  terminalSlot_->pack_start(*terminalSpinner_, Gtk::PACK_EXPAND_WIDGET);
  auto* region = Gtk::make_managed<ComposerContentRegion>(context_.container, *terminalSlot_);
  auto* preview = Gtk::make_managed<ComposerImagePreviewHost>(
      context_.container, texts_, context_.theme, composerPreviewOwnerForNewSession(project.hostId, project.id),
      *region);
  terminalFirst_->pack_start(*preview, Gtk::PACK_EXPAND_WIDGET);

  quickStart_ = Gtk::make_managed<Gtk::Revealer>();
  quickStart_->set_name("new-session-terminal-quick-start");
  setAccessibleId(*quickStart_, "new-session-terminal-quick-start");
  quickStart_->set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
  quickStart_->set_transition_duration(kQuickStartMs);
  quickStart_->set_reveal_child(model_->quickStartVisible().value());
  quickStartColumn_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, kSide);
  quickStartColumn_->set_margin_start(kSide);
  quickStartColumn_->set_margin_end(kSide);
  quickStartColumn_->set_margin_bottom(kSide);
  quickStart_->add(*quickStartColumn_);
  terminalFirst_->pack_start(*quickStart_, Gtk::PACK_SHRINK);
}

void NewSessionLauncherPane::buildReaching() {
  const auto reaching = model_->reachingEntry();
  const std::string prompt = reaching ? reaching->prompt : std::string();
  // The view takes its prompt in the constructor, so a new prompt means a new view, and an
  // unchanged one keeps the bubble as it stands through further refreshes. The child test is for
  // the first call, when an empty prompt could match while the box is still bare.
  if (reachingPrompt_ == prompt && !reaching_->get_children().empty()) return;
  reachingPrompt_ = prompt;
  for (auto* child : reaching_->get_children()) reaching_->remove(*child);
  reaching_->pack_start(*Gtk::make_managed<LauncherReachingView>(context_.container, context_.l10n, context_.theme,
                                                                 model_->entry().project.hostId, prompt),
                        Gtk::PACK_EXPAND_WIDGET);
  reaching_->show_all();
}

// Carries the saving flag from fields to model, and presence whichever way is needed. Fields that
// know their key is there win: fields true and model empty or false makes the model true.
// Otherwise the model's word is copied over: fields empty and model false makes the fields false.
void NewSessionLauncherPane::bridgeKeyFields() {
  // The model keeps what the host said; the fields keep the typed key and
  // hear of a save's end first.
  const auto bridge = [](ProviderKeyFields& fields, const std::optional<bool>& present, bool saving,
                         const std::function<void(bool)>& setPresent, const std::function<void(bool)>& setSaving) {
    // Each write is made on a difference alone, so once the two sides agree nothing is written,
    // and a listener set off by a write does not echo it back.
    if (fields.saving() != saving) setSaving(fields.saving());
    if (fields.keyPresent() == std::optional<bool>(true) && present != std::optional<bool>(true)) {
      setPresent(true);
    } else if (fields.keyPresent() != present) {
      fields.setKeyPresent(present);
    }
  };
  if (!model_) return;
  bridge(
      zaiKey_, model_->zaiKeyPresent(), model_->zaiKeySaving(), [this](bool v) { model_->setZaiKeyPresent(v); },
      [this](bool v) { model_->setZaiKeySaving(v); });
  bridge(
      deepseekKey_, model_->deepseekKeyPresent(), model_->deepseekKeySaving(),
      [this](bool v) { model_->setDeepseekKeyPresent(v); }, [this](bool v) { model_->setDeepseekKeySaving(v); });
}

void NewSessionLauncherPane::saveKey(ProviderKeyFields& fields) {
  const std::string hostId = model_->entry().project.hostId;
  ProviderContainer& container = context_.container;
  // Holds the container and a copied host id, not the pane, because the save may ask for the
  // handle after the pane is gone or shows another project.
  HostHandleGetter handle = [&container, hostId] { return NewSessionLauncherPaneModel::hostHandle(container, hostId); };
  spawn(fields.save(std::move(handle), stillShown()), "provider key save");
}

void NewSessionLauncherPane::refreshSetup() {
  if (!setup_) {
    setup_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    zaiFields_ = std::make_unique<ProviderLaunchFields>(
        zaiKey_, context_.theme, ProviderKeyCardActions{.save = [this] { saveKey(zaiKey_); }});
    deepseekFields_ = std::make_unique<ProviderLaunchFields>(
        deepseekKey_, context_.theme, ProviderKeyCardActions{.save = [this] { saveKey(deepseekKey_); }});
    for (Gtk::Widget* fields : {static_cast<Gtk::Widget*>(zaiFields_.get()), static_cast<Gtk::Widget*>(deepseekFields_.get())}) {
      // place() calls show_all() on the whole view, which would bring up both key cards; their
      // visibility is decided below from the kind instead.
      fields->set_no_show_all(true);
      setup_->pack_end(*fields, Gtk::PACK_SHRINK);
    }
  }
  const auto& hostId = model_->entry().project.hostId;
  if (const auto brand = model_->bootstrapBrand()) {
    const std::string profile = model_->bootstrapProfileId(*brand);
    if (!card_) {
      card_ = std::make_unique<AgentBootstrapCard>(context_, hostId, *brand, profile);
      setup_->pack_start(*card_, Gtk::PACK_SHRINK);
      setup_->reorder_child(*card_, 0);
    } else if (card_->key() != AgentBrandProfileKey{*brand, hostId, profile}) {
      card_->setKey(hostId, *brand, profile);
    }
    card_->show();
  } else if (card_) {
    card_->hide();
  }
  const auto kind = model_->kind();
  const bool blockingGap = model_->bootstrapBlocking() && !model_->bootstrapPending();
  // In refresh() this still names the layout of the pass before, as place() has not run yet; when
  // the layout changes, place() calls this method once more, which sets the margins right.
  const bool terminalFirst = shown_ == LauncherPaneLayout::terminalFirst;
  // A key not yet known counts like a missing one. With a blocking, no longer pending bootstrap
  // and kind zai, a presence of empty or false gives the zai fields 24 px above; true gives 0. The
  // gap below follows the same test but asks for the terminal layout.
  const auto placeFields = [&](ProviderLaunchFields& fields, bool wanted, const std::optional<bool>& present) {
    fields.set_visible(wanted);
    if (!wanted) return;
    fields.show_all();
    fields.set_margin_top(blockingGap && present != std::optional<bool>(true) ? kSetupGap : 0);
    // Under the draft terminal the chips keep their distance from a card.
    fields.set_margin_bottom(terminalFirst && present != std::optional<bool>(true) ? kSetupGap : 0);
  };
  placeFields(*zaiFields_, kind == NewSessionKind::zai, model_->zaiKeyPresent());
  placeFields(*deepseekFields_, kind == NewSessionKind::deepseek, model_->deepseekKeyPresent());
  if (card_) card_->set_margin_bottom(terminalFirst && blockingGap ? kSetupGap : 0);
}

// Gives no label for an empty id, while the profile list is not loaded, and for an id the list
// does not hold under this kind. The match is on kind and id together. The subscription in
// refreshChips() asks for another refresh when the list changes.
std::optional<std::string> NewSessionLauncherPane::profileLabel(AgentCliKind kind, const std::string& profileId) const {
  if (profileId.empty()) return std::nullopt;
  const auto profiles = context_.container.read(agentCliProfilesProvider(model_->entry().project.hostId));
  const auto* list = profiles.valueOrNull();
  if (list == nullptr) return std::nullopt;
  for (const auto& profile : *list) {
    if (profile.kind == kind && profile.id == profileId) return profile.label;
  }
  return std::nullopt;
}

SessionKindChipsInputs NewSessionLauncherPane::chipInputs() const {
  const auto defaults = model_->defaults();
  SessionKindChipsInputs inputs;
  inputs.selected = model_->kind();
  inputs.recentKinds = defaults.recentKinds;
  inputs.claudeProfileLabel = profileLabel(AgentCliKind::claude, defaults.claudeProfileId);
  inputs.codexProfileLabel = profileLabel(AgentCliKind::codex, defaults.codexProfileId);
  inputs.piFlavor = model_->piFlavor();
  return inputs;
}

SessionKindChipsTrailing NewSessionLauncherPane::chipTrailing() {
  SessionKindChipsTrailing trailing;
  if (model_->reachingEntry()) return trailing;
  const auto caret = [this](AgentCliKind kind) -> ChipTrailingBuilder {
    // Makes a new managed widget each time it is called. The defaults are read in the click
    // handler, not here, so the sheet opens on the profile saved at that moment.
    return [this, kind](Argb color) -> Gtk::Widget* {
      return Gtk::make_managed<AgentProfileCaret>(color, [this, kind] {
        const auto defaults = model_->defaults();
        const std::string current = kind == AgentCliKind::claude ? defaults.claudeProfileId : defaults.codexProfileId;
        // The choice may come after the pane is gone, so it captures the bare model pointer and
        // tests the weak reference before using it: the destructor empties that reference before
        // it destroys the model.
        auto* model = model_.get();
        auto chosen = [model, kind, weak = weak_.weakRef()](const std::string& id) {
          if (!weak) return;
          model->mutate([kind, id](NewSessionDefaults next) {
            (kind == AgentCliKind::claude ? next.claudeProfileId : next.codexProfileId) = id;
            return next;
          });
        };
        spawn(showAgentCliProfileSheet(context_, kind, model_->entry().project.hostId, std::move(chosen), current,
                                       stillShown()),
              "profile sheet");
      });
    };
  };
  trailing.claude = caret(AgentCliKind::claude);
  trailing.codex = caret(AgentCliKind::codex);
  if (piFlavorChoiceVisible(model_->installedPiFlavors())) {
    trailing.pi = [this](Argb color) -> Gtk::Widget* {
      return Gtk::make_managed<AgentProfileCaret>(
          color,
          [this] {
            auto* model = model_.get();
            auto picked = [model, weak = weak_.weakRef()](PiFlavor flavor) {
              if (!weak) return;
              model->mutate([flavor](NewSessionDefaults next) {
                next.piFlavor = flavor;
                return next;
              });
            };
            spawn(showPiFlavorSheet(context_, std::move(picked), model_->piFlavor()), "pi flavour sheet");
          },
          "new-session-pi-flavor-caret");
    };
  }
  return trailing;
}

void NewSessionLauncherPane::refreshChips() {
  const auto& hostId = model_->entry().project.hostId;
  if (profilesHost_ != hostId) {
    profilesHost_ = hostId;
    profilesSubscription_ = context_.container.listen(
        agentCliProfilesProvider(hostId), [this](const auto&, const auto&) { refresh(); }, false);
  }
  const bool piCaret = piFlavorChoiceVisible(model_->installedPiFlavors()) && !model_->reachingEntry();
  if (!chips_) {
    chips_ = std::make_unique<SessionKindChips>(
        texts_, chipInputs(),
        [this](NewSessionKind kind) { context_.container.read(newSessionDefaultsProvider.notifier())->setKind(kind); },
        chipTrailing(), context_.theme);
    // The flag is kept in the pointer itself: 1 is stored as a non-null pointer, 0 as null, and
    // null is also what get_data() gives for a name not set. Nothing is allocated and the pointer
    // is not to be dereferenced.
    chips_->set_data("pi-caret", reinterpret_cast<void*>(piCaret ? 1 : 0));
    return;
  }
  chips_->setInputs(chipInputs());
  const bool hadPiCaret = chips_->get_data("pi-caret") != nullptr;
  if (hadPiCaret != piCaret) {
    chips_->set_data("pi-caret", reinterpret_cast<void*>(piCaret ? 1 : 0));
    chips_->setTrailing(chipTrailing());
  }
}

void NewSessionLauncherPane::buildComposerColumn() {
  // One column serves one draft key. A refresh with the same key stops here, which keeps the
  // composer widget, with its focus, while the user types; another key throws the composer away
  // and builds a new one.
  if (composerColumn_ && composerDraftKey_ == model_->draftKey()) return;
  // The old column's container is noted so the new one can take its place. On a first build there
  // is none, and place() puts the column in.
  const bool placed = composerColumn_ && composerColumn_->get_parent();
  Gtk::Container* parent = placed ? composerColumn_->get_parent() : nullptr;
  if (composerColumn_) detach(*composerColumn_);
  composer_.reset();
  conflictHint_.reset();
  composerColumn_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  composerDraftKey_ = model_->draftKey();
  conflictHint_ = std::make_unique<ComposerDraftConflictHint>(context_.container, composerDraftKey_, context_.l10n,
                                                              context_.theme);
  composerColumn_->pack_start(*conflictHint_, Gtk::PACK_SHRINK);

  const auto& project = model_->entry().project;
  AgentComposerOptions options;
  options.hostId = project.hostId;
  options.projectPath = project.path.empty() ? std::nullopt : std::optional<std::string>(project.path);
  options.controller = buffer_;
  options.attachments = &model_->attachments();
  options.hintText = model_->composerHint();
  options.busy = model_->launching();
  if (model_->launchEnabled()) options.onSend = [this] { launch(); };
  options.fieldKey = "new-session-composer-field";
  options.sendButtonKey = "new-session-composer-send";
  options.contextBuilder = [this](Gtk::Widget* escButton) { return buildContextRow(escButton); };
  options.focusRequests = &model_->focusRequests();
  options.dismissRequests = &dismissRequests_;
  options.onEditingLease = [this](ComposerEditingLease lease) {
    model_->updateEditingLease(lease.composing, lease.hasFocus);
  };
  options.allowEmptySend = model_->emptyStartAllowed();
  options.previewOwner = composerPreviewOwnerForNewSession(project.hostId, project.id);
  auto* pins = Gtk::make_managed<PinnedPathsRow>(context_.container, project.id, std::nullopt, std::nullopt,
                                                 PinnedPathsRowActions{}, context_.theme, context_.l10n);
  pins->followPins();
  options.pinnedPathsRow = pins;
  options.foldersButton = Gtk::make_managed<ComposerFoldersButton>(context_.container, context_.theme, context_.l10n);
  // The strip is made before the composer it belongs to, so it gets a function that looks
  // composer_ up when asked: null until the assignment below, the new composer after it.
  options.attachmentSlots = composerAttachmentSlots(buildComposerAttachmentStrip(
      context_.container, model_->attachments(), texts_, context_.theme,
      {.hostId = project.hostId,
       .projectPath = options.projectPath,
       .previewOwner = options.previewOwner,
       .rebuild = [this] { queue_resize(); },
       .afterFrame = afterFramesOf(weak_.weakRef())},
      [this] { return composer_.get(); }, field_, stripFocus_));
  composer_ = std::make_unique<AgentComposer>(context_.container, context_.overlay, texts_, context_.theme,
                                              std::move(options));
  // The new composer has seen none of the setters. With the remembered inputs gone,
  // refreshComposer() finds a difference and sends them all.
  composerInputs_.reset();
  composerColumn_->pack_start(*composer_, Gtk::PACK_SHRINK);
  pillsShown_.clear();
  // add() appends, and the column is the last child in either layout: alone in composerSlot_, or
  // after setup and chips in the quick-start column.
  if (parent) parent->add(*composerColumn_);
  composerColumn_->show_all();
}

Gtk::Widget* NewSessionLauncherPane::buildContextRow(Gtk::Widget* escButton) {
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller->set_size_request(-1, 18);
  styleOverlayIndicatorsUpFront(*scroller);
  scroller->set_hexpand(true);
  contextRow_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, kSide);
  escButton_ = escButton;
  if (escButton) contextRow_->pack_start(*escButton, Gtk::PACK_SHRINK);
  scroller->add(*contextRow_);
  // The earlier pills and the screen pill belonged to the previous composer's row, so their
  // pointers are dropped, not removed one by one. Empty lists and a null screenPill_ make
  // refreshPills() and refreshScreenPill() fill the new row.
  pillsShown_.clear();
  pillViews_.clear();
  screenPill_ = nullptr;
  return scroller;
}

std::vector<LauncherContextPill> NewSessionLauncherPane::contextPills() const {
  if (model_->reachingEntry() || !model_->showComposerContext()) return {};
  const auto& hostId = model_->entry().project.hostId;
  LauncherPillInputs inputs;
  inputs.kind = model_->kind();
  inputs.activeBrand = model_->activeBrand();
  inputs.defaults = model_->defaults();
  const auto options = context_.container.read(cliOptionsProvider(hostId));
  if (const auto* probed = options.valueOrNull()) inputs.cliOptions = *probed;
  ProviderContainer& container = context_.container;
  inputs.catalogue = [&container, hostId](AgentBrand brand) {
    return container.read(launcherCatalogProvider(ModelCatalogKey{brand, hostId}))->models;
  };
  return launcherContextPills(*texts_, inputs);
}

void NewSessionLauncherPane::refreshPills() {
  if (!contextRow_) return;
  const auto& hostId = model_->entry().project.hostId;
  if (optionsHost_ != hostId) {
    optionsHost_ = hostId;
    optionsSubscription_ = context_.container.listen(
        cliOptionsProvider(hostId), [this](const auto&, const auto&) { refresh(); }, false);
  }
  auto pills = contextPills();
  // An equal list with a view for each pill keeps its widgets. The screen pill is still brought up
  // to date, as its state is not part of that list.
  if (pills == pillsShown_ && pillViews_.size() == pills.size()) return refreshScreenPill();
  for (auto* view : pillViews_) contextRow_->remove(*view);
  pillViews_.clear();
  pillsShown_ = pills;
  auto* model = model_.get();
  LauncherPillWrites writes;
  writes.mutate = [model](std::function<NewSessionDefaults(NewSessionDefaults)> change) { model->mutate(change); };
  writes.applySelection = [model](AgentBrand brand, BrandSelection selection) {
    const auto [savedModel, savedEffort] = model->selectionFor(brand);
    // A selection may carry one half: with saved model M and effort low, a selection of effort
    // high alone is applied as M and high.
    model->applySelection(brand, selection.model.value_or(savedModel), selection.effort.value_or(savedEffort));
  };
  pillViews_ = buildLauncherContextPills(context_, hostId, pills, std::move(writes), stillShown());
  for (auto* view : pillViews_) {
    contextRow_->pack_start(*view, Gtk::PACK_SHRINK);
    view->show_all();
  }
  refreshScreenPill();
}

void NewSessionLauncherPane::refreshScreenPill() {
  if (!contextRow_) return;
  const auto& hostId = model_->entry().project.hostId;
  if (screenHost_ != hostId) {
    screenHost_ = hostId;
    auto again = [this](const auto&, const auto&) { refreshScreenPill(); };
    screenStatusSubscription_ = context_.container.listen(hostScreenAccessStatusProvider(hostId), again, false);
    screenDefaultsSubscription_ = context_.container.listen(hostScreenAccessDefaultsProvider, again, false);
  }
  if (!screenPill_) {
    screenPill_ = Gtk::make_managed<ScreenAccessPill>(context_.theme, texts_, nullptr);
    screenPill_->set_name("new-session-screen-access");
    setAccessibleId(*screenPill_, "new-session-screen-access");
    screenPill_->set_no_show_all(true);
    contextRow_->pack_start(*screenPill_, Gtk::PACK_SHRINK);
  }
  // Set on each run because the pill outlives a change of host, and the tap must open the sheet
  // for the host shown now.
  screenPill_->setOnTap([this, hostId] {
    spawn(showScreenAccessSheet(context_, ScreenAccessSheetInputs{.hostId = hostId}), "screen access sheet");
  });
  // No session yet: the pill reads what the host's default gives one.
  const auto probe = publishedProbe(context_.container.read(hostScreenAccessStatusProvider(hostId)));
  const auto defaults = context_.container.read(hostScreenAccessDefaultsProvider);
  const auto found = defaults->find(hostId);
  const auto state =
      model_->reachingEntry() || !model_->showComposerContext()
          ? HostScreenAccessState::unavailable
          : hostScreenAccessStateOf(probe, std::nullopt, std::nullopt, found != defaults->end() && found->second);
  screenPill_->setState(state);
  // Pills added by refreshPills() are packed behind this one; position -1 moves it to the end
  // again.
  contextRow_->reorder_child(*screenPill_, -1);
  if (state == HostScreenAccessState::unavailable) {
    screenPill_->hide();
  } else {
    // Not show_all: the pill keeps out of the row's show_all on purpose.
    screenPill_->show_all_children();
    screenPill_->show();
  }
}

void NewSessionLauncherPane::refreshComposer() {
  if (!composer_) return;
  // Each setter redraws the send button, and the pane refreshes on every
  // keystroke: only a change reaches the composer.
  ComposerInputs inputs{model_->launching(), model_->composerHint(), model_->emptyStartAllowed(),
                        model_->launchEnabled()};
  if (inputs == composerInputs_) return;
  composer_->setBusy(inputs.busy);
  composer_->setHintText(inputs.hint);
  composer_->setAllowEmptySend(inputs.allowEmptySend);
  if (inputs.sends) {
    composer_->setOnSend([this] { launch(); });
  } else {
    composer_->setOnSend(nullptr);
  }
  composerInputs_ = std::move(inputs);
}

void NewSessionLauncherPane::launch() {
  runInBackground(model_->launch(), "launch");
  refresh();
}

void NewSessionLauncherPane::refreshIdeaLink() {
  if (!ideaLinkSlot_ || shown_ != LauncherPaneLayout::composerFirst) return;
  const auto link = model_->ideaLink();
  if (ideaLinkShown_ == link) return;
  ideaLinkShown_ = link;
  if (ideaLink_) ideaLinkSlot_->remove(*ideaLink_);
  ideaLink_ = nullptr;
  if (link == LauncherIdeaLink::none) return;
  const bool editing = link == LauncherIdeaLink::doneEditing;
  const std::string lead(editing ? texts_->sessionEditingSavedIdea() : texts_->sessionComeBackLater());
  const std::string action(editing ? texts_->sessionDoneEditing() : texts_->sessionSaveAsIdea());
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_relief(Gtk::RELIEF_NONE);
  button->set_halign(Gtk::ALIGN_CENTER);
  button->set_margin_top(8);
  button->set_name(editing ? "new-session-deselect-idea" : "new-session-save-idea");
  setAccessibleId(*button, button->get_name());
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  const auto theme = context_.theme();
  auto* leadLabel = Gtk::make_managed<Gtk::Label>();
  leadLabel->set_text(lead);
  setLabelAttributes(*leadLabel, KitTextStyle{theme.fontFamily, 12, 400, 0},
                     withOpacity(theme.colorScheme.onSurfaceVariant, 0.8));
  auto* actionLabel = Gtk::make_managed<Gtk::Label>();
  actionLabel->set_text(action);
  setLabelAttributes(*actionLabel, KitTextStyle{theme.fontFamily, 12, 500, 0}, theme.colorScheme.primary);
  line->pack_start(*leadLabel, Gtk::PACK_SHRINK);
  line->pack_start(*actionLabel, Gtk::PACK_SHRINK);
  button->add(*line);
  button->get_accessible()->set_name(lead + action);
  // Leaving an idea is done when deselectIdea() returns, so the pane is refreshed on the spot; a
  // save runs on in the background and a failure of it goes to the log.
  button->signal_clicked().connect([this, editing] {
    if (editing) {
      model_->deselectIdea();
      refresh();
    } else {
      runInBackground(model_->saveIdea(), "idea save");
    }
  });
  ideaLink_ = button;
  ideaLinkSlot_->pack_start(*button, Gtk::PACK_SHRINK);
  button->show_all();
}

void NewSessionLauncherPane::refreshTerminal() {
  // The draft terminal is handled just while its layout is shown and the pane is mapped, so a
  // hidden pane does not take the tab back from another screen that shows it; on_map() makes up
  // for what was skipped.
  if (!terminalSlot_ || !model_ || shown_ != LauncherPaneLayout::terminalFirst || !get_mapped()) return;
  quickStart_->set_reveal_child(model_->quickStartVisible().value());
  const auto& tab = model_->draftTab();
  // The screen is made once, with the first tab, in the spinner's place, and kept for later tabs.
  // The spinner's pointer is cleared because the managed widget goes when it leaves its container.
  if (tab && !screen_) {
    screen_ = std::make_unique<TerminalScreen>(context_.container, context_.theme);
    terminalSlot_->remove(*terminalSpinner_);
    terminalSpinner_ = nullptr;
    terminalSlot_->pack_start(*screen_, Gtk::PACK_EXPAND_WIDGET);
    screen_->show();
  }
  if (!screen_) return;
  // Comparing with the last tab keeps showTab() for real changes, among them a tab that is gone.
  // on_unmap() clears screenTab_, so a return to the pane counts as one.
  if (tab != screenTab_) {
    screenTab_ = tab;
    screen_->showTab(tab);
    screen_->setActive(true);
  }
  screen_->setGhostText(model_->launchPreview().value());
}

}  // namespace vessa::ui
