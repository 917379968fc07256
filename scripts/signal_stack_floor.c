/* Preloaded into the pytest runs of scripts/sanitize_pytest.sh: an alternate
 * signal stack installed smaller than kFloor bytes is replaced by a
 * kFloor-byte stack of the thread's own. The interpreter's faulthandler
 * installs one of SIGSTKSZ plus the kernel's minimum signal frame, about
 * 10 KiB on some processors; the sanitizer's report of a fatal signal and the
 * faulthandler's handler of the abort that ends it run on it, nested, and
 * together need more. */
#define _GNU_SOURCE
#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { kFloor = 256 * 1024 };

/* kFloor bytes above a guard page, so an overflow faults. Never unmapped: a
 * handler may run on it until the thread ends, so each thread that installs a
 * small stack leaves one behind (in practice the main thread alone). */
static __thread void *own_stack;

/* System calls only: the sanitizer's runtime calls this before any
 * constructor of ours has run, and a handler may call it too. */
int sigaltstack(const stack_t *ss, stack_t *old) {
  if (ss && !(ss->ss_flags & SS_DISABLE) && ss->ss_size < kFloor) {
    if (!own_stack) {
      long page = sysconf(_SC_PAGESIZE);
      char *p = (char *)syscall(SYS_mmap, NULL, kFloor + page, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED && syscall(SYS_mprotect, p, page, PROT_NONE) == 0) own_stack = p + page;
    }
    if (own_stack) {
      stack_t roomy = *ss;
      roomy.ss_sp = own_stack;
      roomy.ss_size = kFloor;
      return syscall(SYS_sigaltstack, &roomy, old);
    }
  }
  return syscall(SYS_sigaltstack, ss, old);
}
