#pragma once
// The files the exit wait reads: this process's thread directory,
// /proc/self/task, and each thread's statistics in it. A process may end with
// no descriptor free (a leak, or a loop that ran until "Too many open
// files"), so both descriptors the wait needs are taken at the first GPU use
// and kept: the directory, and a spare that a read closes to open a thread's
// file in its slot where no other is free, keeping that file as the next
// spare. Used by one thread at a time: the wait, or a test.
#include <sys/types.h>

#include <cstddef>

namespace mervane::settle {

// Opens the directory and the spare, where this process has not yet: at the
// first GPU use. A forked child closes its copies as it is forked.
void keep_task_files() noexcept;

// The directory's descriptor, opened now where not kept; -1 where /proc
// can't be opened.
int task_dir() noexcept;

// Forgets, without closing them, kept descriptors that no longer refer to
// what was opened (the program closed them, and got their numbers back for
// files of its own), and opens them anew where it can.
void verify_task_files() noexcept;

// Reads file `path` (relative to the directory; "<tid>/<name>") into `text`,
// NUL-terminated: its length; 0 once its thread has ended; -1 where it can't
// be read now.
ssize_t read_task_file(const char* path, char* text, size_t size) noexcept;

}  // namespace mervane::settle
