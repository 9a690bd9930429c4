/*
 * Holds emitted events while no page listens, and on page_ready delivers them in emit order before
 * later events go straight to the channel.
 */
#include "app/event_queue.hpp"

namespace zest::app {

void EventQueue::emit(std::string event, std::optional<platform::Json> payload) {
  if (!listening_) {
    held_.emplace_back(std::move(event), std::move(payload));
    return;
  }
  channel_.deliver(event, payload);
}

void EventQueue::page_ready() {
  listening_ = true;
  // held_ is emptied before any delivery begins.
  auto held = std::exchange(held_, {});
  for (const auto& [event, payload] : held) channel_.deliver(event, payload);
}

void EventQueue::page_unloaded() {
  listening_ = false;
}

}  // namespace zest::app
