// Preloaded into the client program by its start test: every change of the environment made while the process has
// more than one thread ends the process with a line naming the variable (another thread may be reading the
// environment, as SDL's audio thread and the graphics drivers do, and glibc's getenv is not safe against setenv).
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int thread_count(void) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int n = 0;
  struct dirent* e;
  while ((e = readdir(dir)) != NULL)
    if (e->d_name[0] != '.') n++;
  closedir(dir);
  return n;
}

static void check(const char* what, const char* name) {
  const int n = thread_count();
  if (n > 1) {
    char line[512];
    const int len = snprintf(line, sizeof line, "env_guard: %s(%s) with %d threads running\n", what,
                             name ? name : "", n);
    if (len > 0) (void)!write(2, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
    abort();
  }
}

int setenv(const char* name, const char* value, int overwrite) {
  check("setenv", name);
  int (*next)(const char*, const char*, int) = (int (*)(const char*, const char*, int))dlsym(RTLD_NEXT, "setenv");
  return next(name, value, overwrite);
}

int unsetenv(const char* name) {
  check("unsetenv", name);
  int (*next)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "unsetenv");
  return next(name);
}

int putenv(char* text) {
  check("putenv", text);
  int (*next)(char*) = (int (*)(char*))dlsym(RTLD_NEXT, "putenv");
  return next(text);
}

int clearenv(void) {
  check("clearenv", "");
  int (*next)(void) = (int (*)(void))dlsym(RTLD_NEXT, "clearenv");
  return next();
}
