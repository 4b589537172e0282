/*
 * Shows the launcher's three option sheets, each as a coroutine that puts a body widget into the
 * frame context's overlay and waits for it to close. The plain picker hands the overlay's result
 * back to its caller, while the Codex and Pi sheets report through callbacks as the user chooses.
 * The Codex sheet keeps its state in a model and rebuilds its sections from that model after a
 * pick. The Pi sheet reports its pick and closes itself.
 */
#include "ui/launcher/launch_option_sheets.h"

#include <glibmm/main.h>

#include "l10n/gen/app_localizations.h"
#include "ui/agent_cli/agent_brand_icon.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/segmented_control.h"
#include "ui/launcher/launch_option_controls.h"

namespace vessa::ui {
namespace {

constexpr int kSectionGap = 20;
constexpr int kSheetIconSize = 22;

}  // namespace

Task<std::optional<std::string>> pickLaunchOption(FrameContext& context, std::string description,
                                                  std::vector<LaunchOption> options, std::string current,
                                                  std::string title) {
  OverlayOptions shown;
  shown.title = std::move(title);
  shown.description = std::move(description);
  shown.content = Gtk::make_managed<LaunchOptionPicker>(options, current, context.theme);
  co_return co_await context.overlay.show(std::move(shown));
}

Task<void> showPiFlavorSheet(FrameContext& context, std::function<void(PiFlavor)> onPicked, PiFlavor current) {
  const auto texts = context.l10n.l10n();
  OverlayOptions shown;
  shown.title = std::string(texts->commonPi());
  shown.description = std::string(texts->sessionChoosePiCli());
  shown.content = Gtk::make_managed<PiFlavorSheetBody>(*texts, current, std::move(onPicked), context.theme);
  co_await context.overlay.show(std::move(shown));
}

Task<void> showCodexAdvancedSheet(FrameContext& context, CodexSheetOpening opening, CodexSheetCallbacks callbacks) {
  const auto texts = context.l10n.l10n();
  OverlayOptions shown;
  // Title and description are copied, since the opening is moved whole into the sheet's body just
  // below.
  shown.title = opening.title;
  shown.description = opening.description;
  shown.content = Gtk::make_managed<CodexAdvancedSheet>(*texts, std::move(opening), std::move(callbacks), context.theme);
  co_await context.overlay.show(std::move(shown));
}

CodexAdvancedSheet::CodexAdvancedSheet(const AppLocalizations& texts, CodexSheetOpening opening,
                                       CodexSheetCallbacks callbacks, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, kSectionGap),
      model_(texts, std::move(opening)),
      callbacks_(std::move(callbacks)),
      theme_(std::move(theme)) {
  set_name("codex-advanced-sheet");
  setAccessibleId(*this, "codex-advanced-sheet");
  rebuild();
}

CodexAdvancedSheet::~CodexAdvancedSheet() = default;

// Replaces all three sections with new ones read from the model. The section pointers are set
// again each time, so a reference taken from sandboxSection() and its siblings before a pick no
// longer names the section on show.
void CodexAdvancedSheet::rebuild() {
  for (auto* child : get_children()) remove(*child);
  const auto add = [this](const CodexAdvancedSheetModel::Section& section, int index) {
    // The index travels with each tap to picked(), which tells the sections apart by it: 0 is
    // sandbox, 1 approvals and 2 search. The calls below and the switch there must keep the same
    // numbers.
    auto* view = Gtk::make_managed<PickerSection>(
        section.title, section.info, section.options, section.selected,
        [this, index](const std::string& value) {
          // Made anew once the tapped chip has finished its click; the idle
          // goes with the sheet.
          Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(*this, &CodexAdvancedSheet::picked), index, value));
        },
        theme_);
    pack_start(*view, Gtk::PACK_SHRINK);
    return view;
  };
  sandbox_ = add(model_.sandbox(), 0);
  approvals_ = add(model_.approvals(), 1);
  search_ = add(model_.search(), 2);
  show_all();
}

// Runs from the idle queued by a section's tap. The model takes the pick first, the callback hears
// what the model returns, and the sections are then built again from the model's new state.
void CodexAdvancedSheet::picked(int section, const std::string& value) {
  switch (section) {
    case 0:
      if (callbacks_.sandbox) callbacks_.sandbox(model_.pickSandbox(value));
      break;
    case 1:
      if (callbacks_.approval) callbacks_.approval(model_.pickApproval(value));
      break;
    default:
      if (callbacks_.search) {
        callbacks_.search(model_.pickSearch(value));
      } else {
        // With nobody listening the model still takes the pick, so the rebuilt section shows it.
        model_.pickSearch(value);
      }
      break;
  }
  rebuild();
}

PiFlavorSheetBody::PiFlavorSheetBody(const AppLocalizations& texts, PiFlavor current,
                                     std::function<void(PiFlavor)> onPicked, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), onPicked_(std::move(onPicked)) {
  set_name("pi-flavor-sheet");
  setAccessibleId(*this, "pi-flavor-sheet");
  std::vector<AppSegmentedSegment> segments;
  for (const auto& [flavor, value, label, key] :
       {std::tuple{PiFlavor::pi, "pi", std::string(texts.commonPi()), "pi-flavor-pi"},
        std::tuple{PiFlavor::omp, "omp", std::string(texts.commonOmp()), "pi-flavor-omp"}}) {
    AppSegmentedSegment segment{.value = value, .label = label};
    // The icon builder outlives this pass of the loop, so it keeps its own copy of the flavour.
    segment.leading = [flavor = flavor] {
      return Gtk::make_managed<AgentBrandIcon>(AgentKind::pi, std::nullopt, std::nullopt, flavor, kSheetIconSize);
    };
    segment.key = key;
    segment.globalKey = key;
    segments.push_back(std::move(segment));
  }
  // The control speaks in strings and the sheet in PiFlavor. In both directions "omp" means omp
  // and anything else counts as pi.
  segments_ = Gtk::make_managed<AppSegmentedControl>(
      std::move(segments), current == PiFlavor::omp ? "omp" : "pi",
      [this](const std::string& value) {
        // Reported before the close, while the sheet that owns onPicked_ is still up. The close
        // carries no value, as showPiFlavorSheet() does not use the overlay's result.
        if (onPicked_) onPicked_(value == "omp" ? PiFlavor::omp : PiFlavor::pi);
        UnifiedOverlay::closeRouteOf(*this, std::nullopt);
      },
      std::move(theme));
  // The control makes the segment widgets, so names and accessible ids can go on only now, found
  // by the global keys given above.
  for (const char* key : {"pi-flavor-pi", "pi-flavor-omp"}) {
    if (auto* segment = segments_->segmentWithGlobalKey(key)) {
      segment->set_name(key);
      setAccessibleId(*segment, key);
    }
  }
  segments_->set_halign(Gtk::ALIGN_CENTER);
  // The scroller asks for the control's own natural size and scrolls sideways when the sheet is
  // narrower than that; it does not scroll up and down.
  scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller_.set_propagate_natural_height(true);
  scroller_.set_propagate_natural_width(true);
  scroller_.add(*segments_);
  pack_start(scroller_, Gtk::PACK_SHRINK);
}

}  // namespace vessa::ui
