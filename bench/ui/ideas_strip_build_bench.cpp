// The launcher's ideas strip for a project of 60 ideas: 50 synced from the
// account and 10 more saved on this device past the sync limit, those 10
// pinned. Each build makes the strip over the program's providers (kept
// watched, as the open launcher has them), shows it in a window the
// launcher's size, and is timed on the main thread up to the end of the
// frame clock's layout phase that placed its summary row and every card the
// strip shows (the figure), and up to the end of that frame's painting. The
// strip builds only the cards in view; those shown, counted after the
// paint, fill its height. The anchor, alternating with it in the same
// window, is a scroller of 61 wrapped labels holding all 60 texts and the
// summary. Run with a display (see README).

#include <benchmark/benchmark.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/text/uuid.h"
#include "database/app_database.h"
#include "key_typing.h"
#include "launcher_account.h"
#include "state/hosts/hosts_provider.h"
#include "state/projects/ideas_store.h"
#include "state/projects/ideas_strip_model.h"
#include "state/settings/device_preferences.h"
#include "ui/projects/ideas_strip.h"

namespace vessa {
namespace {

constexpr int kSyncedIdeas = 50;
constexpr int kPinnedIdeas = 10;

// Prompts of the lengths people save: a line, a few sentences, a list, and
// a paragraph that runs past the card's six lines.
std::string ideaBody(int i) {
  const std::string n = std::to_string(i);
  switch (i % 4) {
    case 0: return "Rename the retry helper " + n + " after what it waits for";
    case 1:
      return "The reconnect banner flickers when the laptop wakes up (case " + n +
             "). Find out which state change shows it twice and make the banner wait for the second probe.";
    case 2:
      return "Release checklist " + n +
             ":\n- bump the version\n- run the window checks under Xvfb\n- update the screenshots\n- tag and push";
    default: {
      std::string body = "Idea " + n + ": ";
      for (int part = 0; part < 6; ++part) {
        body += "Go through the session list's filters and the pinned group, note every place where a long "
                "project name is cut without a tooltip, and propose one rule for all of them. ";
      }
      return body;
    }
  }
}

struct IdeasProject {
  LauncherAccount& account;
  std::vector<ProviderSubscription> watching;

  explicit IdeasProject(LauncherAccount& owner) : account(owner) {
    auto& container = account.container();
    const auto& project = account.entry().project;
    auto database = container.read(databaseProvider);
    const std::string installation = finishOnLoop(database->installationId());
    const Instant now = account.loop().clock().now();
    for (int i = 0; i < kSyncedIdeas; ++i) {
      RemoteIdea idea;
      idea.userId = "user-1";
      idea.id = uuidV4();
      idea.projectId = project.id;
      idea.keyMachineId = installation;
      idea.originInstallationId = installation;
      idea.contentSealed = "{\"n\":\"x\",\"c\":\"y\"}";
      idea.sealedKeyVersion = 1;
      idea.opened = IdeaContent{std::nullopt, ideaBody(i), "idea", std::nullopt};
      idea.createdAt = now - std::chrono::hours(24 * (kSyncedIdeas - i));
      idea.updatedAt = idea.createdAt + std::chrono::minutes(i);
      idea.version = 1;
      finishOnLoop(database->applyRemoteIdea(std::move(idea)).start());
    }
    auto store = container.read(ideasStoreProvider);
    for (int i = 0; i < kPinnedIdeas; ++i) {
      const auto saved = finishOnLoop(store->save(ideaBody(kSyncedIdeas + i), project.hostId, project.id).start());
      finishOnLoop(store->setPinned(saved.id, true).start());
    }
    auto keep = [](const auto&, const auto&) {};
    watching.push_back(container.listen(projectIdeasProvider(project.id), keep));
    watching.push_back(container.listen(creatingSessionIdeaProvider(project.id), keep));
    watching.push_back(container.listen(hostsProvider, keep));
    watching.push_back(container.listen(installationIdProvider, keep));
    watching.push_back(container.listen(ideasCollapsedProvider, keep));
    pumpUntil([&] { return shownIdeas() == kSyncedIdeas + kPinnedIdeas; }, std::chrono::seconds(30));
  }

  std::size_t shownIdeas() {
    const auto* ideas = account.container().read(projectIdeasProvider(account.entry().project.id)).valueOrNull();
    return ideas == nullptr ? 0 : ideas->size();
  }
};

struct BuildTimes {
  // Main-thread CPU time from making the view to the end of the layout phase
  // that placed `lastRow`, and to the end of that frame's painting.
  double layoutMicros = 0;
  double paintMicros = 0;
};

// Makes a view with `make`, places it in `screen` and times it until
// `laidOut` holds after a layout phase and the frame is painted; `painted`
// then reads the view. The view is removed and deleted, and what its
// removal queued runs before the return.
BuildTimes timeBuild(OverlayScreen& screen, const std::function<Gtk::Widget*()>& make,
                     const std::function<bool(Gtk::Widget&)>& laidOutView,
                     const std::function<void(Gtk::Widget&)>& painted = nullptr) {
  BuildTimes times;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(screen.window.gobj()));
  Gtk::Widget* view = nullptr;
  double start = 0;
  bool laidOut = false, shown = false;
  std::function<void()> onLayout = [&] {
    if (laidOut || view == nullptr || !laidOutView(*view)) return;
    laidOut = true;
    times.layoutMicros = threadCpuMicros() - start;
  };
  const gulong layout = g_signal_connect_after(clock, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                                  (*static_cast<std::function<void()>*>(data))();
                                                }),
                                                &onLayout);
  PaintWatch watch(screen.window, [&](GdkFrameClock*) {
    if (laidOut && !shown) {
      shown = true;
      times.paintMicros = threadCpuMicros() - start;
    }
  });
  start = threadCpuMicros();
  view = make();
  screen.show(*view);
  pumpUntil([&] { return shown; }, std::chrono::seconds(30));
  g_signal_handler_disconnect(clock, layout);
  if (shown && painted) painted(*view);
  screen.overlay.remove();
  delete view;
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return times;
}

Gtk::Widget* plainLabels(const std::vector<std::string>& texts) {
  auto* scroller = new Gtk::ScrolledWindow;
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  for (const auto& text : texts) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    label->set_lines(kIdeaCardLines);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_max_width_chars(1);
    box->pack_start(*label, Gtk::PACK_SHRINK);
  }
  scroller->add(*box);
  return scroller;
}

bool plainLabelsLaidOut(Gtk::Widget& view) {
  auto* viewport = static_cast<Gtk::Container*>(static_cast<Gtk::ScrolledWindow&>(view).get_child());
  auto* column = viewport == nullptr ? nullptr : static_cast<Gtk::Container*>(viewport->get_children().front());
  if (column == nullptr) return false;
  const auto rows = column->get_children();
  return !rows.empty() && rows.back()->get_allocated_width() > 1;
}

// The rows the strip's list shows, the summary row (row 0) among them.
std::vector<int> shownRows(ui::IdeasStrip& strip) {
  std::vector<int> shown;
  for (int index = 0; index < strip.list().itemCount(); ++index) {
    if (strip.list().isDisplayed(index)) shown.push_back(index);
  }
  return shown;
}

// Laid out once the summary row and every other row the list shows have
// their place.
bool stripLaidOut(Gtk::Widget& view) {
  auto& strip = static_cast<ui::IdeasStrip&>(view);
  const auto shown = shownRows(strip);
  if (shown.size() < 2 || shown.front() != 0) return false;
  for (const int index : shown) {
    const auto* row = strip.list().builtRow(index);
    if (row == nullptr || row->get_allocated_width() <= 1) return false;
  }
  return true;
}

void BM_IdeasStripBuild(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  if (!test::TmuxFixture::available()) return state.SkipWithError("no tmux");
  LauncherAccount account;
  IdeasProject project(account);
  if (project.shownIdeas() != kSyncedIdeas + kPinnedIdeas) return state.SkipWithError("the ideas did not load");
  OverlayScreen screen(account.container());
  const auto context = screen.context(account.container());
  std::vector<std::string> texts;
  std::size_t ideas = 0, pinned = 0, shownCards = 0;
  double shownHeight = 0, stripHeight = 0;
  std::vector<double> stripLayout, stripPaint, plainLayout, plainPaint;
  const auto makeStrip = [&]() -> Gtk::Widget* {
    auto* strip = new ui::IdeasStrip(context.container, context.l10n, context.theme, context.overlay,
                                     account.entry().project.id, [](const IdeaRow&) {});
    const auto& layout = strip->model().layout();
    ideas = layout.others.size() + layout.pinned.size();
    pinned = layout.pinned.size();
    if (texts.empty()) {
      for (const auto* group : {&layout.others, &layout.pinned}) {
        for (const auto& card : *group) texts.push_back(card.text);
      }
      texts.push_back(layout.summary->text);
    }
    return strip;
  };
  // What the user sees: the cards on screen and how much of the strip's
  // height their rows take.
  const auto countShown = [&](Gtk::Widget& view) {
    auto& strip = static_cast<ui::IdeasStrip&>(view);
    const auto shown = shownRows(strip);
    shownCards = shown.empty() ? 0 : shown.size() - 1;
    shownHeight = 0;
    for (const int index : shown) {
      const auto* row = strip.list().builtRow(index);
      shownHeight += row->get_allocated_height() + row->get_margin_bottom();
    }
    stripHeight = strip.get_allocated_height();
  };
  // The process's first window loads the fonts and styles.
  timeBuild(screen, makeStrip, stripLaidOut);
  for (auto _ : state) {
    const auto strip = timeBuild(screen, makeStrip, stripLaidOut, countShown);
    state.SetIterationTime(strip.layoutMicros / 1e6);
    stripLayout.push_back(strip.layoutMicros / 1000);
    stripPaint.push_back(strip.paintMicros / 1000);
    const auto plain = timeBuild(screen, [&] { return plainLabels(texts); }, plainLabelsLaidOut);
    plainLayout.push_back(plain.layoutMicros / 1000);
    plainPaint.push_back(plain.paintMicros / 1000);
  }
  if (ideas != static_cast<std::size_t>(kSyncedIdeas + kPinnedIdeas)) {
    return state.SkipWithError("the strip does not hold every idea");
  }
  // Fewer cards than fill the strip would time less than a user sees.
  if (shownCards == 0 || shownHeight < stripHeight) return state.SkipWithError("the strip did not fill its height");
  reportPercentiles(state, "strip_layout_", stripLayout, "_ms");
  reportPercentiles(state, "strip_paint_", stripPaint, "_ms");
  reportPercentiles(state, "labels_layout_", plainLayout, "_ms");
  reportPercentiles(state, "labels_paint_", plainPaint, "_ms");
  const double plainMedian = percentileOf(plainLayout, 0.5);
  if (plainMedian > 0) state.counters["strip_p50_per_labels"] = percentileOf(stripLayout, 0.5) / plainMedian;
  state.counters["ideas"] = static_cast<double>(ideas);
  state.counters["pinned"] = static_cast<double>(pinned);
  state.counters["cards_shown"] = static_cast<double>(shownCards);
  state.counters["strip_height_px"] = stripHeight;
}
BENCHMARK(BM_IdeasStripBuild)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace
}  // namespace vessa
