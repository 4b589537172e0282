#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/chat/chat_models.h"
#include "domain/observation/peer_send_link.h"
#include "l10n/l10n_context.h"
#include "state/chat_bubbles/peer_chips_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class PulseSpinner;

// A compact row tinted with its colour: the leading icon (a spinner in its
// place while busy) and one line of text with an ellipsis. A primary click,
// Enter or space taps it while tappable; a long press, the menu key or
// Shift+F10 holds it.
class PeerLinkChipBody : public Gtk::EventBox {
 public:
  // `leading` is managed.
  PeerLinkChipBody(Argb colour, Gtk::Widget& leading, std::function<AppTheme()> theme);
  ~PeerLinkChipBody() override;

  void setText(const std::string& text);
  void setBusy(bool busy);
  void setTappable(bool tappable);
  bool tappable() const { return tappable_; }
  const Gtk::Label& label() const { return label_; }
  bool spinnerShown() const;

  std::function<void()> onTap;
  std::function<void()> onHold;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void hold();

  Argb colour_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Widget& leading_;
  PulseSpinner* spinner_ = nullptr;
  Gtk::Label label_;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  bool tappable_ = false;
  bool pressed_ = false;
  bool held_ = false;
};

// Above a prompt another session sent: "From " and the sender; a tap opens
// the sender's session, a long press copies its address. The origin is a
// claim the prompt makes: shown and opened, never trusted for more.
class PeerOriginChip : public Gtk::Box {
 public:
  // `colour` is the bubble's text colour; `l10n` the chat's catalogue.
  PeerOriginChip(ProviderContainer& container, PeerMessageOrigin origin, std::string hostId, Argb colour,
                 std::function<AppTheme()> theme, L10nContext l10n = {});
  ~PeerOriginChip() override;

  const PeerOriginChipFace& face() const { return face_; }
  const L10nContext& l10n() const { return l10n_; }
  bool busy() const { return busy_; }
  PeerLinkChipBody& body() { return *body_; }
  const Gtk::Label& mode() const { return mode_; }
  const Gtk::Label& viaTmux() const { return via_; }
  // Opens the sender's session unless one attempt is under way or the
  // origin names nothing to open.
  void open();
  // Copies the sender's address with the copied bar.
  void copyFrom();

 private:
  void refresh();

  ProviderContainer& container_;
  PeerMessageOrigin origin_;
  std::string hostId_;
  Argb colour_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::optional<std::string> senderTitle_;
  ProviderSubscription titleWatch_;
  bool busy_ = false;
  PeerOriginChipFace face_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 6};
  PeerLinkChipBody* body_ = nullptr;
  Gtk::Label mode_;
  Gtk::Label via_;
  WeakRefFactory<PeerOriginChip> weak_{this};
};

// Under a shell call that typed into another agent's tmux session: "Sent to "
// and the target; a tap opens it. The tmux target is the chip's tooltip.
class PeerSendChip : public Gtk::Box {
 public:
  // `colour` is the tool card's text colour; `l10n` the chat's catalogue.
  PeerSendChip(ProviderContainer& container, PeerSendTarget target, std::string hostId, Argb colour,
               std::function<AppTheme()> theme, L10nContext l10n = {});
  ~PeerSendChip() override;

  const PeerSendChipFace& face() const { return face_; }
  const L10nContext& l10n() const { return l10n_; }
  bool busy() const { return busy_; }
  PeerLinkChipBody& body() { return *body_; }
  void open();

 private:
  void refresh();

  ProviderContainer& container_;
  PeerSendTarget target_;
  std::string hostId_;
  L10nContext l10n_;
  bool busy_ = false;
  PeerSendChipFace face_;
  PeerLinkChipBody* body_ = nullptr;
  WeakRefFactory<PeerSendChip> weak_{this};
};

// The bar down a peer prompt's left edge; its parent gives its height.
class PeerAccentBar : public Gtk::DrawingArea {
 public:
  explicit PeerAccentBar(Argb colour);
  // In the sending agent's colour.
  PeerAccentBar(const ColorScheme& scheme, std::optional<AgentBrand> brand);
  void setColour(Argb colour);
  Argb colour() const { return colour_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  Argb colour_;
};

}  // namespace vessa::ui
