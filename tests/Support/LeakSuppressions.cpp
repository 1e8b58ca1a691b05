// Qt's xcb platform opens the session bus when a window shows, and libdbus keeps a buffer for the
// life of the process that the leak checker reports at exit. Ignored in builds without it.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
