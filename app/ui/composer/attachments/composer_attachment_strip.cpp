/*
 * Draws a composer's attachments as a row of square tiles under an optional count line, and turns
 * clicks, keys and menus on them into calls on a shared actions object. The strip builds that
 * object first, then rebuilds from its model in `refresh`, which reuses a tile's widget while the
 * tile's identity stays the same. Each tile gets its data and callbacks through `setTile` and
 * loads its picture in the background, from bytes in hand or from a host image. Late results are
 * checked against what the tile shows by then. Weak references guard work that may finish after a
 * widget is gone.
 */
#include "ui/composer/attachments/composer_attachment_strip.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/menuitem.h>

#include <algorithm>
#include <utility>

#include "core/base/errors.h"
#include "core/async/future.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat/agent_images.h"
#include "state/chat_bubbles/bubble_attachments_model.h"
#include "state/desktop_presence/desktop_presence.h"
#include "ui/files/file_upload_picker.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit_input/activation_keys.h"
#include "ui/kit_input/answered_menu.h"

namespace vessa::ui {
namespace {

// GTK size requests are whole pixels, so the casts drop any fraction the shared size constants may
// carry.
constexpr int kTileSize = static_cast<int>(kComposerTileSize);
constexpr int kRemoveSize = static_cast<int>(kComposerTileRemoveSize);
constexpr int kRemoveInset = static_cast<int>(kComposerTileRemoveInset);
constexpr int kErrorMarkSize = 22;
constexpr double kSpinnerSize = 16;
constexpr int kSpinnerPeriodMs = 1200;

// Runs a copy, so an action that rebuilds the strip (and so replaces the
// tile's actions) does not destroy the function while it runs.
void run(const std::function<void()>& action) {
  // An empty action is a normal case: a pending tile has no `onTap`, and a tile that cannot send
  // its original has no `onSendOriginal`.
  if (!action) return;
  auto copy = action;
  copy();
}

// Turns an event box into a bare hit area: it has no visible window of its own, and it takes
// pointer events ahead of any child.
void styleTarget(Gtk::EventBox& target, int size) {
  target.set_visible_window(false);
  target.set_above_child(true);
  target.set_size_request(size, size);
  target.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
}

}  // namespace

Task<std::optional<ClipboardImage>> readPlatformClipboardImage(ProviderContainer& container) {
  engine::BinaryMessenger* messenger = nullptr;
  try {
    messenger = container.read(appMessengerProvider).get();
  } catch (const std::exception& error) {
    // Without the engine bound there is no channel to ask: no image.
    logFailure("composer", "reach the clipboard image channel", error.what());
  }
  // Covers both a read that threw and one that gave null. The await below stays outside the try,
  // so a failure of the clipboard read itself goes to the caller and is not logged here.
  if (messenger == nullptr) co_return std::nullopt;
  co_return co_await readClipboardImageFromPlatform(*messenger);
}

// The clipboard handle is taken by value so the coroutine frame keeps its own reference while it
// is suspended. The callback likewise holds a copy of the completer, and this relies on copies
// sharing one result.
Task<std::optional<std::string>> readDisplayClipboardText(Glib::RefPtr<Gtk::Clipboard> clipboard) {
  Completer<std::optional<std::string>> read;
  clipboard->request_text([read](const Glib::ustring& text) {
    // An empty clipboard and one without text both answer no text.
    read.tryComplete(text.empty() ? std::nullopt : std::optional<std::string>(text.raw()));
  });
  co_return co_await read.future();
}

// Stacks the painted face at the bottom, with the remove and error targets as overlays above it.
// The tile itself handles taps, the secondary click and the long press; `setTile` must run before
// there is anything to show.
ComposerAttachmentTileView::ComposerAttachmentTileView(ProviderContainer& container, std::function<AppTheme()> theme)
    : container_(container), theme_(std::move(theme)) {
  set_visible_window(false);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
  set_size_request(kTileSize, kTileSize);
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_START);
  face_.set_size_request(kTileSize, kTileSize);
  // Presses on the face go up to the tile; without them they would go to
  // whatever window lies below.
  face_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  face_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return drawFace(cr); });
  layers_.add(face_);

  styleTarget(removeTarget_, kRemoveSize);
  removeTarget_.set_halign(Gtk::ALIGN_END);
  removeTarget_.set_valign(Gtk::ALIGN_END);
  removeTarget_.set_margin_end(kRemoveInset);
  removeTarget_.set_margin_bottom(kRemoveInset);
  removeTarget_.get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  // Removal happens on the primary button's release. Releases of other buttons are left unhandled
  // and go on up to the tile.
  removeTarget_.signal_button_release_event().connect([this](GdkEventButton* event) {
    if (event->button != GDK_BUTTON_PRIMARY) return false;
    run(actions_.onRemove);
    return true;
  });
  // The press is the remove button's, never the start of a tap on the tile.
  removeTarget_.signal_button_press_event().connect([](GdkEventButton*) { return true; });
  layers_.add_overlay(removeTarget_);

  styleTarget(errorTarget_, kErrorMarkSize);
  errorTarget_.set_halign(Gtk::ALIGN_CENTER);
  errorTarget_.set_valign(Gtk::ALIGN_CENTER);
  // A `show_all` on a parent would otherwise reveal the mark on every tile; its visibility belongs
  // to `setTile`, which follows `failed`. It has no button handlers, so a click on it goes up to
  // the tile and counts as a tap.
  errorTarget_.set_no_show_all(true);
  layers_.add_overlay(errorTarget_);

  add(layers_);
  layers_.show();
  face_.show();
  removeTarget_.show();

  longPress_ = Gtk::GestureLongPress::create(*this);
  // In the capture phase the gesture sees the press before the face and the overlays do, so their
  // own handling cannot hide it.
  longPress_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  // At the press's start: the menu opens while the finger still holds.
  longPress_->signal_pressed().connect([this](double x, double y) {
    // Leaving before `held_` is set means a long hold on a tile without this menu still counts as
    // a tap when released.
    if (!tile_.canSendOriginal) return;
    held_ = true;
    openSendOriginalMenu(x, y);
  });
}

ComposerAttachmentTileView::~ComposerAttachmentTileView() = default;

// Brings the tile in line with new data; safe to repeat with equal data, since an unchanged
// picture source is not loaded again. The actions are replaced even then, while the face is
// redrawn for the data only if it changed.
void ComposerAttachmentTileView::setTile(const ComposerAttachmentTile& tile, const std::string& hostId,
                                         Actions actions) {
  actions_ = std::move(actions);
  // Must be compared before `tile_` is overwritten, or it would always come out false.
  const bool changed = !(tile == tile_);
  tile_ = tile;
  set_name(tile_.key);
  removeTarget_.set_tooltip_text(tile_.removeTooltip);
  removeTarget_.get_accessible()->set_name(tile_.removeTooltip);
  // Pending tiles are neither focusable nor announced as buttons, matching `tap` and the key
  // handler, which ignore them.
  const bool tappable = tile_.kind != ComposerAttachmentTileKind::pending;
  set_can_focus(tappable);
  get_accessible()->set_role(tappable ? Atk::ROLE_PUSH_BUTTON : Atk::ROLE_IMAGE);
  get_accessible()->set_name(tile_.name.empty() ? tile_.path : tile_.name);
  errorTarget_.set_visible(tile_.failed);
  errorTarget_.set_tooltip_text(tile_.errorTooltip);

  // Bytes make a picture of any kind of tile, so a pending one can already show its image. Where
  // both sources exist, the bytes win over the host image.
  const bool picture = tile_.kind == ComposerAttachmentTileKind::image || tile_.bytes != nullptr;
  if (!picture) {
    // Clearing the watch, its key and the bytes also disowns decodes still running: when they
    // finish, their source no longer matches and the result is dropped.
    watching_ = {};
    watchedImage_.reset();
    pictureBytes_.reset();
    setPicture({});
  } else if (tile_.bytes) {
    // Forgetting the host key keeps a late host decode from painting over the picture made from
    // the bytes.
    watching_ = {};
    watchedImage_.reset();
    showPicture(tile_.bytes);
  } else {
    watchHostImage(hostId, tile_.path);
  }
  if (changed) face_.queue_draw();
}

void ComposerAttachmentTileView::showPicture(AttachmentBytes bytes) {
  // Compares the pointer, not the contents, so a refresh that passes the same bytes costs no new
  // decode. Until a new decode ends, the tile goes on showing the picture it had.
  if (bytes == pictureBytes_) return;
  pictureBytes_ = bytes;
  // The lambda takes its state as parameters because those are copied into the coroutine frame;
  // captures would die with the temporary lambda while the coroutine is still suspended.
  spawn(
      [](WeakRef<ComposerAttachmentTileView> tile, AttachmentBytes bytes) -> Task<void> {
        auto decoded = co_await decodeAttachmentImage(std::string(bytes->begin(), bytes->end()), false);
        auto* self = tile.get();
        // During the await the tile may have been destroyed or given another source. Say bytes A
        // are decoding when B arrives: A finishes, finds `pictureBytes_` is B, and leaves without
        // touching the picture.
        if (self == nullptr || self->pictureBytes_ != bytes) co_return;
        if (decoded) {
          self->setPicture({ComposerTilePicture::State::decoded, decoded->surface});
        } else {
          self->setPicture({ComposerTilePicture::State::undecodable});
        }
      }(weak_.weakRef(), std::move(bytes)),
      "decode a composer tile's picture");
}

void ComposerAttachmentTileView::watchHostImage(const std::string& hostId, const std::string& path) {
  auto key = std::make_pair(hostId, path);
  // Refreshes call this again and again with the same host and path; returning here keeps the
  // running watch and its picture.
  if (watchedImage_ == key) return;
  // Set before listening, because the listener dereferences the key and may already need it during
  // the `listen` call.
  watchedImage_ = key;
  pictureBytes_.reset();
  watching_ = container_.listen(
      agentImageProvider(HostImageKey{hostId, path}),
      [this](const auto&, const AsyncValue<AgentImageBytes>& image) {
        // The error is tested before the value, so an image that carries both is shown as broken.
        if (image.hasError()) {
          setPicture({ComposerTilePicture::State::broken});
          return;
        }
        const auto* loaded = image.valueOrNull();
        if (loaded == nullptr) {
          setPicture({ComposerTilePicture::State::loading});
          return;
        }
        const auto& text = loaded->imageBytes;
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
        spawn(
            [](WeakRef<ComposerAttachmentTileView> tile, std::string bytes,
               std::pair<std::string, std::string> key) -> Task<void> {
              auto decoded = co_await decodeAttachmentImage(std::move(bytes), false);
              auto* self = tile.get();
              // The key is the pair of host and path, so a decode begun for one path is dropped
              // once the tile watches another or none.
              if (self == nullptr || self->watchedImage_ != key) co_return;
              if (decoded) {
                self->setPicture({ComposerTilePicture::State::decoded, decoded->surface});
              } else {
                self->setPicture({ComposerTilePicture::State::broken});
              }
            }(weak_.weakRef(), text, *watchedImage_),
            "decode a composer tile's host image");
      },
      true);
}

// Every change of `picture_` goes through here, which keeps the spinner in step: present in the
// loading state, absent in the others.
void ComposerAttachmentTileView::setPicture(ComposerTilePicture picture) {
  const bool loading = picture.state == ComposerTilePicture::State::loading;
  picture_ = std::move(picture);
  setCentredSpinner(layers_, spinner_, loading, theme_, kSpinnerSize, std::nullopt, kSpinnerPeriodMs);
  face_.queue_draw();
}

bool ComposerAttachmentTileView::drawFace(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The spinner widget turns with the shared pulse clock; the face leaves
  // its place empty.
  ComposerTilePicture shown = picture_;
  // Changes the local copy only; `picture_` stays in its loading state.
  if (shown.state == ComposerTilePicture::State::loading) shown.state = ComposerTilePicture::State::none;
  paintComposerAttachmentTile(cr->cobj(), tile_, shown, theme_());
  return true;
}

void ComposerAttachmentTileView::tap() {
  if (tile_.kind == ComposerAttachmentTileKind::pending) return;
  run(actions_.onTap);
}

// Returns false, with no menu, if the original cannot be sent or the tile is not in a realized
// window. `get_toplevel` gives the topmost ancestor even when that is no window, hence the
// separate checks.
bool ComposerAttachmentTileView::openSendOriginalMenu(double x, double y) {
  if (!tile_.canSendOriginal) return false;
  Gtk::Widget* toplevel = get_toplevel();
  if (toplevel == nullptr || !toplevel->get_is_toplevel() || !toplevel->get_window()) return false;
  int windowX = 0, windowY = 0;
  // The menu is anchored to the window, so the point is moved from tile to window coordinates: a
  // press at (10, 20) on a tile placed at (100, 50) anchors at (110, 70).
  translate_coordinates(*toplevel, static_cast<int>(x), static_cast<int>(y), windowX, windowY);
  auto* shown = new AnsweredMenu<bool>;
  // The one entry's text is the same in every language.
  auto* item = Gtk::make_managed<Gtk::MenuItem>("Send original");
  item->signal_activate().connect([shown] { shown->choose(true); });
  shown->menu.append(*item);
  // The menu may outlast the tile, hence the weak reference. Closing it without a choice answers
  // no value, which counts as no. The action is looked up at the time of the choice, so it is the
  // latest one `setTile` stored.
  shown->future().onCompleteWith([weak = weak_.weakRef()](const Future<std::optional<bool>>& done) {
    auto* self = weak.get();
    if (self == nullptr || done.hasError() || !done.value().value_or(false)) return;
    run(self->actions_.onSendOriginal);
  });
  shown->popUp(*toplevel, Gdk::Rectangle(windowX, windowY, 1, 1));
  return true;
}

bool ComposerAttachmentTileView::on_button_press_event(GdkEventButton* event) {
  // GTK sends an extra double-press event besides the two plain presses; skipping it leaves a
  // double click as two ordinary presses.
  if (event->type != GDK_BUTTON_PRESS) return false;
  if (event->button == GDK_BUTTON_PRIMARY) {
    pressed_ = true;
    held_ = false;
    return true;
  }
  return event->button == GDK_BUTTON_SECONDARY;
}

bool ComposerAttachmentTileView::on_button_release_event(GdkEventButton* event) {
  if (event->button == GDK_BUTTON_SECONDARY) {
    openSendOriginalMenu(event->x, event->y);
    return true;
  }
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  // A tap needs a press that began on the tile and was not held. A quick click has `pressed_` true
  // and `held_` false, so it taps; once the long press has opened the menu, `held_` is true and
  // the release does nothing. A press on the remove target never sets `pressed_`.
  const bool tapped = pressed_ && !held_;
  pressed_ = false;
  held_ = false;
  if (tapped) tap();
  return true;
}

bool ComposerAttachmentTileView::on_key_press_event(GdkEventKey* event) {
  if (!isActivationKey(event->keyval) || tile_.kind == ComposerAttachmentTileKind::pending) {
    return Gtk::EventBox::on_key_press_event(event);
  }
  tap();
  return true;
}

// `hostId_` and `previewOwner_` are copied in the initializer list, before the body moves
// `inputs.host` away. The body then completes the host's hooks, builds the actions, and last runs
// the first `refresh`, which needs them.
ComposerAttachmentStrip::ComposerAttachmentStrip(ProviderContainer& container, ComposerAttachments& attachments,
                                                 std::shared_ptr<const AppLocalizations> texts,
                                                 std::function<AppTheme()> theme, ComposerAttachmentStripInputs inputs)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      texts_(std::move(texts)),
      theme_(std::move(theme)),
      hostId_(inputs.host.hostId),
      previewOwner_(inputs.host.previewOwner),
      row_(Gtk::ORIENTATION_HORIZONTAL, static_cast<int>(kComposerTileGap)) {
  set_name("chat-composer-attachment-strip");
  auto host = std::move(inputs.host);
  // The capture takes the host's own hook before the assignment replaces it. The strip refreshes
  // first, so the host's hook already finds the new tiles and count line.
  host.rebuild = [this, rebuild = std::move(host.rebuild)] {
    refresh();
    if (rebuild) rebuild();
  };
  if (!host.afterFrame) {
    host.afterFrame = [this](std::function<void()> step) {
      // An unmapped strip draws no frame to wait for.
      if (!get_mapped()) {
        // The idle step is not tied to the widget, so it checks that the strip still lives. The
        // tick callback below belongs to the strip and goes with it; returning false makes it run
        // once.
        Glib::signal_idle().connect_once([weak = weak_.weakRef(), step = std::move(step)] {
          if (weak) step();
        });
        return;
      }
      add_tick_callback([step = std::move(step)](const Glib::RefPtr<Gdk::FrameClock>&) {
        step();
        return false;
      });
    };
  }
  actions_ = std::make_unique<ComposerAttachmentActions>(container_, attachments, *texts_, std::move(host),
                                                         std::move(inputs.text),
                                                         platformDefaults(std::move(inputs.platform)));

  countLine_.set_size_request(-1, static_cast<int>(composerCountLineHeight(theme_())));
  countLine_.set_margin_bottom(4);
  // Leaves the line's visibility to `refresh`, out of reach of a parent's `show_all`.
  countLine_.set_no_show_all(true);
  countLine_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return drawCountLine(cr); });
  pack_start(countLine_, Gtk::PACK_SHRINK);
  row_.set_halign(Gtk::ALIGN_CENTER);
  row_.set_size_request(-1, kTileSize);
  scroller_ = Gtk::make_managed<HorizontalPointerScroll>(row_);
  pack_start(*scroller_, Gtk::PACK_SHRINK);
  scroller_->show_all();

  previewWatch_ = container_.listen(composerImagePreviewProvider, [this](const auto&, const auto& preview) {
    const auto path = composerStripPreviewPath(*preview, previewOwner_);
    // `refresh` stores the path it drew with, so preview changes that leave this owner's path as
    // it was cause no rebuild.
    if (path != previewPath_) refresh();
  });
  refresh();
}

ComposerAttachmentStrip::~ComposerAttachmentStrip() = default;

// Fills in only the parts the caller left unset. The defaults capture the strip itself, so they
// may be called only while it lives; they are handed to `actions_`, which the strip owns.
ComposerAttachmentPlatform ComposerAttachmentStrip::platformDefaults(ComposerAttachmentPlatform given) {
  if (!given.pickFiles) {
    given.pickFiles = [this] { return pickFilesForUpload(*this, std::string(texts_->chatAttachFile())); };
  }
  if (!given.readClipboardImage) {
    given.readClipboardImage = [this] { return readPlatformClipboardImage(container_); };
  }
  if (!given.readClipboardText) {
    given.readClipboardText = [this] {
      // The display is looked up when pasting, not at construction, when the strip is not yet in a
      // window. This selection is the copy and paste clipboard, not the primary one filled by
      // marking text.
      return readDisplayClipboardText(Gtk::Clipboard::get_for_display(get_display(), GDK_SELECTION_CLIPBOARD));
    };
  }
  return given;
}

void ComposerAttachmentStrip::attachFile() { spawn(actions_->attachFile(), "attach files to a composer"); }

void ComposerAttachmentStrip::pasteClipboard() { spawn(actions_->pasteClipboard(), "paste into a composer"); }

void ComposerAttachmentStrip::pasteImageFromClipboard() {
  spawn(actions_->pasteImageFromClipboard(), "paste an image into a composer");
}

void ComposerAttachmentStrip::syncAttachments() { actions_->syncAttachments(); }

bool ComposerAttachmentStrip::holdsUnattachedPaths() const {
  // Tiles without an attachment id stand for bare paths. The answer comes from the model of the
  // last `refresh`, and with no tiles it is false.
  return std::ranges::any_of(model_.tiles, [](const ComposerAttachmentTile& tile) { return !tile.attachmentId; });
}

bool ComposerAttachmentStrip::countLineShown() const { return countLine_.get_visible(); }

// The callbacks copy the path or id, because `tile` refers into `model_`, which the next `refresh`
// replaces. A tile with an id is removed by that id, one without by its path; sending the original
// needs an id as well.
ComposerAttachmentTileView::Actions ComposerAttachmentStrip::actionsFor(const ComposerAttachmentTile& tile) {
  ComposerAttachmentTileView::Actions actions;
  auto* owner = actions_.get();
  const std::string path = tile.path;
  if (tile.kind == ComposerAttachmentTileKind::image) {
    actions.onTap = [owner, path] { owner->openAttachment(path); };
  } else if (tile.kind == ComposerAttachmentTileKind::file) {
    actions.onTap = [owner, path] { owner->openFileAttachment(path); };
  }
  if (const auto id = tile.attachmentId) {
    actions.onRemove = [owner, id = *id] { owner->removeAttachmentItem(id); };
    if (tile.canSendOriginal) actions.onSendOriginal = [owner, id = *id] { owner->sendOriginalAttachment(id); };
  } else {
    actions.onRemove = [owner, path] { owner->removeAttachment(path); };
  }
  return actions;
}

void ComposerAttachmentStrip::refresh() {
  // The rebuild hook is handed out before `actions_` is assigned, so a call during that
  // construction finds nothing to read yet.
  if (!actions_) return;
  previewPath_ = composerStripPreviewPath(*container_.read(composerImagePreviewProvider), previewOwner_);
  model_ = actions_->stripModel();
  // A tile keeps its widget (and its decoded picture) while its attachment
  // or path stays, whatever the upload does meanwhile.
  const auto identity = [](const ComposerAttachmentTile& tile) {
    // The prefixes keep ids and paths apart: id "7" gives "attachment:7", while an image path
    // "/a.png" without an id gives "image:/a.png". A path that gains an id therefore gets a new
    // widget.
    return tile.attachmentId ? "attachment:" + *tile.attachmentId
                             : (tile.kind == ComposerAttachmentTileKind::image ? "image:" : "file:") + tile.path;
  };
  // Matches old widgets to new tiles; what is left in `kept` afterwards has gone. From A, B, C to
  // C, A, D: C and A are reused, D is created, and B stays behind to be removed.
  std::map<std::string, ComposerAttachmentTileView*> kept;
  for (auto* tile : tiles_) kept.emplace(identity(tile->tile()), tile);
  std::vector<ComposerAttachmentTileView*> next;
  for (const auto& tile : model_.tiles) {
    ComposerAttachmentTileView* view = nullptr;
    if (auto found = kept.find(identity(tile)); found != kept.end()) {
      view = found->second;
      kept.erase(found);
    } else {
      view = Gtk::make_managed<ComposerAttachmentTileView>(container_, theme_);
      row_.pack_start(*view, Gtk::PACK_SHRINK);
      view->show();
    }
    view->setTile(tile, hostId_, actionsFor(tile));
    next.push_back(view);
  }
  // A tile's own remove button may be handling the tap that removed it:
  // taken out of the row (managed, so destroyed) once that has returned.
  for (auto& [key, view] : kept) {
    // Hidden at once, so it vanishes before the idle step runs. The row still holds the widget
    // until then, which keeps the captured pointer valid.
    view->hide();
    Glib::signal_idle().connect_once([weak = weak_.weakRef(), view] {
      if (auto* self = weak.get()) self->row_.remove(*view);
    });
  }
  // Placing each tile at its index from the front also pushes the hidden, departing ones behind
  // them, so they do not disturb the order.
  for (std::size_t i = 0; i < next.size(); ++i) row_.reorder_child(*next[i], static_cast<int>(i));
  tiles_ = std::move(next);
  countLine_.set_visible(model_.countLine.has_value());
  countLine_.queue_draw();
}

bool ComposerAttachmentStrip::drawCountLine(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (model_.countLine) paintComposerCountLine(cr->cobj(), *model_.countLine, theme_());
  return true;
}

}  // namespace vessa::ui
