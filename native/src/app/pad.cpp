/*
 * Turns requests from hotkeys, launches and the window's own events into show, hide and event
 * emissions, and keeps the last good size in the shared WindowGeometryState. Until the first page
 * load, requests wait in PendingActions; page_loaded drains them once. Size tracking keeps the
 * previous size so that a maximized size, reported before its state, can be undone.
 */
#include "app/pad.hpp"

#include <utility>

namespace zest::app {

Pad::Pad(platform::Window& window, EventQueue& events, PendingActions& pending, WindowGeometryState& geometry,
         SizeWriter persist_size)
    : window_(window),
      events_(events),
      pending_(pending),
      geometry_(geometry),
      persist_size_(std::move(persist_size)) {}

void Pad::show() {
  // Unminimizing first lets a minimized pad come back when asked to show.
  window_.unminimize();
  window_.show();
  window_.focus();
  events_.emit("pad-opened");
}

void Pad::hide() {
  window_.hide();
}

void Pad::perform(PadAction action) {
  switch (action) {
    case PadAction::toggle: {
      // A failed query counts as "no", so an unsure toggle errs towards showing the pad.
      const auto visible = window_.is_visible();
      // The pad hides only if it is both visible and focused; visible but unfocused brings it
      // forward instead.
      if (visible && *visible) {
        const auto focused = window_.is_focused();
        if (focused && *focused) {
          hide();
          return;
        }
      }
      show();
      return;
    }
    case PadAction::transparent: events_.emit("toggle-transparent"); return;
    case PadAction::pinned: events_.emit("toggle-pinned"); return;
  }
}

void Pad::request(PadAction action) {
  if (pending_.queue_unless_ready(action)) perform(action);
}

void Pad::page_loaded() {
  if (std::exchange(first_load_done_, true)) return;
  const std::vector<PadAction> queued = pending_.take_and_mark_ready();
  // When the first queued action is a toggle, showing is left to it. Example: with queued
  // {toggle}, an early show would make the toggle see a visible, focused pad and hide it again;
  // skipping it lets the toggle show the pad. The same holds when starting hidden.
  if (!start_hidden_ && (queued.empty() || queued.front() != PadAction::toggle)) show();
  for (const PadAction action : queued) perform(action);
}

void Pad::resized() {
  record_size();
}

void Pad::state_changed() {
  platform::WindowMetrics metrics = window_.metrics();
  if (metrics.maximized || metrics.fullscreen) {
    // When the size last taken already covers the screen, it is the one this state explains,
    // reported a moment early. (Reported late, it never got past recordable_size.)
    const bool fills = metrics.fills_work_area;
    // The state flags are cleared so recordable_size gives the current size instead of nothing.
    metrics.maximized = metrics.fullscreen = false;
    // Example: 800x600 is recorded, then 1920x1040 arrives as a plain resize and is recorded with
    // before_latest_ = 800x600; when the maximized state follows and fills the work area, geometry
    // goes back to 800x600.
    if (fills && before_latest_ && recordable_size(metrics) == geometry_.get()) geometry_.set(*before_latest_);
    // Cleared so a later state change cannot roll back a second time.
    before_latest_.reset();
    return;
  }
  record_size();
}

void Pad::close_requested() {
  record_size();
  hide();
  // Hiding comes before the persist call, so the window leaves at once; the size was taken while
  // it was still shown.
  persist_size_();
}

void Pad::record_size() {
  const auto size = recordable_size(window_.metrics());
  if (!size) return;
  const WindowSize latest = geometry_.get();
  if (*size == latest) return;
  // Only a real change moves the older size into before_latest_, so repeated reports of one size
  // keep it.
  before_latest_ = latest;
  geometry_.set(*size);
}

void Pad::save_size() {
  record_size();
  persist_size_();
}

}  // namespace zest::app
