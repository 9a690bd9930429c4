#include "app/pad.hpp"

#include <iostream>
#include <utility>

namespace zest::app {

Pad::Pad(platform::Window& window, EventQueue& events, PendingActions& pending,
         WindowGeometryState& geometry, SizeWriter write_size)
    : window_(window),
      events_(events),
      pending_(pending),
      geometry_(geometry),
      write_size_(std::move(write_size)) {}

void Pad::show() {
  window_.unminimize();
  window_.show();
  window_.focus();
  events_.emit("pad-opened");
}

void Pad::hide() { window_.hide(); }

void Pad::perform(PadAction action) {
  switch (action) {
    case PadAction::toggle: {
      // A failed query counts as "no", so an unsure toggle errs towards showing the pad.
      const auto visible = window_.is_visible();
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
    case PadAction::transparent:
      events_.emit("toggle-transparent");
      return;
    case PadAction::pinned:
      events_.emit("toggle-pinned");
      return;
  }
}

void Pad::request(PadAction action) {
  if (pending_.queue_unless_ready(action)) perform(action);
}

void Pad::page_loaded() {
  if (std::exchange(first_load_done_, true)) return;
  const std::vector<PadAction> queued = pending_.take_and_mark_ready();
  if (queued.empty() || queued.front() != PadAction::toggle) show();
  for (const PadAction action : queued) perform(action);
}

void Pad::resized() { record_size(); }

void Pad::close_requested() {
  save_size();
  hide();
}

void Pad::record_size() {
  if (const auto size = recordable_size(window_.metrics())) geometry_.set(*size);
}

void Pad::save_size() {
  record_size();
  if (auto written = write_size_(geometry_.get()); !written)
    std::cerr << "zest: could not persist window size: " << written.error() << '\n';
}

}  // namespace zest::app
