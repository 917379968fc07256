"""Whether a resident set sampled at equal steps of repeated work (calls,
frames) levels off."""

import itertools

# A step grows past this when each of ten calls in it leaves 26 KiB behind.
GROWING_STEP = 256 * 1024


def growing_steps(samples, threshold=GROWING_STEP):
    """The rises of the resident peak by more than `threshold`, one per step.

    Work that leaves something behind raises the peak at every step. The
    allocator giving pages of a few MiB back and taking them again moves the
    resident set up and down below its peak: counting the rises of the
    samples themselves would count every retaking as growth."""
    peaks = list(itertools.accumulate(samples, max))
    return [b - a for a, b in zip(peaks, peaks[1:]) if b - a > threshold]


def levels_off(samples, threshold=GROWING_STEP):
    """At most a third of the steps raise the peak: the allocator taking
    fresh pages for a thread now and then raises a few."""
    return len(growing_steps(samples, threshold)) <= (len(samples) - 1) // 3
