/*
 * Measures and draws stage chips from a list of labels and a current index. setStages stores a
 * changed value and queues a new size request and a redraw. The height request and on_draw both
 * measure with chipWidths and call layoutInstallStages with the same constants, so the height
 * asked for matches what is drawn. A chip's phase sets its text weight, check mark and colours,
 * and through the first two its width.
 */
#include "ui/agent_cli/install_stage_strip.h"

#include <algorithm>
#include <cmath>

#include "state/kit/kit_paint.h"

namespace vessa::ui {
namespace {

constexpr double kChipHeight = 24;
constexpr double kChipPadding = 8;
constexpr double kCheckSize = 14;
constexpr double kCheckGap = 3;
constexpr double kChevronSize = 14;
constexpr double kChevronWidth = 16;
constexpr double kLineGap = 6;
constexpr double kTextSize = 12;

enum class ChipPhase { done, current, ahead };

// With no current stage, or an index past the labels, every chip is ahead, even when the index
// equals the count. With three labels and current 1, the chips are done, current and ahead.
ChipPhase phaseOf(const BootstrapCardStages& stages, std::size_t index) {
  if (!stages.current || *stages.current >= stages.labels.size()) return ChipPhase::ahead;
  if (index < *stages.current) return ChipPhase::done;
  return index == *stages.current ? ChipPhase::current : ChipPhase::ahead;
}

KitTextStyle chipText(const AppTheme& theme, ChipPhase phase) {
  return {.family = theme.fontFamily, .size = kTextSize, .weight = phase == ChipPhase::current ? 600 : 500};
}

}  // namespace

InstallStageStrip::InstallStageStrip(std::function<AppTheme()> theme) : theme_(std::move(theme)) {
  set_name("agent-bootstrap-stages");
}

// A phase change alters widths through the check mark and the bolder text, so a new size is
// requested even if the labels stay the same.
void InstallStageStrip::setStages(BootstrapCardStages stages) {
  if (stages == stages_) return;
  stages_ = std::move(stages);
  queue_resize();
  queue_draw();
}

// Rounded up so the text fits: a label 40.3 wide takes 40.3 + 17 + 16 = 73.3, so 74, when done,
// and 56.3, so 57, without the check.
std::vector<double> InstallStageStrip::chipWidths() const {
  const auto theme = theme_();
  ScratchContext scratch;
  std::vector<double> widths;
  for (std::size_t index = 0; index < stages_.labels.size(); ++index) {
    const auto phase = phaseOf(stages_, index);
    KitText text(scratch.cr, stages_.labels[index], chipText(theme, phase));
    const double check = phase == ChipPhase::done ? kCheckSize + kCheckGap : 0;
    widths.push_back(std::ceil(text.width() + check + 2 * kChipPadding));
  }
  return widths;
}

InstallStageLayout InstallStageStrip::layoutFor(double width) const {
  return layoutInstallStages(chipWidths(), kChipHeight, kChevronWidth, kLineGap, width);
}

Gtk::SizeRequestMode InstallStageStrip::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

// The minimum is the widest chip plus one chevron slot; the natural width puts all chips in one
// row. Chips of 74, 57 and 60 give 74 + 16 = 90 and 74 + 73 + 76 = 223. An empty strip asks for 0,
// as max_element then has no element to point at.
void InstallStageStrip::get_preferred_width_vfunc(int& minimum, int& natural) const {
  const auto widths = chipWidths();
  double total = 0;
  for (std::size_t index = 0; index < widths.size(); ++index) total += widths[index] + (index ? kChevronWidth : 0);
  const double widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end()) + kChevronWidth;
  minimum = static_cast<int>(std::ceil(widest));
  natural = static_cast<int>(std::ceil(total));
}

void InstallStageStrip::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(layoutFor(width).height));
}

void InstallStageStrip::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int minimumWidth = 0, naturalWidth = 0;
  get_preferred_width_vfunc(minimumWidth, naturalWidth);
  get_preferred_height_for_width_vfunc(naturalWidth, minimum, natural);
}

bool InstallStageStrip::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const auto theme = theme_();
  const auto& colors = theme.colorScheme;
  const auto widths = chipWidths();
  const auto layout = layoutInstallStages(widths, kChipHeight, kChevronWidth, kLineGap, get_allocated_width());
  for (std::size_t index = 0; index < layout.chips.size(); ++index) {
    const auto& chip = layout.chips[index];
    const auto phase = phaseOf(stages_, index);
    if (chip.chevronX) {
      auto chevron = KitText::icon(cr, KitIcon::chevronRight, kChevronSize);
      chevron.paint(cr, *chip.chevronX + (kChevronWidth - chevron.width()) / 2,
                    chip.y + (kChipHeight - chevron.height()) / 2, colors.onSurfaceVariant, 0.6);
    }
    // Layout, widths and labels share one index: the layout gives the place, the measured list the
    // width.
    const KitRect box{chip.x, chip.y, widths[index], kChipHeight};
    if (phase == ChipPhase::current) {
      roundedRectangle(cr, box, kChipHeight / 2);
      setSourceArgb(cr, colors.primary, 0.12);
      cairo_fill(cr);
    }
    const Argb foreground = phase == ChipPhase::current ? colors.primary
                            : phase == ChipPhase::done  ? colors.onSurface
                                                        : colors.onSurfaceVariant;
    const double opacity = phase == ChipPhase::ahead ? 0.5 : 1;
    // The label begins after the padding, and 17 further on in a done chip, the amount chipWidths
    // added for the check.
    double x = chip.x + kChipPadding;
    if (phase == ChipPhase::done) {
      auto check = KitText::icon(cr, KitIcon::check, kCheckSize);
      check.paint(cr, x, chip.y + (kChipHeight - check.height()) / 2, theme.statusColors.success);
      x += kCheckSize + kCheckGap;
    }
    KitText label(cr, stages_.labels[index], chipText(theme, phase));
    label.paint(cr, x, chip.y + (kChipHeight - label.height()) / 2, foreground, opacity);
  }
  return true;
}

}  // namespace vessa::ui
