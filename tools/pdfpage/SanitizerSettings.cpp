// In the sanitizer build the renderer runs under the tests' leak checker; these match the test
// binaries' settings. Ignored in builds without the sanitizers.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1:intercept_tls_get_addr=0";
}

// Qt's PDF module keeps parser state of a document that failed to load: not ours to fix.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n";
}

extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}
