/* Prints the wall-clock time, in milliseconds since the epoch, of every
 * change that reaches the pixels of the X screen: one line per damage report
 * on the root window, which takes every window's drawing.  Runs until its
 * standard input closes.  usage: damage */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static double epoch_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(void) {
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "damage: cannot open the display\n");
    return 1;
  }
  int event_base, error_base;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "damage: the X server has no DAMAGE extension\n");
    return 1;
  }
  /* Non-empty reports, each subtracted at once: one report per burst of drawing. */
  Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  struct pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != event_base + XDamageNotify) continue;
      double at = epoch_ms();
      XDamageSubtract(display, damage, None, None);
      printf("%.3f\n", at);
    }
    fflush(stdout);
    if (poll(fds, 2, -1) < 0) break;
    if (fds[1].revents) {
      char buf[64];
      if (read(STDIN_FILENO, buf, sizeof buf) <= 0) break;
    }
  }
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  return 0;
}
