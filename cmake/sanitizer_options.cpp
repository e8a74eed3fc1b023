// The sanitizer build's defaults, linked into each of its programs (the
// tests and the tools that load the add-on): the run-times read these before
// the environment, which can still override any of them.

extern "C" {

// UBSan: the first finding ends the process, so that its test fails.
const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

// TSan: the first report ends the process. The hosts under test fork while
// their threads decode, and the child decodes too, which starts threads:
// TSan would end such a child at its first thread (its own state may be
// inconsistent there); the tests are of exactly that child, so it runs on.
const char* __tsan_default_options() {
  return "halt_on_error=1:die_after_fork=0:second_deadlock_stack=1";
}

// Fontconfig shares its caches between the threads Pango starts for it with
// atomic operations in code that is not instrumented, which TSan cannot see.
const char* __tsan_default_suppressions() { return "race:libfontconfig.so\n"; }

// Fontconfig and cairo keep their font caches until the process ends, as
// the worker program does; the renderer's tests run them in-process.
const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libcairo.so\n";
}

}  // extern "C"
