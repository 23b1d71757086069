/* A slow disk for the end-to-end tests, preloaded into the program: the first removal of an entry
 * inside a folder named $NORVEL_HOLD_FOLDER waits until the test lets it go. It first creates the
 * file $NORVEL_HOLD_MARK (the test then knows the removal is held), then opens the named pipe
 * $NORVEL_HOLD_PIPE for reading, which returns once the test opens it for writing. Every other call
 * goes straight to the system. Without the three variables it holds nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int held;

static int in_held_folder(int folder, const char *wanted) {
  char link[64], path[PATH_MAX];
  if (folder == AT_FDCWD) return 0;
  snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  const char *last = strrchr(path, '/');
  return strcmp(last ? last + 1 : path, wanted) == 0;
}

static void hold(const char *mark, const char *fifo) {
  int made = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (made >= 0) close(made);
  int waiting = open(fifo, O_RDONLY | O_CLOEXEC);
  if (waiting >= 0) close(waiting);
}

int unlinkat(int folder, const char *name, int flags) {
  static int (*system_unlinkat)(int, const char *, int);
  if (!system_unlinkat) system_unlinkat = (int (*)(int, const char *, int))dlsym(RTLD_NEXT, "unlinkat");
  const char *wanted = getenv("NORVEL_HOLD_FOLDER");
  const char *mark = getenv("NORVEL_HOLD_MARK");
  const char *fifo = getenv("NORVEL_HOLD_PIPE");
  if (wanted && mark && fifo && !(flags & AT_REMOVEDIR) && in_held_folder(folder, wanted) &&
      !__atomic_exchange_n(&held, 1, __ATOMIC_SEQ_CST)) {
    hold(mark, fifo);
  }
  return system_unlinkat(folder, name, flags);
}
