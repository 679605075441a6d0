/* Starts a program and prints the milliseconds until the screen pixel at
 * (x, y) shows the page background colour (hex rrggbb), then waits for it to
 * settle, prints the summed PSS of the program and its children in kB, and
 * ends it.  usage: firstpaint x y rrggbb settle-ms program [args...] */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

int main(int argc, char **argv) {
  if (argc < 6) return 2;
  int x = atoi(argv[1]), y = atoi(argv[2]), settle = atoi(argv[4]);
  unsigned long colour = strtoul(argv[3], NULL, 16);
  Display *display = XOpenDisplay(NULL);
  if (!display) return 1;
  Window root = DefaultRootWindow(display);
  double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  double painted = -1;
  while (now_ms() - start < 20000) {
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
  usleep(settle * 1000);
  long pss = tree_pss(child);
  printf("%.0f %ld\n", painted, pss);
  kill(-child, SIGTERM);
  waitpid(child, NULL, 0);
  return painted < 0;
}
