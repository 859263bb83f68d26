// bench_xkey COUNT X Y W H: times real keys through the X server of $DISPLAY. Sends the letter "q"
// with XTest to the window under the pointer and waits until the screen's pixels in the rectangle
// X Y W H change; then a BackSpace, and waits until they are as before. Prints the microseconds
// from each key press to the changed pixels, one line per key, 2 x COUNT lines.
// Between keys it waits a varying time, so the keys fall at every phase of the program's own
// event polling.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

typedef std::chrono::steady_clock Clock;

struct Area {
  int x, y;
  unsigned w, h;
};

// The pixels of the area as the screen shows them now.
std::string grab(Display* display, const Area& a) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), a.x, a.y, a.w, a.h, AllPlanes, ZPixmap);
  if (image == NULL) return std::string();
  std::string pixels(image->data, static_cast<size_t>(image->bytes_per_line) * a.h);
  XDestroyImage(image);
  return pixels;
}

// Presses and releases the key, then polls the area until it differs from (or, with same, equals)
// the given pixels; returns the microseconds from the press, or -1 after 5 s.
double timeKey(Display* display, KeySym sym, const Area& a, const std::string& pixels, bool same) {
  const KeyCode code = XKeysymToKeycode(display, sym);
  const Clock::time_point start = Clock::now();
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
  while (Clock::now() - start < std::chrono::seconds(5)) {
    const std::string now = grab(display, a);
    if (!now.empty() && (now == pixels) == same)
      return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::microseconds(50));  // leaves the server to the program
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: bench_xkey COUNT X Y W H\n");
    return 2;
  }
  const int count = atoi(argv[1]);
  const Area area = {atoi(argv[2]), atoi(argv[3]), static_cast<unsigned>(atoi(argv[4])),
                     static_cast<unsigned>(atoi(argv[5]))};
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "bench_xkey: cannot open the display\n");
    return 1;
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    fprintf(stderr, "bench_xkey: the X server has no XTest extension\n");
    return 1;
  }
  const std::string before = grab(display, area);
  if (before.empty()) {
    fprintf(stderr, "bench_xkey: cannot read the screen at %d,%d %ux%u\n", area.x, area.y, area.w, area.h);
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    // 0 to 23 ms, a step of 1.7 ms: not a multiple of a 10 ms poll.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + (i * 1700) % 23000));
    const double typed = timeKey(display, XK_q, area, before, false);
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + (i * 2300) % 23000));
    const double erased = typed < 0 ? -1 : timeKey(display, XK_BackSpace, area, before, true);
    if (typed < 0 || erased < 0) {
      fprintf(stderr, "bench_xkey: key %d: the screen did not change within 5 s\n", i);
      return 1;
    }
    printf("%.1f\n%.1f\n", typed, erased);
  }
  XCloseDisplay(display);
  return 0;
}
