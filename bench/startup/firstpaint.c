/* Starts a program and prints the milliseconds until the screen pixel at
 * (x, y) shows the page background colour (hex rrggbb), then waits for it to
 * settle, prints the summed PSS of the program and its children in kB, and
 * ends it.  With an area (x,y,w,h; "-" for none) it also prints the
 * milliseconds until the last drawing, from the first paint on, that changed
 * what the area shows before the program settled: the moment the page there
 * took the look it keeps, its figures painted (-1 without an area).
 * usage: firstpaint x y rrggbb settle-ms area program [args...] */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int parent_of(int pid) {
  char path[64], buf[512];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  char *close = strrchr(buf, ')');
  int ppid = -1;
  if (close) sscanf(close + 2, "%*c %d", &ppid);
  return ppid;
}

static long pss_of(int pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  long kb = 0;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "Pss: %ld kB", &kb) == 1) break;
  fclose(f);
  return kb;
}

static int in_tree(int pid, int root) {
  for (int depth = 0; pid > 1 && depth < 16; ++depth) {
    if (pid == root) return 1;
    pid = parent_of(pid);
  }
  return pid == root;
}

static long tree_pss(int root) {
  long total = 0;
  DIR *d = opendir("/proc");
  struct dirent *e;
  while ((e = readdir(d))) {
    int pid = atoi(e->d_name);
    if (pid > 0 && in_tree(pid, root)) total += pss_of(pid);
  }
  closedir(d);
  return total;
}

struct area {
  int x, y, w, h;
};

/* What the area shows now, as a hash of its pixels. */
static unsigned long long area_look(Display *display, Window root, const struct area *area) {
  XImage *image = XGetImage(display, root, area->x, area->y, area->w, area->h, AllPlanes, ZPixmap);
  if (!image) return 0;
  unsigned long long hash = 14695981039346656037ull;
  for (int y = 0; y < area->h; ++y)
    for (int x = 0; x < area->w; ++x) hash = (hash ^ XGetPixel(image, x, y)) * 1099511628211ull;
  XDestroyImage(image);
  return hash;
}

/* Whether drawing that touched the area was reported since the last call. */
static int area_drawn(Display *display, int damage_event, const struct area *area) {
  int touched = 0;
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != damage_event) continue;
    XRectangle r = ((XDamageNotifyEvent *)&event)->area;
    if (r.x < area->x + area->w && r.x + r.width > area->x && r.y < area->y + area->h && r.y + r.height > area->y)
      touched = 1;
  }
  return touched;
}

int main(int argc, char **argv) {
  if (argc < 7) return 2;
  int x = atoi(argv[1]), y = atoi(argv[2]), settle = atoi(argv[4]);
  unsigned long colour = strtoul(argv[3], NULL, 16);
  struct area area = {0, 0, 0, 0};
  int watch = strcmp(argv[5], "-") != 0;
  if (watch && sscanf(argv[5], "%d,%d,%d,%d", &area.x, &area.y, &area.w, &area.h) != 4) return 2;
  Display *display = XOpenDisplay(NULL);
  if (!display) return 1;
  Window root = DefaultRootWindow(display);
  int damage_base = 0, error_base;
  if (watch) {
    if (!XDamageQueryExtension(display, &damage_base, &error_base)) return 1;
    /* Every rectangle drawn on the screen, each reported on its own. */
    XDamageCreate(display, root, XDamageReportRawRectangles);
    XSync(display, False);
  }
  double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[6], argv + 6);
    _exit(127);
  }
  double painted = -1, drawn = -1;
  while (now_ms() - start < 20000) {
    /* What was drawn before the first paint is not looked at. */
    if (watch) area_drawn(display, damage_base + XDamageNotify, &area);
    XImage *image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image) {
      unsigned long p = XGetPixel(image, 0, 0);
      XDestroyImage(image);
      if (p == colour) {
        painted = now_ms() - start;
        break;
      }
    }
    usleep(2000);
  }
  /* From the first paint on, the time of every drawing that changed what the area shows. */
  unsigned long long look = 0;
  if (watch && painted >= 0) {
    look = area_look(display, root, &area);
    drawn = painted;
  }
  for (double until = now_ms() + settle; now_ms() < until; usleep(2000)) {
    if (!watch || painted < 0 || !area_drawn(display, damage_base + XDamageNotify, &area)) continue;
    double at = now_ms() - start;
    unsigned long long now_look = area_look(display, root, &area);
    if (now_look != look) drawn = at;
    look = now_look;
  }
  long pss = tree_pss(child);
  printf("%.0f %ld %.0f\n", painted, pss, drawn);
  kill(-child, SIGTERM);
  waitpid(child, NULL, 0);
  return painted < 0;
}
