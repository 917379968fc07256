/* Native threads for the exit-wait benchmark's scripts, loaded with ctypes.
 * They go on after the interpreter has finished, as a native library's do,
 * and block every signal, so the scripts' freeze (SIGSYS to each thread)
 * does not stop them, nor the threads they start. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define STACK_SIZE (64 * 1024)

struct timing {
  long period_us;
  long life_us;
};

static void add_us(struct timespec *t, long us) {
  t->tv_nsec += (us % 1000000) * 1000;
  t->tv_sec += us / 1000000 + t->tv_nsec / 1000000000;
  t->tv_nsec %= 1000000000;
}

/* Sleeps until `us` after `*t`, which then holds that time. */
static void sleep_past(struct timespec *t, long us) {
  add_us(t, us);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, t, NULL) != 0) {
  }
}

/* Starts `body` detached, every signal blocked, named `name`; 0 on success. */
static int start(void *(*body)(void *), void *arg, const char *name) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, STACK_SIZE);
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, body, arg);
  pthread_sigmask(SIG_SETMASK, &old, NULL);
  pthread_attr_destroy(&attr);
  if (err == 0) pthread_setname_np(thread, name);
  return err;
}

static void *waking(void *arg) {
  const struct timing *timing = arg;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  for (;;) sleep_past(&t, timing->period_us);
  return NULL;
}

static void *short_lived(void *arg) {
  const struct timing *timing = arg;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  sleep_past(&t, timing->life_us);
  return NULL;
}

static void *spawning(void *arg) {
  const struct timing *timing = arg;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  for (;;) {
    start(short_lived, arg, "bench-life");
    sleep_past(&t, timing->period_us);
  }
  return NULL;
}

/* Timings live until the process ends; a few calls per process. */
static struct timing *timing_of(long period_us, long life_us) {
  static struct timing timings[16];
  static int used;
  if (used == 16) return NULL;
  timings[used] = (struct timing){period_us, life_us};
  return &timings[used++];
}

/* `count` threads waking every `period_us`: how many started. */
int start_waking(int count, long period_us) {
  struct timing *timing = timing_of(period_us, 0);
  int started = 0;
  while (timing && started < count && start(waking, timing, "bench-wake") == 0) ++started;
  return started;
}

/* `count` threads each starting, every `period_us`, one that lives `life_us`:
 * how many started. */
int start_spawners(int count, long period_us, long life_us) {
  struct timing *timing = timing_of(period_us, life_us);
  int started = 0;
  while (timing && started < count && start(spawning, timing, "bench-spawn") == 0) ++started;
  return started;
}

/* For Py_AtExit, registered after the module's handler, so run just before
 * it: writes "bench-wait-began <monotonic ns> <this thread's CPU ns>" to
 * stderr. */
void mark_wait_began(void) {
  struct timespec now, cpu;
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  char line[96];
  int n = snprintf(line, sizeof line, "bench-wait-began %lld %lld\n",
                   (long long)now.tv_sec * 1000000000LL + now.tv_nsec,
                   (long long)cpu.tv_sec * 1000000000LL + cpu.tv_nsec);
  if (n > 0) (void)!write(STDERR_FILENO, line, (size_t)n);
}
