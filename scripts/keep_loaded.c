/* Preloaded into the leak-checked test run by scripts/sanitize.sh: dlclose
 * does nothing, so every library stays mapped until the leak report and the
 * frames of what it keeps carry its name for the suppressions. */
int dlclose(void *handle) {
  (void)handle;
  return 0;
}
