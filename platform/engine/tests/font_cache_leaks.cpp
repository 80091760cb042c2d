// Fontconfig keeps its configuration and pattern caches until the process ends; the leak
// checker of the sanitizer build is told not to report them. Linked into the test programs
// that draw text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
