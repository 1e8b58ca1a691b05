// Leak reports from inside Qt's PDF module (its PDF engine keeps parser state of a document that
// failed to load) are not ours to fix; every other leak still fails a test.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n";
}
