/*
 * Runs the sheet for choosing or adding a CLI profile, and draws two small widgets, a caret and a
 * label tag. The coroutine and the body share the model and an optional that the body fills; the
 * string the route closes with tells the coroutine whether to read it. A tap on a segment goes to
 * choose, Enter and the check button go to submit, and both end by closing the route. Model
 * changes come back through refresh.
 */
#include "ui/agent_cli/agent_profile_sheet.h"

#include <cmath>

#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/segmented_control.h"

namespace vessa::ui {

namespace {

constexpr const char* kAddedResult = "agent-profile-added";
constexpr double kCaretSize = 20;
constexpr double kTagRadius = 6;
constexpr double kTagPaddingX = 6;
constexpr double kTagPaddingY = 2;

KitTextStyle fieldStyle(const AppTheme& theme) { return {theme.fontFamily, 14, 500, 0}; }
KitTextStyle tagStyle(const AppTheme& theme) { return {theme.fontFamily, 11, 600, 0}; }

}  // namespace

Task<std::optional<AgentCliProfile>> showAgentCliProfileSheet(FrameContext& context, AgentCliKind kind,
                                                              std::string hostId,
                                                              std::function<void(const std::string&)> onChosen,
                                                              std::string currentProfileId,
                                                              std::function<bool()> callerMounted) {
  const auto texts = context.l10n.l10n();
  auto& overlay = context.overlay;
  auto model = std::make_shared<AgentProfileSheetModel>(context.container, std::move(hostId), kind, texts);
  // Shared by the coroutine and the body's callback, so the profile can still be read here once
  // the overlay has closed and the body may be gone.
  auto added = std::make_shared<std::optional<AgentCliProfile>>();
  OverlayOptions options;
  options.title = std::string(texts->profileProfilesTitle(agentCliKindDisplayName(kind)));
  options.description = std::string(texts->profileChooseOrAddProfile());
  options.content = Gtk::make_managed<AgentProfileSheetBody>(model, std::move(currentProfileId), std::move(onChosen),
                                                             context.theme,
                                                             [added](AgentCliProfile profile) { *added = profile; });
  // Both are taken before the wait: the overlay may be gone when it ends, and the slot pointer is
  // used only after shownOn has confirmed that the overlay still lives.
  auto shownOn = overlay.weakRef();
  auto* slot = &overlay.slot();
  const auto closed = co_await overlay.show(std::move(options));
  // Picking an existing profile closes with no result and ends here with nullopt; onChosen has
  // already reported that pick.
  if (closed != kAddedResult || !*added) co_return std::nullopt;
  if (shownOn && (!callerMounted || callerMounted())) {
    AppSnackBars::showInfo(*slot, std::string(kind == AgentCliKind::claude ? texts->profileProfileSignInClaude()
                                                                            : texts->profileProfileSignInCodex()));
  }
  co_return *added;
}

AgentProfileSheetBody::AgentProfileSheetBody(std::shared_ptr<AgentProfileSheetModel> model, std::string currentProfileId,
                                             std::function<void(const std::string&)> onChosen,
                                             std::function<AppTheme()> theme, std::function<void(AgentCliProfile)> added)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      model_(std::move(model)),
      currentProfileId_(std::move(currentProfileId)),
      onChosen_(std::move(onChosen)),
      theme_(std::move(theme)),
      added_(std::move(added)) {
  set_name("agent-profile-sheet");
  setAccessibleId(*this, "agent-profile-sheet");
  const auto look = theme_();

  field_.set_name("agent-profile-add-field");
  field_.set_has_frame(false);
  field_.set_alignment(0.5);
  // One character as width lets the entry shrink to the size request that refresh computes from
  // the text; the default width would keep it wide.
  field_.set_width_chars(1);
  field_.set_max_width_chars(1);
  field_.set_placeholder_text(std::string(model_->texts().profileAddProfile()));
  field_.set_activates_default(false);
  field_.signal_changed().connect([this] { model_->setLabel(field_.get_text()); });
  field_.signal_activate().connect([this] { submit(); });
  confirm_ = Gtk::make_managed<AppActionButton>(std::string(model_->texts().profileAddProfile()), ActionStyle::bare,
                                                theme_, KitIcon::check, true);
  confirm_->set_name("agent-profile-add-confirm");
  confirm_->setForeground(look.colorScheme.primary);
  // Keeps the show_all in fieldSegment from revealing the button; refresh decides whether it is
  // visible.
  confirm_->set_no_show_all(true);
  confirm_->signal_clicked().connect([this] { submit(); });
  fieldRow_.pack_start(field_, Gtk::PACK_SHRINK);
  fieldRow_.pack_start(*confirm_, Gtk::PACK_SHRINK);

  // Made with its first selection, so opening does not animate to it.
  const auto profiles = model_->profiles();
  // Remembered here so that the refresh at the end of the constructor finds the same list and does
  // not rebuild the segments.
  shownSegments_ = agentProfileSegments(profiles, model_->kind(), model_->defaultLabel());
  segments_ = Gtk::make_managed<AppSegmentedControl>(
      segmentsOf(shownSegments_), agentProfileSelection(profiles, model_->kind(), currentProfileId_),
      [this](const std::string& value) { choose(value); }, theme_);
  segments_->set_halign(Gtk::ALIGN_CENTER);
  scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller_.set_propagate_natural_height(true);
  scroller_.set_propagate_natural_width(true);
  scroller_.add(*segments_);
  pack_start(scroller_, Gtk::PACK_SHRINK);

  error_.set_name("agent-profile-error");
  error_.set_line_wrap(true);
  error_.set_no_show_all(true);
  setLabelAttributes(error_, {look.fontFamily, 12, 400, 0}, look.colorScheme.error);
  pack_start(error_, Gtk::PACK_SHRINK);

  model_->setOnChanged([this] { refresh(); });
  refresh();
}

// Invalidates the weak references first, so an add still in flight sees the body as gone. The
// model is shared and can outlive the body, so the callback that captures this is cleared.
// fieldRow_ is a plain member and leaves its managed holder before it is destroyed.
AgentProfileSheetBody::~AgentProfileSheetBody() {
  weak_.invalidate();
  model_->setOnChanged({});
  if (auto* parent = fieldRow_.get_parent()) static_cast<Gtk::Container*>(parent)->remove(fieldRow_);
}

Gtk::Widget* AgentProfileSheetBody::fieldSegment() {
  // The field outlives every rebuild of the segments, so typing and focus
  // survive a change of the host's list.
  if (auto* parent = fieldRow_.get_parent()) static_cast<Gtk::Container*>(parent)->remove(fieldRow_);
  auto* holder = Gtk::make_managed<Gtk::Box>();
  holder->pack_start(fieldRow_, Gtk::PACK_SHRINK);
  holder->show_all();
  return holder;
}

// Compares with the list last shown, so a model change that leaves the profiles alone does not
// rebuild the control around the field being edited.
void AgentProfileSheetBody::rebuildSegments() {
  const auto items = agentProfileSegments(model_->profiles(), model_->kind(), model_->defaultLabel());
  if (items == shownSegments_) return;
  shownSegments_ = items;
  segments_->setSegments(segmentsOf(items));
}

// Gives the add item a builder that places the text field in its segment. The CLI's own
// configuration has an empty value, so its global key needs a word of its own: an item "work"
// becomes "agent-profile-segment-work", an empty one "agent-profile-segment-default".
std::vector<AppSegmentedSegment> AgentProfileSheetBody::segmentsOf(const std::vector<AgentProfileSegmentItem>& items) {
  std::vector<AppSegmentedSegment> segments;
  for (const auto& item : items) {
    AppSegmentedSegment segment{.value = item.value, .label = item.label};
    segment.key = item.value;
    if (item.value == kAddProfileSegmentValue) {
      segment.globalKey = "agent-profile-add-segment";
      segment.builder = [this](Argb) { return fieldSegment(); };
    } else {
      segment.globalKey = "agent-profile-segment-" + (item.value.empty() ? std::string("default") : item.value);
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

// Rebuilds before selecting, so the selected value is applied to the current segments. The
// selection comes from currentProfileId_, so typing in the field does not move it.
void AgentProfileSheetBody::refresh() {
  rebuildSegments();
  segments_->setSelected(agentProfileSelection(model_->profiles(), model_->kind(), currentProfileId_));
  const auto look = theme_();
  // Measuring happens outside drawing, so it needs a scratch context. An empty field is measured
  // by its placeholder, so the width follows the hint.
  ScratchContext scratch;
  const std::string shown = field_.get_text().empty() ? std::string(model_->texts().profileAddProfile())
                                                      : std::string(field_.get_text());
  const KitText measured(scratch.cr, shown, fieldStyle(look));
  field_.set_size_request(static_cast<int>(std::ceil(agentProfileFieldWidth(measured.width()))), -1);
  field_.set_sensitive(!model_->busy());
  confirm_->set_visible(model_->canAdd());
  const auto line = model_->errorLine();
  error_.set_text(line.value_or(""));
  error_.set_visible(line.has_value());
}

// Does nothing while an add is running, or for the add segment, which is no profile. An empty
// value passes through as the default. The callback runs before the close, since closing may take
// the body and its members with it.
void AgentProfileSheetBody::choose(const std::string& value) {
  if (model_->busy() || value == kAddProfileSegmentValue) return;
  if (onChosen_) onChosen_(value);
  UnifiedOverlay::closeRouteOf(*this, std::nullopt);
}

// Enter can arrive while the check button is hidden, so the state is tested here too. An attempt
// goes to the model when it can add or when an error line is showing.
void AgentProfileSheetBody::submit() {
  if (!model_->canAdd() && model_->errorLine() == std::nullopt) return;
  auto mounted = [weak = weak_.weakRef()] { return static_cast<bool>(weak); };
  // The lambda captures nothing and gets its values as parameters: those are copied into the
  // coroutine's frame, while captures would end with the temporary lambda. The shared model stays
  // alive through the wait, but body is a bare pointer.
  spawn(
      [](AgentProfileSheetBody* body, std::shared_ptr<AgentProfileSheetModel> model,
         std::function<bool()> mounted) -> Task<void> {
        auto profile = co_await model->add(mounted);
        // mounted is checked before body is touched, because the sheet can close during the wait.
        if (!profile || !mounted()) co_return;
        if (body->onChosen_) body->onChosen_(profile->id);
        // Stored before the close, because the waiting coroutine reads it once it sees
        // kAddedResult.
        body->added_(*profile);
        UnifiedOverlay::closeRouteOf(*body, std::string(kAddedResult));
      }(this, model_, mounted),
      "add a CLI profile");
}

AgentProfileCaret::AgentProfileCaret(Argb color, std::function<void()> onTap, std::string key) : color_(color) {
  set_name(key);
  setAccessibleId(*this, key);
  // Without a visible window the parent's background shows through; the input window lies above
  // any child and takes the clicks.
  set_visible_window(false);
  set_above_child(true);
  set_size_request(static_cast<int>(kCaretSize), static_cast<int>(kCaretSize));
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  signal_button_release_event().connect([onTap = std::move(onTap)](GdkEventButton* event) {
    // Other buttons travel on; a primary release returns true, which keeps it from the widgets
    // around the caret.
    if (event->button != GDK_BUTTON_PRIMARY) return false;
    if (onTap) onTap();
    return true;
  });
}

bool AgentProfileCaret::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto icon = KitText::icon(cr->cobj(), KitIcon::expandMore, kCaretSize);
  icon.paint(cr->cobj(), (get_allocated_width() - icon.width()) / 2, (get_allocated_height() - icon.height()) / 2,
             color_);
  return true;
}

AgentProfileTag::AgentProfileTag(std::string label, std::function<AppTheme()> theme)
    : label_(std::move(label)), theme_(std::move(theme)) {
  set_name("agent-profile-tag");
}

// Lets the tag shrink below its text: the minimum is 2 * 6 + 8 = 20 pixels whatever the label.
// Text 41.3 wide has a natural width of 53.3, rounded up to 54.
void AgentProfileTag::get_preferred_width_vfunc(int& minimum, int& natural) const {
  ScratchContext scratch;
  const KitText text(scratch.cr, label_, tagStyle(theme_()));
  minimum = static_cast<int>(2 * kTagPaddingX) + 8;
  natural = static_cast<int>(std::ceil(text.width() + 2 * kTagPaddingX));
}

void AgentProfileTag::get_preferred_height_vfunc(int& minimum, int& natural) const {
  ScratchContext scratch;
  const KitText text(scratch.cr, label_, tagStyle(theme_()));
  minimum = natural = static_cast<int>(std::ceil(text.height() + 2 * kTagPaddingY));
}

bool AgentProfileTag::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto theme = theme_();
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  roundedRectangle(cr->cobj(), {0, 0, width, height}, kTagRadius);
  setSourceArgb(cr->cobj(), theme.colorScheme.secondaryContainer, 0.7);
  cairo_fill(cr->cobj());
  KitText text(cr->cobj(), label_, tagStyle(theme));
  // Holds the text to the space between the paddings when the tag got less than its natural width:
  // at 40 pixels, 28 are left.
  text.setWidth(width - 2 * kTagPaddingX, 1);
  text.paint(cr->cobj(), kTagPaddingX, (height - text.height()) / 2, theme.colorScheme.onSecondaryContainer);
  return true;
}

}  // namespace vessa::ui
