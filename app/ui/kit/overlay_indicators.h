#pragma once

namespace Gtk {
class ScrolledWindow;
}  // namespace Gtk

namespace vessa::ui {

// Styles the scrollbars of `scroller` as the overlay indicators they become.
// A scrolled window marks them so only once it is realized, after they were
// styled as plain scrollbars, and the theme then moves them to the thin size
// over a few hundred milliseconds: hidden as they are, each step lays out
// every widget around the window again, frame after frame while the view
// opens. Marked from the start, they have nothing to move. Scrollers that
// show plain scrollbars (overlay scrolling off) are left alone.
void styleOverlayIndicatorsUpFront(Gtk::ScrolledWindow& scroller);

}  // namespace vessa::ui
