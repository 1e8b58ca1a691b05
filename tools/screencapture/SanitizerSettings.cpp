// In the sanitizer build the tool runs under the tests' leak checker; these match the test
// binaries' settings. Ignored in builds without the sanitizers.
// Qt's xcb platform opens the session bus when a window shows, and libdbus keeps a buffer for the
// life of the process: not ours to fix.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1:intercept_tls_get_addr=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
