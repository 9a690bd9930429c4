// launch_probe: start-up time and memory of a desktop program, measured from outside.
//
//   launch_probe [--runs N] [--settle MS] --label A -- CMD_A... --label B -- CMD_B...
//
// Each run starts the command, watches the X server for the first top-level window that the
// process maps (matched by _NET_WM_PID), and takes the time from exec to that map. It then
// waits for the program to settle, adds up the proportional set size (PSS, which shares the
// common libraries fairly) of the process and all its descendants (WebKit's web and network
// processes), and ends the program. The commands run in turn, A B A B ..., so a drift of the
// machine's speed hits both; it prints each one's median and the medians of the A/B ratios.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kMapTimeout = std::chrono::seconds(30);

struct Sample {
  double shown_ms;
  double pss_mib;
};

std::optional<long> window_pid(Display* dpy, ::Window window) {
  static const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      !data)
    return std::nullopt;
  std::optional<long> pid;
  if (count == 1 && format == 32) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  return pid;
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

double pss_mib(const std::vector<int>& pids) {
  double kib = 0;
  for (int pid : pids) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
      if (line.starts_with("Pss:")) {
        kib += std::strtod(line.c_str() + 4, nullptr);
        break;
      }
  }
  return kib / 1024.0;
}

std::optional<Sample> run_once(Display* dpy, const std::vector<std::string>& command, int settle_ms) {
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, True);  // forget maps of earlier runs
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    setpgid(0, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  std::optional<double> shown_ms;
  while (!shown_ms && Clock::now() - start < kMapTimeout) {
    if (!XPending(dpy)) {
      pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
      poll(&fd, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) continue;
    const auto pid = window_pid(dpy, event.xmap.window);
    if (pid && *pid == child) shown_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  std::optional<Sample> sample;
  if (shown_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    sample = Sample{*shown_ms, pss_mib(family(child))};
  }
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  kill(-child, SIGKILL);  // helpers that outlived their parent
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Program {
  std::string label;
  std::vector<std::string> command;
  std::vector<Sample> samples;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  int settle_ms = 1500;
  std::vector<Program> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--settle" && i + 1 < argc)
      settle_ms = std::atoi(argv[++i]);
    else if (arg == "--label" && i + 1 < argc)
      programs.push_back({argv[++i], {}, {}});
    else if (arg == "--")
      continue;
    else if (!programs.empty())
      programs.back().command.push_back(arg);
  }
  if (programs.size() != 2 || programs[0].command.empty() || programs[1].command.empty()) {
    std::cerr << "usage: launch_probe [--runs N] [--settle MS] --label A -- CMD... --label B -- CMD...\n";
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::cerr << "launch_probe: no X display\n";
    return 1;
  }
  // One warm-up each, not counted: the first start pays for cold caches.
  for (auto& program : programs) run_once(dpy, program.command, settle_ms);
  std::vector<double> time_ratios, memory_ratios;
  for (int run = 0; run < runs; ++run) {
    for (auto& program : programs) {
      const auto sample = run_once(dpy, program.command, settle_ms);
      if (!sample) {
        std::cerr << "launch_probe: " << program.label << " showed no window\n";
        return 1;
      }
      program.samples.push_back(*sample);
    }
    const Sample& first = programs[0].samples.back();
    const Sample& second = programs[1].samples.back();
    time_ratios.push_back(first.shown_ms / second.shown_ms);
    memory_ratios.push_back(first.pss_mib / second.pss_mib);
  }
  std::vector<double> shown[2], memory[2];
  for (std::size_t p = 0; p < 2; ++p)
    for (const auto& s : programs[p].samples) {
      shown[p].push_back(s.shown_ms);
      memory[p].push_back(s.pss_mib);
    }
  const char* a = programs[0].label.c_str();
  const char* b = programs[1].label.c_str();
  std::printf("start-up, exec to window mapped (median of %d): %s %.0f ms, %s %.0f ms, ratio %.2f\n", runs, a,
              median(shown[0]), b, median(shown[1]), median(time_ratios));
  std::printf(
      "memory once shown, total PSS %.1f s after the map (median of %d): %s %.1f MiB, %s %.1f MiB, ratio %.2f\n",
      settle_ms / 1000.0, runs, a, median(memory[0]), b, median(memory[1]), median(memory_ratios));
  std::printf("   (each ratio is the median of the %d paired runs' ratios)\n", runs);
  XCloseDisplay(dpy);
  return 0;
}
