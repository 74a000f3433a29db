#pragma once

// From Xlib, declared here: its header defines macros that clash with the test framework.
extern "C" void* XOpenDisplay(const char* name);
extern "C" int XCloseDisplay(void* display);
extern "C" int XAutoRepeatOff(void* display);
extern "C" int XSync(void* display, int discard);

namespace ombrel::test {

/// Turns the key repeat of the test's X display (`DISPLAY`) off; nothing without one.
/// xdotool presses and releases a key 12 ms apart, but on a loaded machine it can be
/// held up between the two for longer than the X server's repeat delay, and the server
/// then types the key again: a Ctrl+W closes two pages, a word gets a letter twice.
inline void turnOffKeyRepeat() {
    void* display = XOpenDisplay(nullptr);
    if (!display) return;
    XAutoRepeatOff(display);
    XSync(display, 0);
    XCloseDisplay(display);
}

}  // namespace ombrel::test
