// Sanitizer settings live in the test binaries themselves, so a test run from the shell behaves
// as it does under CTest. Ignored in builds without the sanitizers.
// Without following __tls_get_addr the leak checker still scans every thread's static TLS; what
// it gives up is its record of dynamic TLS blocks, which it takes from a guessed glibc layout and
// on glibc 2.36 sometimes gets wrong: its tracer then crashes at exit, after a passing test, in
// whichever test the binary's layout happens to expose (it reads "Tracer caught signal 11").
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1:intercept_tls_get_addr=0";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
