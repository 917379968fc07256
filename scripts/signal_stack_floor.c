/* Preloaded into the pytest runs of scripts/sanitize_pytest.sh: an alternate
 * signal stack installed smaller than kFloor bytes is replaced by a
 * kFloor-byte stack of the thread's own. The interpreter's faulthandler
 * installs one of SIGSTKSZ plus the kernel's minimum signal frame, about
 * 10 KiB on some processors; the sanitizer's report of a fatal signal and the
 * faulthandler's handler of the abort that ends it run on it, nested, and
 * together need more. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>

enum { kFloor = 256 * 1024 };

typedef int (*sigaltstack_fn)(const stack_t *, stack_t *);

/* Never unmapped: a handler may run on it until the thread ends. */
static __thread void *own_stack;

int sigaltstack(const stack_t *ss, stack_t *old) {
  static sigaltstack_fn next;
  if (!next) next = (sigaltstack_fn)dlsym(RTLD_NEXT, "sigaltstack");
  if (ss && !(ss->ss_flags & SS_DISABLE) && ss->ss_size < kFloor) {
    if (!own_stack) {
      void *p = mmap(NULL, kFloor, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) own_stack = p;
    }
    if (own_stack) {
      stack_t roomy = *ss;
      roomy.ss_sp = own_stack;
      roomy.ss_size = kFloor;
      return next(&roomy, old);
    }
  }
  return next(ss, old);
}
