// summon_probe: what a user of a tray pad feels, measured from outside by an X client under a
// window manager (focus needs one).
//
//   summon_probe --chord CHORD (--summon [--runs N] | --memory [--hidden S])
//                --label A -- CMD_A... --label B -- CMD_B...
//
// Both programs must show or hide their window on CHORD, a global hotkey, as the keybinding
// manifest writes it ("CmdOrCtrl+Shift+KeyK").
//
// --summon: starts each program, waits for its window, hides it with the chord, then N times
// presses the chord with XTest and takes the time from the press to the window being both
// mapped (MapNotify) and focused (FocusIn, or the window manager naming it in
// _NET_ACTIVE_WINDOW, whichever comes first), and hides it again with the chord. Prints both
// medians and their ratio.
//
// --memory: starts each program in turn, shows it, hides it with the chord, leaves it hidden S
// seconds and adds up the proportional set size (PSS) of the process and all its descendants
// (WebKit's web and network processes). Prints both totals, the ratio, and each process.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <ranges>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chord.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
constexpr auto kShowTimeout = std::chrono::seconds(30);
constexpr auto kToggleTimeout = std::chrono::seconds(5);

struct Atoms {
  Atom pid, client_list, active_window;
};

std::vector<unsigned long> window_property(Display* dpy, ::Window window, Atom name, Atom type) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(dpy, window, name, 0, 4096, False, type, &actual, &format, &count, &after, &data) == Success &&
      data) {
    if (format == 32) {
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      values.assign(longs, longs + count);
    }
    XFree(data);
  }
  return values;
}

std::map<int, int> parent_map() {
  std::map<int, int> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    parents[std::stoi(name)] = ppid;
  }
  return parents;
}

std::vector<int> family(int root) {
  const auto parents = parent_map();
  std::vector<int> members{root};
  for (std::size_t i = 0; i < members.size(); ++i)
    for (const auto& [pid, ppid] : parents)
      if (ppid == members[i]) members.push_back(pid);
  return members;
}

// WebKit's helpers by their role; anything else by its name.
std::string process_role(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  if (name.starts_with("WebKitWebProc")) return "web";
  if (name.starts_with("WebKitNetwork")) return "network";
  return name;
}

double pss_mib(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.starts_with("Pss:")) return std::strtod(line.c_str() + 4, nullptr) / 1024.0;
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class Probe {
 public:
  Probe(Display* dpy, bench::Chord chord) : dpy_(dpy), chord_(chord) {
    atoms_ = {XInternAtom(dpy, "_NET_WM_PID", False), XInternAtom(dpy, "_NET_CLIENT_LIST", False),
              XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False)};
    XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);
  }

  bool window_manager_running() {
    const Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
    return !window_property(dpy_, DefaultRootWindow(dpy_), check, XA_WINDOW).empty();
  }

  // Starts the program and waits until its top-level window is managed, mapped and focused.
  bool start(const std::vector<std::string>& command) {
    client_ = 0;
    child_ = fork();
    if (child_ == 0) {
      std::vector<char*> argv;
      argv.reserve(command.size() + 1);
      for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      setpgid(0, 0);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    const auto deadline = Clock::now() + kShowTimeout;
    while (Clock::now() < deadline) {
      if (!client_) client_ = find_client();
      if (client_ && viewable() && focused()) {
        XSelectInput(dpy_, client_, StructureNotifyMask | FocusChangeMask);
        XSync(dpy_, False);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void stop() {
    if (child_ <= 0) return;
    kill(child_, SIGTERM);
    int status = 0;
    waitpid(child_, &status, 0);
    kill(-child_, SIGKILL);  // helpers that outlived their parent
    child_ = 0;
  }

  // Presses the chord and waits for the window to be mapped and focused; the time it took.
  std::optional<double> summon() {
    drain();
    const auto start = Clock::now();
    press_chord();
    bool mapped = false, has_focus = false;
    while (!(mapped && has_focus)) {
      const auto event = next_event(start + kToggleTimeout);
      if (!event) return std::nullopt;
      if (event->type == MapNotify && event->xmap.window == client_) mapped = true;
      if (event->type == FocusIn && event->xfocus.window == client_ && event->xfocus.mode != NotifyGrab &&
          event->xfocus.detail != NotifyPointer)
        has_focus = true;
      if (event->type == PropertyNotify && event->xproperty.atom == atoms_.active_window && active_window() == client_)
        has_focus = true;
    }
    return Ms(Clock::now() - start).count();
  }

  // Presses the chord and waits for the window to be unmapped.
  bool hide() {
    drain();
    const auto start = Clock::now();
    press_chord();
    for (;;) {
      const auto event = next_event(start + kToggleTimeout);
      if (!event) return false;
      if (event->type == UnmapNotify && event->xunmap.window == client_) return true;
    }
  }

  // Each process of the program with its PSS.
  std::vector<std::pair<std::string, double>> memory() const {
    std::vector<std::pair<std::string, double>> processes;
    for (int pid : family(child_)) processes.emplace_back(pid == child_ ? "ui" : process_role(pid), pss_mib(pid));
    return processes;
  }

 private:
  ::Window find_client() {
    for (unsigned long window : window_property(dpy_, DefaultRootWindow(dpy_), atoms_.client_list, XA_WINDOW)) {
      const auto pid = window_property(dpy_, window, atoms_.pid, XA_CARDINAL);
      if (!pid.empty() && static_cast<pid_t>(pid[0]) == child_) return window;
    }
    return 0;
  }

  bool viewable() {
    XWindowAttributes attributes;
    return XGetWindowAttributes(dpy_, client_, &attributes) && attributes.map_state == IsViewable;
  }

  bool focused() {
    ::Window focus = 0;
    int revert;
    XGetInputFocus(dpy_, &focus, &revert);
    return focus == client_ || active_window() == client_;
  }

  ::Window active_window() {
    const auto active = window_property(dpy_, DefaultRootWindow(dpy_), atoms_.active_window, XA_WINDOW);
    return active.empty() ? 0 : active[0];
  }

  void press_chord() {
    std::vector<KeyCode> keys;
    if (chord_.modifiers & ControlMask) keys.push_back(XKeysymToKeycode(dpy_, XK_Control_L));
    if (chord_.modifiers & ShiftMask) keys.push_back(XKeysymToKeycode(dpy_, XK_Shift_L));
    if (chord_.modifiers & Mod1Mask) keys.push_back(XKeysymToKeycode(dpy_, XK_Alt_L));
    if (chord_.modifiers & Mod4Mask) keys.push_back(XKeysymToKeycode(dpy_, XK_Super_L));
    keys.push_back(XKeysymToKeycode(dpy_, chord_.key));
    for (KeyCode key : keys) XTestFakeKeyEvent(dpy_, key, True, CurrentTime);
    for (KeyCode key : std::ranges::reverse_view(keys)) XTestFakeKeyEvent(dpy_, key, False, CurrentTime);
    XFlush(dpy_);
  }

  void drain() {
    XSync(dpy_, False);
    while (XPending(dpy_)) {
      XEvent event;
      XNextEvent(dpy_, &event);
    }
  }

  std::optional<XEvent> next_event(Clock::time_point deadline) {
    while (!XPending(dpy_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
    XEvent event;
    XNextEvent(dpy_, &event);
    return event;
  }

  Display* dpy_;
  bench::Chord chord_;
  Atoms atoms_{};
  pid_t child_ = 0;
  ::Window client_ = 0;
};

struct Program {
  std::string label;
  std::vector<std::string> command;
};

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A program just shown may not hold its global hotkey yet: the pad registers it in the
// background. So the first hide is tried a few times.
bool first_hide(Probe& probe) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    pause_ms(1000);
    if (probe.hide()) return true;
  }
  return false;
}

std::optional<std::vector<double>> summon_times(Probe& probe, const Program& program, int runs) {
  if (!probe.start(program.command)) {
    std::cerr << "summon_probe: " << program.label << " showed no focused window\n";
    return std::nullopt;
  }
  std::vector<double> times;
  const bool hidden = first_hide(probe);
  for (int run = 0; hidden && run < runs; ++run) {
    pause_ms(300);
    const auto time = probe.summon();
    if (!time) break;
    times.push_back(*time);
    pause_ms(300);
    if (!probe.hide()) break;
  }
  probe.stop();
  if (static_cast<int>(times.size()) != runs) {
    std::cerr << "summon_probe: " << program.label << " did not " << (hidden ? "toggle" : "hide")
              << " on the chord (after " << times.size() << " runs)\n";
    return std::nullopt;
  }
  return times;
}

std::optional<std::vector<std::pair<std::string, double>>> hidden_memory(Probe& probe, const Program& program,
                                                                         int hidden_s) {
  if (!probe.start(program.command)) {
    std::cerr << "summon_probe: " << program.label << " showed no focused window\n";
    return std::nullopt;
  }
  if (!first_hide(probe)) {
    std::cerr << "summon_probe: " << program.label << " did not hide on the chord\n";
    probe.stop();
    return std::nullopt;
  }
  std::this_thread::sleep_for(std::chrono::seconds(hidden_s));
  auto processes = probe.memory();
  probe.stop();
  return processes;
}

double total(const std::vector<std::pair<std::string, double>>& processes) {
  double sum = 0;
  for (const auto& [name, pss] : processes) sum += pss;
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  int hidden_s = 60;
  bool memory = false;
  bool summon = false;
  std::optional<bench::Chord> chord;
  std::vector<Program> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!programs.empty() && arg != "--label")
      programs.back().command.push_back(arg);
    else if (arg == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--hidden" && i + 1 < argc)
      hidden_s = std::max(0, std::atoi(argv[++i]));
    else if (arg == "--chord" && i + 1 < argc)
      chord = bench::parse_chord(argv[++i]);
    else if (arg == "--summon")
      summon = true;
    else if (arg == "--memory")
      memory = true;
    else if (arg == "--label" && i + 1 < argc)
      programs.push_back({argv[++i], {}});
  }
  for (auto& program : programs)
    if (!program.command.empty() && program.command.front() == "--") program.command.erase(program.command.begin());
  if (!chord || summon == memory || programs.size() != 2 || programs[0].command.empty() ||
      programs[1].command.empty()) {
    std::cerr << "usage: summon_probe --chord CHORD (--summon [--runs N] | --memory [--hidden S]) --label A -- CMD... "
                 "--label B -- CMD...\n";
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::cerr << "summon_probe: no X display\n";
    return 1;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor)) {
    std::cerr << "summon_probe: the X server has no XTest\n";
    return 1;
  }
  Probe probe(dpy, *chord);
  if (!probe.window_manager_running()) {
    std::cerr << "summon_probe: no window manager is running (focus needs one)\n";
    return 1;
  }

  if (summon) {
    std::vector<double> medians;
    for (const auto& program : programs) {
      const auto times = summon_times(probe, program, runs);
      if (!times) return 1;
      medians.push_back(median(*times));
    }
    std::printf("summon, hotkey press to mapped and focused (median of %d): %s %.1f ms, %s %.1f ms, ratio %.2f\n", runs,
                programs[0].label.c_str(), medians[0], programs[1].label.c_str(), medians[1], medians[0] / medians[1]);
  } else {
    std::vector<std::vector<std::pair<std::string, double>>> results;
    for (const auto& program : programs) {
      auto processes = hidden_memory(probe, program, hidden_s);
      if (!processes) return 1;
      results.push_back(std::move(*processes));
    }
    std::printf("memory, total PSS after %d s hidden: %s %.1f MiB, %s %.1f MiB, ratio %.2f (goal: within 1.5x)\n",
                hidden_s, programs[0].label.c_str(), total(results[0]), programs[1].label.c_str(), total(results[1]),
                total(results[0]) / total(results[1]));
    for (std::size_t p = 0; p < programs.size(); ++p) {
      std::printf("  %-9s", programs[p].label.c_str());
      for (const auto& [name, pss] : results[p])
        if (pss > 0) std::printf("  %s %.1f MiB", name.c_str(), pss);
      std::printf("\n");
    }
  }
  XCloseDisplay(dpy);
  return 0;
}
