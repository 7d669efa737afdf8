// Linked into every window test program. Under LeakSanitizer: fontconfig,
// which Qt loads, keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
