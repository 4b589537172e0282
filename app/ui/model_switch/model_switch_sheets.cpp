/*
 * Shows the model and permission choices in an overlay and returns what was picked. Each show
 * function makes a shared model, gives a SwitchSheetBody callbacks that read and change it, and
 * waits for the overlay to close. A tapped chip changes the model, then the body rebuilds its rows
 * from the model's present sections. A provider subscription refreshes the same body when new data
 * arrives, and ends after the overlay closes. Closing with the apply value returns the model's
 * choice; any other result returns none.
 */
#include "ui/model_switch/model_switch_sheets.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>
#include <gtkmm/togglebutton.h>

#include "l10n/gen/app_localizations.h"
#include "state/agent_control/model_catalog.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/plain_flow_box.h"

namespace vessa::ui {
namespace {

// What the Apply button closes the route with; both show functions compare the overlay's result
// against it.
constexpr const char* kApplied = "switch-sheet-apply";

// An empty value would leave a bare prefix, so it becomes "switch-chip-default".
std::string chipName(const std::string& value) { return "switch-chip-" + (value.empty() ? std::string("default") : value); }

}  // namespace

// Builds the fixed frame only. The callbacks are still unset here, so the caller assigns them and
// then calls refresh to fill the rows. The buttons sit outside rows_ and survive each rebuild.
SwitchSheetBody::SwitchSheetBody(std::string name, std::function<AppTheme()> theme, std::string cancelLabel,
                                 std::string applyLabel)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 24), theme_(std::move(theme)) {
  set_name(name);
  setAccessibleId(*this, name);
  pack_start(rows_, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  buttons->set_halign(Gtk::ALIGN_END);
  auto* cancel = Gtk::make_managed<AppActionButton>(std::move(cancelLabel), ActionStyle::normal, theme_);
  cancel->set_name("switch-sheet-cancel");
  // Closing without a value is what the show functions read as no choice.
  cancel->signal_clicked().connect([this] { UnifiedOverlay::closeRouteOf(*this, std::nullopt); });
  apply_ = Gtk::make_managed<AppActionButton>(std::move(applyLabel), ActionStyle::primary, theme_);
  apply_->set_name("switch-sheet-apply");
  setAccessibleId(*apply_, "switch-sheet-apply");
  apply_->signal_clicked().connect([this] {
    // Asked again at the click, as the answer may have changed since the last refresh set the
    // button's sensitivity.
    if (applyEnabled && applyEnabled()) UnifiedOverlay::closeRouteOf(*this, std::string(kApplied));
  });
  buttons->pack_start(*cancel, Gtk::PACK_SHRINK);
  buttons->pack_start(*apply_, Gtk::PACK_SHRINK);
  pack_start(*buttons, Gtk::PACK_SHRINK);
}

SwitchSheetBody::~SwitchSheetBody() = default;

// The choice goes in before the refresh, so the rebuilt sections already reflect it.
void SwitchSheetBody::chosen(std::size_t index, std::string value) {
  if (choose) choose(index, value);
  refresh();
}

// Rebuilds the rows from scratch, because a choice can add or remove whole sections. Unset
// callbacks count as no sections, no extra row and nothing to apply.
void SwitchSheetBody::refresh() {
  for (auto* child : rows_.get_children()) rows_.remove(*child);
  const auto look = theme_();
  const auto shown = sections ? sections() : std::vector<SheetSection>{};
  for (std::size_t index = 0; index < shown.size(); ++index) {
    const auto& section = shown[index];
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    auto* caption = Gtk::make_managed<Gtk::Label>(section.caption);
    caption->set_halign(Gtk::ALIGN_START);
    setLabelAttributes(*caption, KitTextStyle{look.fontFamily, 13, 600, 0}, look.colorScheme.onSurface);
    column->pack_start(*caption, Gtk::PACK_SHRINK);
    std::vector<Gtk::Widget*> chips;
    for (const auto& option : section.options) {
      auto* chip = Gtk::make_managed<Gtk::ToggleButton>(option.label);
      chip->set_name(chipName(option.value));
      setAccessibleId(*chip, chipName(option.value));
      // Set before the handler is connected, since set_active itself emits clicked and would
      // otherwise count as a choice by the user.
      chip->set_active(option.value == section.selected);
      // The slot outlives the local list of sections, so it carries its own copy.
      const std::string value = option.value;
      // A click on the selected chip toggles it off on screen; the rebuild that follows shows the
      // model's selection again.
      chip->signal_clicked().connect([this, index, value] {
        // Rebuilt after the click has finished with the chip; the slot goes
        // with the body.
        Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(*this, &SwitchSheetBody::chosen), index, value));
      });
      chips.push_back(chip);
    }
    column->pack_start(*Gtk::make_managed<PlainFlowBox>(chips), Gtk::PACK_SHRINK);
    rows_.pack_start(*column, Gtk::PACK_SHRINK);
  }
  if (extra) {
    if (auto* row = extra()) rows_.pack_start(*row, Gtk::PACK_SHRINK);
  }
  apply_->set_sensitive(applyEnabled && applyEnabled());
  // GTK 3 widgets start hidden, so the new rows have to be shown after each rebuild.
  rows_.show_all();
}

Task<std::optional<ModelSwitchChoice>> showModelSwitchOverlay(FrameContext& context, AgentBrand brand,
                                                              std::optional<std::string> currentThinking,
                                                              std::optional<std::string> currentModel,
                                                              std::string hostId,
                                                              std::optional<std::string> description) {
  const auto texts = context.l10n.l10n();
  // Shared, because the body's callbacks and the subscription use it while the sheet is open and
  // this coroutine reads the choice from it afterwards.
  auto model = std::make_shared<ModelSwitchSheetModel>(texts, brand, std::move(currentModel), std::move(currentThinking));
  const ModelCatalogKey key{brand, hostId};
  auto& container = context.container;
  // Puts in what the catalogue holds now, so that the first refresh can offer it without waiting
  // for the listener.
  model->setCatalog(shownModelCatalog(container, key).models);
  auto* body = Gtk::make_managed<SwitchSheetBody>("model-switch-sheet", context.theme,
                                                  std::string(texts->commonCancel()), std::string(texts->chatApply()));
  // The order matters: choose gets an index into this list. Effort and speed are left out when the
  // model has no such section.
  body->sections = [model] {
    std::vector<SheetSection> shown{model->modelSection()};
    if (auto effort = model->effortSection()) shown.push_back(*effort);
    if (auto speed = model->speedSection()) shown.push_back(*speed);
    return shown;
  };
  body->choose = [model](std::size_t index, const std::string& value) {
    if (index == 0) {
      model->chooseModel(value);
    } else if (index == 1 && model->effortSection()) {
      // Index 1 means effort only while that section is shown. With model, effort and speed, speed
      // is index 2; without effort it moves up to 1 and falls through to the tier.
      model->chooseEffort(value);
    } else {
      model->chooseTier(value);
    }
  };
  body->applyEnabled = [model] { return model->applyEnabled(); };
  body->refresh();
  // A catalogue that arrives while the sheet is open is offered at once.
  auto catalog = std::make_shared<ProviderSubscription>(container.listen(
      availableModelsProvider(key), [model, body, &container, key](const auto&, const auto&) {
        model->setCatalog(shownModelCatalog(container, key).models);
        body->refresh();
      }));
  OverlayOptions options;
  options.title = std::string(texts->chatModelThinking());
  // A description from the caller replaces the model's own text.
  options.description = description ? std::move(*description) : model->description();
  options.content = body;
  const auto closed = co_await context.overlay.show(std::move(options));
  // The listener holds a plain pointer to the body, so it ends as soon as the overlay has
  // returned.
  catalog.reset();
  // Cancel gives an empty result, which also differs from the apply value.
  if (closed != kApplied) co_return std::nullopt;
  co_return model->choice();
}

Task<std::optional<PermissionSwitchChoice>> showPermissionSwitchOverlay(FrameContext& context, AgentBrand brand,
                                                                        PermissionSwitchSheetModel::Current current,
                                                                        std::string hostId) {
  const auto texts = context.l10n.l10n();
  auto model = std::make_shared<PermissionSwitchSheetModel>(texts, brand, std::move(current));
  auto& container = context.container;
  // Options that are already loaded shape the first display. Otherwise the sheet opens without
  // them and the listener below adds them.
  if (const auto* probed = container.read(cliOptionsProvider(hostId)).valueOrNull()) model->setCliOptions(*probed);
  auto* body = Gtk::make_managed<SwitchSheetBody>("permission-switch-sheet", context.theme,
                                                  std::string(texts->commonCancel()), std::string(texts->chatApply()));
  // Either the single permission section or the list of codex sections; choose makes the same
  // distinction.
  body->sections = [model] {
    if (auto section = model->permissionSection()) return std::vector<SheetSection>{*section};
    return model->codexSections();
  };
  body->choose = [model](std::size_t index, const std::string& value) {
    // With a permission mode there is one section, so the index is ignored. Otherwise 0 is the
    // sandbox, 1 the approval and anything later the search.
    if (model->usesPermissionMode()) {
      model->choosePermissionMode(value);
    } else if (index == 0) {
      model->chooseSandbox(value);
    } else if (index == 1) {
      model->chooseApproval(value);
    } else {
      model->chooseSearch(value);
    }
  };
  body->applyEnabled = [model] { return model->applyEnabled(); };
  const auto theme = context.theme;
  // Runs at each refresh and builds new labels each time. A null answer adds no row, and the note
  // is drawn at 0.6 opacity, below the caption and value.
  body->extra = [model, theme]() -> Gtk::Widget* {
    const auto row = model->grokSandboxRow();
    if (!row) return nullptr;
    const auto look = theme();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    for (const auto& [text, style, alpha] : {std::tuple{row->caption, KitTextStyle{look.fontFamily, 13, 600, 0}, 1.0},
                                             std::tuple{row->value, KitTextStyle{look.fontFamily, 14, 400, 0}, 1.0},
                                             std::tuple{row->note, KitTextStyle{look.fontFamily, 11, 400, 0}, 0.6}}) {
      auto* label = Gtk::make_managed<Gtk::Label>(text);
      label->set_halign(Gtk::ALIGN_START);
      setLabelAttributes(*label, style, withOpacity(look.colorScheme.onSurface, alpha));
      column->pack_start(*label, Gtk::PACK_SHRINK);
    }
    return column;
  };
  body->refresh();
  auto probe = std::make_shared<ProviderSubscription>(
      container.listen(cliOptionsProvider(hostId), [model, body, &container, hostId](const auto&, const auto&) {
        // While no value is available the model keeps the options it had; the rows are rebuilt
        // either way.
        if (const auto* probed = container.read(cliOptionsProvider(hostId)).valueOrNull()) model->setCliOptions(*probed);
        body->refresh();
      }));
  OverlayOptions options;
  options.title = std::string(texts->chatPermissions());
  options.content = body;
  const auto closed = co_await context.overlay.show(std::move(options));
  probe.reset();
  if (closed != kApplied) co_return std::nullopt;
  co_return model->choice();
}

}  // namespace vessa::ui
