// Sanitizer settings live in the test binaries themselves, so a test run from the shell behaves
// as it does under CTest. Ignored in builds without the sanitizers.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
