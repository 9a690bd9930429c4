/*
 * Turns chords into passive key grabs on the X root window and reports their presses.
 * register_chord parses a chord into a modifier mask and keysym, maps that to a keycode, installs
 * one GDK root-window filter, and grabs the keycode once per lock combination inside an X error
 * trap. filter_root_events hands each KeyPress and KeyRelease to handle_key_press and
 * handle_key_release, which match it against grabs_ and feed repeats_ so that only the first press
 * of a hold calls the handler with the chord. unregister_chord and the destructor undo the grabs
 * for every lock variant.
 */
#include "platform/gtk/x11_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/gtk/main_loop.hpp"
#include "platform/gtk/x11_keysyms.hpp"

namespace zest::platform::gtk {

namespace {

// The lock keys that must not change what a chord means: Caps Lock and Num Lock (Mod2).
constexpr std::array<unsigned, 4> kLockVariants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// A chord's modifier mask and the keysym of its final key.
struct ParsedChord {
  unsigned modifiers = 0;
  KeySym keysym = NoSymbol;
};

// Splits at each '+': every part before the last must be one of the four lowercase modifier names,
// else nullopt, so "ctrl+KeyK" fails. For "control+alt+KeyK" the loop gives ControlMask|Mod1Mask
// and leaves "KeyK" for the keysym; a repeated modifier is ORed in again without effect.
std::optional<ParsedChord> parse(std::string_view chord) {
  ParsedChord parsed;
  while (true) {
    const auto plus = chord.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view part = chord.substr(0, plus);
    if (part == "shift")
      parsed.modifiers |= ShiftMask;
    else if (part == "control")
      parsed.modifiers |= ControlMask;
    else if (part == "alt")
      parsed.modifiers |= Mod1Mask;
    else if (part == "super")
      parsed.modifiers |= Mod4Mask;
    else
      return std::nullopt;
    chord.remove_prefix(plus + 1);
  }
  // What remains after the last '+' is the key; a chord with no '+' is a bare key with no
  // modifiers.
  const auto keysym = keysym_for_code(chord);
  if (!keysym) return std::nullopt;
  parsed.keysym = *keysym;
  return parsed;
}

// A grab that fires delivers the key's release to the root window too, so both are seen here.
GdkFilterReturn filter_root_events(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  const auto* event = static_cast<XEvent*>(xevent);
  auto* registrar = static_cast<X11ShortcutRegistrar*>(self);
  bool ours = false;
  if (event->type == KeyPress)
    ours = registrar->handle_key_press(event->xkey.keycode, event->xkey.state, event->xkey.time);
  else if (event->type == KeyRelease)
    ours = registrar->handle_key_release(event->xkey.keycode, event->xkey.time);
  // Removing a matched event keeps GDK from handling the grabbed key as ordinary input.
  return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

// Null when there is no default display or it is not an X11 one, so registration reports
// unsupported and ungrab does nothing.
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

}  // namespace

X11ShortcutRegistrar::X11ShortcutRegistrar() = default;

X11ShortcutRegistrar::~X11ShortcutRegistrar() {
  for (const auto& [chord, grab] : grabs_) ungrab(grab);
  if (filter_installed_) gdk_window_remove_filter(gdk_get_default_root_window(), &filter_root_events, this);
}

std::expected<void, ShortcutRegistrationError> X11ShortcutRegistrar::register_chord(const std::string& chord) {
  expect_main_thread("X11ShortcutRegistrar::register_chord");
  using Kind = ShortcutRegistrationError::Kind;
  // Registering a chord again succeeds without grabbing twice.
  if (grabs_.contains(chord)) return {};
  Display* dpy = x_display();
  if (!dpy)
    return std::unexpected(ShortcutRegistrationError{Kind::unsupported, "System-wide hotkeys need an X11 display"});
  const auto parsed = parse(chord);
  if (!parsed) return std::unexpected(ShortcutRegistrationError{Kind::unsupported, "Unsupported hotkey " + chord});
  // Zero means the current keymap has no key producing this keysym.
  const KeyCode keycode = XKeysymToKeycode(dpy, parsed->keysym);
  if (keycode == 0) return std::unexpected(ShortcutRegistrationError{Kind::unsupported, "No key for hotkey " + chord});

  // One filter serves every chord and is given this registrar; the destructor removes it only if
  // this flag shows it was added.
  if (!filter_installed_) {
    gdk_window_add_filter(gdk_get_default_root_window(), &filter_root_events, this);
    // A held key then repeats as presses alone, without a release before each; the filter
    // also reads the older release-and-press pairs, should the server not offer it.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(dpy, True, &detectable);
    filter_installed_ = true;
  }
  GdkDisplay* display = gdk_display_get_default();
  const ::Window root = DefaultRootWindow(dpy);
  // The trap collects X errors instead of letting them abort; XSync makes the server process all
  // four grabs first, so pop reports an error from any of them.
  gdk_x11_display_error_trap_push(display);
  for (const unsigned lock : kLockVariants)
    XGrabKey(dpy, keycode, parsed->modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  const int error = gdk_x11_display_error_trap_pop(display);
  const Grab grab{keycode, parsed->modifiers};
  if (error != 0) {
    ungrab(grab);  // drop the variants that did succeed
    if (error == BadAccess)
      return std::unexpected(
          ShortcutRegistrationError{Kind::taken, "Hotkey " + chord + " is already in use by another application"});
    return std::unexpected(ShortcutRegistrationError{
        Kind::failed, "Could not register hotkey " + chord + " (X error " + std::to_string(error) + ")"});
  }
  grabs_.emplace(chord, grab);
  // Clears whatever repeats_ holds for this keycode, so an earlier hold does not carry over into
  // the new grab.
  repeats_.forget(keycode);
  return {};
}

std::expected<void, std::string> X11ShortcutRegistrar::unregister_chord(const std::string& chord) {
  expect_main_thread("X11ShortcutRegistrar::unregister_chord");
  const auto it = grabs_.find(chord);
  if (it == grabs_.end()) return {};
  ungrab(it->second);
  // The hold state goes with the grab; erase comes last because it invalidates it.
  repeats_.forget(it->second.keycode);
  grabs_.erase(it);
  return {};
}

std::expected<bool, std::string> X11ShortcutRegistrar::is_registered(const std::string& chord) const {
  expect_main_thread("X11ShortcutRegistrar::is_registered");
  return grabs_.contains(chord);
}

void X11ShortcutRegistrar::ungrab(const Grab& grab) {
  Display* dpy = x_display();
  if (!dpy) return;
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  for (const unsigned lock : kLockVariants)
    XUngrabKey(dpy, static_cast<int>(grab.keycode), grab.modifiers | lock, DefaultRootWindow(dpy));
  XSync(dpy, False);
  // Errors are ignored here, so ungrabbing variants that were never grabbed, as after a failed
  // register_chord, does no harm.
  gdk_x11_display_error_trap_pop_ignored(display);
}

bool X11ShortcutRegistrar::handle_key_press(unsigned keycode, unsigned state, unsigned long time) {
  expect_main_thread("X11ShortcutRegistrar::handle_key_press");
  // Only the four chord modifiers count, so Caps Lock or Num Lock do not block a match:
  // ControlMask|LockMask becomes ControlMask and matches "control+KeyK".
  state &= ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
  for (const auto& [chord, grab] : grabs_) {
    if (grab.keycode == keycode && grab.modifiers == state) {
      // True is returned even when repeats_ rejects a repeat, so the repeats of a held chord are
      // consumed and not passed on.
      if (repeats_.press(keycode, time) && handler_) handler_(chord);
      return true;
    }
  }
  return false;
}

// The modifiers may be let go first, so a release is matched by its key alone.
bool X11ShortcutRegistrar::handle_key_release(unsigned keycode, unsigned long time) {
  expect_main_thread("X11ShortcutRegistrar::handle_key_release");
  for (const auto& [chord, grab] : grabs_) {
    if (grab.keycode == keycode) {
      repeats_.release(keycode, time);
      return true;
    }
  }
  return false;
}

}  // namespace zest::platform::gtk
