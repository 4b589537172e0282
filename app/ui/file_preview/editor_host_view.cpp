#include "ui/file_preview/editor_host_view.h"

#include <glibmm/main.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <tuple>
#include <utility>

#include "core/async/task.h"
#include "core/providers/provider_container.h"
#include "l10n/gen/app_localizations.h"
#include "state/file_preview/editor_sessions.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/file_preview/outline_overlay.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/bars/adaptive_bar_row.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/voice_input/voice_input_button.h"

namespace vessa::ui {
namespace {

constexpr double kSpinnerSize = 36;
constexpr double kErrorIconSize = 40;
constexpr double kVoiceButtonSize = 40;

Task<std::vector<OutlineEntry>> outlineOf(WeakRef<EditorHostView> view) {
  auto* self = view.get();
  if (self == nullptr) co_return std::vector<OutlineEntry>{};
  co_return co_await self->controller().requestOutline();
}

Task<void> showNarrowOutline(WeakRef<EditorHostView> view, std::function<AppTheme()> theme, L10nContext l10n) {
  auto* self = view.get();
  if (self == nullptr) co_return;
  const auto entries = co_await self->controller().requestOutline();
  self = view.get();
  if (self == nullptr) co_return;
  const auto jump = [view](int position) {
    if (auto* shown = view.get()) shown->controller().jumpToOutline(position);
  };
  (void)showOutlineOverlay(*self, entries, jump, std::move(theme), *l10n.l10n());
}

Task<void> askThenLeave(WeakRef<EditorHostView> view, Future<std::optional<std::string>> answer,
                        std::function<void()> leaveAnyway) {
  const auto chosen = co_await std::move(answer);
  if (!view || chosen != std::string(overlayConfirmed)) co_return;
  leaveAnyway();
}

// The open error: what went wrong and Retry, centred in the body.
Gtk::Widget* openErrorCard(const AppTheme& theme, std::function<AppTheme()> themeSource, const AppLocalizations& texts,
                           const std::string& message, std::function<void()> onRetry) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name("editor-host-error");
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  card->set_margin_start(24);
  card->set_margin_end(24);
  auto* icon = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*icon, KitIcon::errorOutline);
  setLabelAttributes(*icon, KitTextStyle{.family = std::string(kitIconFontFamily), .size = kErrorIconSize},
                     theme.colorScheme.error);
  card->pack_start(*icon, Gtk::PACK_SHRINK);
  auto* title = Gtk::make_managed<Gtk::Label>(std::string(texts.editorCouldnTOpenFile2()));
  title->set_name("editor-host-error-title");
  setLabelAttributes(*title, {.family = theme.fontFamily, .size = 16, .weight = 600}, theme.colorScheme.error);
  card->pack_start(*title, Gtk::PACK_SHRINK);
  auto* text = Gtk::make_managed<Gtk::Label>(message);
  text->set_name("editor-host-error-message");
  text->set_line_wrap(true);
  text->set_lines(3);
  text->set_ellipsize(Pango::ELLIPSIZE_END);
  text->set_justify(Gtk::JUSTIFY_CENTER);
  text->set_max_width_chars(48);
  setLabelAttributes(*text, {.family = theme.fontFamily, .size = 14}, theme.colorScheme.onSurfaceVariant);
  card->pack_start(*text, Gtk::PACK_SHRINK);
  auto* retry = Gtk::make_managed<AppActionButton>(std::string(texts.commonRetry()), ActionStyle::normal,
                                                   std::move(themeSource), KitIcon::refresh);
  retry->set_name("editor-host-retry");
  retry->set_halign(Gtk::ALIGN_CENTER);
  retry->signal_clicked().connect(std::move(onRetry));
  card->pack_start(*retry, Gtk::PACK_SHRINK);
  return card;
}

}  // namespace

EditorHostView::EditorHostView(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
                               EditorHostInputs inputs)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      inputs_(std::move(inputs)),
      bodyHolder_(Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL)) {
  set_name("editor-host-view");
  bodyHolder_->set_name("editor-host-body");
  const auto weak = weak_.weakRef();
  EditorHostHooks hooks{
      .onChanged =
          [weak] {
            // The first read may end before the controller is in place.
            if (auto* self = weak.get(); self != nullptr && self->controller_) self->showBody();
          },
      .onOwnershipLost =
          [weak] {
            // Another view has the file now: draw again once this frame is done.
            Glib::signal_idle().connect_once([weak] {
              if (auto* self = weak.get()) {
                self->showBody();
                self->buildBar();
              }
            });
          },
      .onWarning =
          [weak](std::string message) {
            if (auto* self = weak.get()) {
              AppSnackBars::showWarning(*self->container_.read(snackBarSlotProvider), std::move(message));
            }
          },
  };
  controller_ = std::make_unique<EditorHostController>(
      editorHostServicesOf(container_, l10n_.l10n()),
      EditorHostFile{.hostId = inputs_.hostId,
                     .path = inputs_.entry.path,
                     .name = inputs_.entry.name,
                     .kind = inputs_.kind,
                     .readOnly = inputs_.readOnly},
      std::move(hooks));
  if (inputs_.adoptOutline) {
    inputs_.adoptOutline([weak] { return outlineOf(weak); },
                         [weak](int position) {
                           if (auto* self = weak.get()) self->controller_->jumpToOutline(position);
                         });
  }
  showBody();
  if (inputs_.bare) {
    pack_start(*bodyHolder_, Gtk::PACK_EXPAND_WIDGET);
  } else {
    barHolder_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    buildBar();
    if (inputs_.frame) {
      pack_start(*inputs_.frame(*bodyHolder_, *barHolder_), Gtk::PACK_EXPAND_WIDGET);
    } else {
      pack_start(*bodyHolder_, Gtk::PACK_EXPAND_WIDGET);
      pack_start(*barHolder_, Gtk::PACK_SHRINK);
    }
  }
  show_all_children();
}

EditorHostView::~EditorHostView() {
  weak_.invalidate();
  controller_.reset();
}

void EditorHostView::showBody() {
  for (auto* child : bodyHolder_->get_children()) released_.release(*bodyHolder_, *child);
  const AppTheme theme = theme_();
  const auto texts = l10n_.l10n();
  Gtk::Widget* shown = nullptr;
  if (controller_->loading()) {
    shown = Gtk::make_managed<PulseSpinner>(nullptr, theme_, kSpinnerSize);
    shown->set_halign(Gtk::ALIGN_CENTER);
    shown->set_valign(Gtk::ALIGN_CENTER);
  } else if (const auto& error = controller_->error()) {
    const auto weak = weak_.weakRef();
    shown = openErrorCard(theme, theme_, *texts, editorOpenErrorMessage(*texts, error), [weak] {
      if (auto* self = weak.get()) spawn(self->controller_->read(), "editor host retry");
    });
  } else {
    // Where the document surface sits.
    auto* surface = Gtk::make_managed<Gtk::DrawingArea>();
    surface->set_name("editor-host-surface");
    surface->signal_draw().connect([this, surface](const Cairo::RefPtr<Cairo::Context>& cr) {
      cr->rectangle(0, 0, surface->get_allocated_width(), surface->get_allocated_height());
      setSourceArgb(cr->cobj(), theme_().colorScheme.surface, 1);
      cr->fill();
      return true;
    });
    shown = surface;
  }
  bodyHolder_->pack_start(*shown, Gtk::PACK_EXPAND_WIDGET);
  bodyHolder_->show_all();
}

void EditorHostView::post(Json message) { spawn(controller_->postToEditor(std::move(message)), "editor host post"); }

void EditorHostView::buildBar() {
  if (barHolder_ == nullptr) return;
  for (auto* child : barHolder_->get_children()) released_.release(*barHolder_, *child);
  voiceSlot_ = nullptr;
  const auto texts = l10n_.l10n();
  const auto weak = weak_.weakRef();
  const auto guarded = [weak](void (EditorHostView::*step)()) {
    return [weak, step] {
      if (auto* self = weak.get()) (self->*step)();
    };
  };
  std::vector<Gtk::Widget*> actions;
  const auto named = [&](Gtk::Widget* action, const std::string& id) {
    action->set_name(id);
    setAccessibleId(*action, id);
    actions.push_back(action);
  };
  const auto& session = *controller_->session();
  if (inputs_.kind == FileEditorKind::docs && !inputs_.readOnly) {
    for (const auto& [label, menu] : {std::pair{std::string(texts->editorFile()), "file"},
                                      std::pair{std::string(texts->editorFormat()), "format"},
                                      std::pair{std::string(texts->editorInsert()), "insert"}}) {
      auto* button = Gtk::make_managed<AppActionButton>(label, ActionStyle::bare, theme_);
      button->signal_clicked().connect([weak, menu = std::string(menu)] {
        if (auto* self = weak.get()) self->post(Json{{"menu", menu}});
      });
      named(button, "editor-host-menu-" + std::string(menu));
    }
    named(Gtk::make_managed<IconButton>(std::string(texts->editorOpenDocumentOutline()), KitIcon::viewList, theme_,
                                        guarded(&EditorHostView::toggleOutline)),
          "editor-host-outline");
  }
  if (inputs_.kind == FileEditorKind::slides && !inputs_.readOnly && session.hasUndoHistory) {
    for (const auto& [label, action, enabled] :
         {std::tuple{std::string(texts->markdownEditorUndo()), "undo", session.canUndo},
          std::tuple{std::string(texts->markdownEditorRedo()), "redo", session.canRedo}}) {
      auto* button = Gtk::make_managed<AppActionButton>(label, ActionStyle::bare, theme_);
      button->set_sensitive(enabled);
      button->signal_clicked().connect([weak, action = std::string(action)] {
        if (auto* self = weak.get()) self->post(Json{{"action", action}});
      });
      named(button, "editor-host-" + std::string(action));
    }
  }
  if (!inputs_.readOnly && inputs_.kind != FileEditorKind::slides) {
    // The dictation button needs the window's overlay, known once placed.
    voiceSlot_ = Gtk::make_managed<Gtk::Box>();
    voiceSlot_->set_size_request(static_cast<int>(kVoiceButtonSize), static_cast<int>(kVoiceButtonSize));
    named(voiceSlot_, "editor-host-voice-slot");
  }
  if (inputs_.onFullscreen) {
    named(Gtk::make_managed<IconButton>(std::string(texts->editorFullScreenEditorOpen()), KitIcon::openInFull, theme_,
                                        [weak] {
                                          if (auto* self = weak.get()) self->leave(self->inputs_.onFullscreen);
                                        }),
          "editor-host-fullscreen");
  }
  named(Gtk::make_managed<IconButton>(std::string(texts->editorCloseEditor()), KitIcon::close, theme_,
                                      guarded(&EditorHostView::close)),
        "editor-host-close");
  auto* back = Gtk::make_managed<AppActionButton>(std::string(texts->editorReturnFolder()), ActionStyle::normal,
                                                  theme_, KitIcon::folderOpen);
  back->signal_clicked().connect([weak] {
    if (auto* self = weak.get()) self->leave(self->inputs_.onLeave);
  });
  named(back, "editor-host-return");
  barRow_ = Gtk::make_managed<AdaptiveBarRow>(inputs_.entry.name, std::move(actions),
                                              KitTextStyle{theme_().fontFamily, 14, 500}, 2);
  barRow_->set_name("editor-host-bar-row");
  barHolder_->pack_start(*barRow_, Gtk::PACK_EXPAND_WIDGET);
  barHolder_->show_all();
  placeVoiceButton();
}

void EditorHostView::on_hierarchy_changed(Gtk::Widget* previous) {
  Gtk::Box::on_hierarchy_changed(previous);
  placeVoiceButton();
}

void EditorHostView::placeVoiceButton() {
  if (voiceSlot_ == nullptr || !voiceSlot_->get_children().empty()) return;
  auto* overlay = overlayAbove(*this);
  if (overlay == nullptr) return;
  VoiceInputButtonOptions voice;
  voice.baseText = [] { return std::string(); };
  const auto weak = weak_.weakRef();
  voice.onTranscript = [weak](const std::string& text, bool finalText) {
    if (auto* self = weak.get()) self->controller_->handleVoiceTranscript(text, finalText);
  };
  voice.livePreview = false;
  auto* button = Gtk::make_managed<VoiceInputButton>(container_, *overlay, l10n_.l10n(), theme_, std::move(voice));
  button->set_name("editor-host-voice-input");
  setAccessibleId(*button, "editor-host-voice-input");
  voiceSlot_->pack_start(*button, Gtk::PACK_SHRINK);
  button->show();
}

void EditorHostView::leave(std::function<void()> then) {
  const auto weak = weak_.weakRef();
  controller_->leave(std::move(then), [weak](std::function<void()> leaveAnyway) {
    if (auto* self = weak.get()) self->askBeforeLeaving(std::move(leaveAnyway));
  });
}

void EditorHostView::askBeforeLeaving(std::function<void()> leaveAnyway) {
  auto* overlay = overlayAbove(*this);
  if (overlay == nullptr) return;
  const auto texts = l10n_.l10n();
  OverlayOptions options;
  options.asDialog = true;
  options.title = std::string(texts->editorSaveFailed());
  options.description = std::string(texts->editorLatestChangesWerenT());
  options.actions =
      UnifiedOverlay::confirmActions(*texts, theme_, std::string(texts->editorLeaveAnyway()), std::nullopt, true);
  spawn(askThenLeave(weak_.weakRef(), overlay->show(std::move(options)), std::move(leaveAnyway)),
        "editor host leave dialog");
}

void EditorHostView::close() {
  const auto weak = weak_.weakRef();
  leave([weak] {
    auto* self = weak.get();
    if (self == nullptr) return;
    if (self->inputs_.onClose) {
      self->inputs_.onClose();
    } else {
      UnifiedOverlay::closeRouteOf(*self, std::nullopt);
    }
  });
}

void EditorHostView::toggleOutline() {
  if (get_allocated_width() >= kWideOutlineWidth) {
    post(Json{{"action", "toggleOutline"}});
    return;
  }
  spawn(showNarrowOutline(weak_.weakRef(), theme_, l10n_), "editor host outline");
}

}  // namespace vessa::ui
