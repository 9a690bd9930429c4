#pragma once
// The pad remembers its size (never its position) under the app-state key "windowSize" as
// {"width": W, "height": H}, unsigned integers in logical pixels.
#include <cstdint>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/host.hpp"

namespace zest::app {

struct WindowSize {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const WindowSize&) const = default;
};

// The one home of both sizes: the host's window takes them from here (main.cpp hands them over).
inline constexpr WindowSize kDefaultWindowSize{800, 600};
inline constexpr WindowSize kMinimumWindowSize{480, 360};

// The size to open with: the stored one when it has exactly the right shape and is at least
// the minimum, else the default.
WindowSize startup_window_size(const std::optional<nlohmann::json>& stored);

// The logical size worth remembering right now, or nothing when the window is maximized,
// fullscreen, minimized, too small, or a query gave nonsense.
std::optional<WindowSize> recordable_size(const platform::WindowMetrics& metrics);

nlohmann::json to_json(WindowSize size);

// Last good logical size of the pad; written on resize, read when saving.
class WindowGeometryState {
 public:
  explicit WindowGeometryState(WindowSize size) : size_(size) {}
  void set(WindowSize size) {
    std::lock_guard lock(mutex_);
    size_ = size;
  }
  WindowSize get() const {
    std::lock_guard lock(mutex_);
    return size_;
  }

 private:
  mutable std::mutex mutex_;
  WindowSize size_;
};

}  // namespace zest::app
