/*
 * Shows hosts as a row of pill-shaped toggle chips, optionally next to a label. A chip keeps its
 * own selected state apart from the toggle's: a click is undone at once and passed on as a wish,
 * and the look changes only when the owner calls setSelected. The chip row turns a wish to select
 * into the `select` callback, and setSelectedHostId later brings the chips in line with the
 * owner's choice.
 */
#include "ui/frame_bars/project_host_chips.h"

#include <pangomm/attrlist.h>

#include "state/frame_bars/project_host_chips.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/plain_flow_box.h"

namespace vessa::ui {

namespace {

// Pango wants 16 bits per channel. Multiplying by 257 spreads 8 bits over that range: 0xff becomes
// 255 * 257 = 65535 and 0x80 becomes 0x8080. The top byte, alpha, is dropped.
Pango::AttrList colored(Argb color) {
  auto channel = [color](int shift) { return static_cast<guint16>(((color >> shift) & 0xff) * 257); };
  Pango::AttrList attributes;
  auto foreground = Pango::Attribute::create_attr_foreground(channel(16), channel(8), channel(0));
  attributes.insert(foreground);
  return attributes;
}

}  // namespace

ProjectHostChip::ProjectHostChip(const std::string& label, bool selected, std::function<AppTheme()> theme,
                                 std::function<void(bool)> changed)
    : theme_(std::move(theme)), changed_(std::move(changed)), selected_(selected) {
  set_relief(Gtk::RELIEF_NONE);
  set_mode(true);
  get_style_context()->add_class("project-host-chip");
  label_.set_text(label);
  label_.set_margin_start(12);
  label_.set_margin_end(12);
  label_.set_margin_top(6);
  label_.set_margin_bottom(6);
  add(label_);
  get_accessible()->set_name(label);
  // set_active emits toggled when the state changes, so without the flag a chip that starts
  // selected would report a user choice.
  syncing_ = true;
  set_active(selected_);
  syncing_ = false;
  applyTextColor();
}

void ProjectHostChip::setSelected(bool selected) {
  selected_ = selected;
  syncing_ = true;
  set_active(selected);
  syncing_ = false;
  applyTextColor();
  queue_draw();
}

void ProjectHostChip::on_toggled() {
  Gtk::ToggleButton::on_toggled();
  if (syncing_) return;
  const bool wanted = get_active();
  // The selection is the owner's to change; the chip shows it until then.
  syncing_ = true;
  // This emits toggled again and re-enters on_toggled, where the flag ends the nested call. For a
  // click on an unselected chip, wanted is true, the toggle goes back to false and changed_(true)
  // runs.
  set_active(selected_);
  syncing_ = false;
  // Runs last, with the flag cleared, so the owner may call setSelected from inside the callback.
  if (changed_) changed_(wanted);
}

void ProjectHostChip::applyTextColor() {
  auto attributes = colored(projectHostChipColors(theme_().colorScheme, selected_).text);
  label_.set_attributes(attributes);
}

bool ProjectHostChip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto colors = projectHostChipColors(theme_().colorScheme, selected_);
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  // The half-pixel inset centres the one-pixel outline on whole pixels. A chip 40 high gets a pill
  // from 0.5 to 39.5 with a radius of 19.5.
  const KitRect pill{0.5, 0.5, width - 1, height - 1};
  if (colors.fill) {
    roundedRectangle(cr->cobj(), pill, pill.height / 2);
    setSourceArgb(cr->cobj(), *colors.fill);
    cr->fill();
  }
  strokeRoundedBorder(cr->cobj(), pill, pill.height / 2, colors.outline, 1);
  // The base class drawing is not called, so the label is drawn here, after the fill that would
  // otherwise cover it.
  propagate_draw(label_, cr);
  return true;
}

ProjectHostChips::ProjectHostChips(const AppLocalizations& texts, std::vector<HostConfig> hosts,
                                   std::optional<std::string> selectedHostId, std::function<AppTheme()> theme,
                                   std::function<void(const std::string&)> select)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), hosts_(std::move(hosts)) {
  std::vector<Gtk::Widget*> children;
  for (const auto& host : hosts_) {
    auto* chip = Gtk::make_managed<ProjectHostChip>(
        projectHostLabel(texts, host), projectHostChipSelected(hosts_, host, selectedHostId), theme,
        [select, id = host.id](bool selected) {
          if (selected && select) select(id);
        });
    // Keeps chips_ in step with hosts_: setSelectedHostId pairs them by index.
    chips_.push_back(chip);
    children.push_back(chip);
  }
  flow_ = Gtk::make_managed<PlainFlowBox>(children);
  flow_->set_column_spacing(8);
  flow_->set_row_spacing(6);
  flow_->set_homogeneous(false);
  flow_->set_valign(Gtk::ALIGN_CENTER);
  set_size_request(-1, 40);
  pack_start(*flow_, Gtk::PACK_EXPAND_WIDGET);
}

void ProjectHostChips::setSelectedHostId(std::optional<std::string> selectedHostId) {
  for (std::size_t index = 0; index < hosts_.size(); ++index) {
    chips_[index]->setSelected(projectHostChipSelected(hosts_, hosts_[index], selectedHostId));
  }
}

ProjectInlineRow::ProjectInlineRow(const std::string& label, ProjectHostChips& chips, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  set_margin_top(5);
  set_margin_bottom(5);
  label_.set_text(label);
  label_.set_xalign(0);
  label_.set_valign(Gtk::ALIGN_CENTER);
  label_.set_size_request(56, 40);
  label_.get_style_context()->add_class("body-small");
  auto attributes = colored(theme().colorScheme.onSurfaceVariant);
  label_.set_attributes(attributes);
  pack_start(label_, Gtk::PACK_SHRINK);
  pack_start(chips, Gtk::PACK_EXPAND_WIDGET);
}

}  // namespace vessa::ui
