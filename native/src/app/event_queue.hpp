#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.hpp"

namespace zest::app {

// Main thread only. Events sent before the page has subscribed would be lost, so they wait here until the page
// says it is listening, and again from the moment a new page load starts.
class EventQueue {
 public:
  explicit EventQueue(platform::PageChannel& channel) : channel_(channel) {}

  void emit(std::string event, std::optional<platform::Json> payload = std::nullopt);
  void page_ready();
  void page_unloaded();
  bool listening() const { return listening_; }

 private:
  platform::PageChannel& channel_;
  bool listening_ = false;
  std::vector<std::pair<std::string, std::optional<platform::Json>>> held_;
};

}  // namespace zest::app
