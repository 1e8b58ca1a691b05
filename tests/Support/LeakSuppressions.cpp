// Leaks inside libraries that are not ours to fix; every other leak still fails a test:
// - Qt's PDF module keeps parser state of a document that failed to load;
// - Qt's xcb platform opens the session bus when a window shows, and libdbus keeps a buffer for
//   the life of the process;
// - Qt's Wayland platform and its xdg-shell plugin leave proxies (outputs, activation tokens)
//   and Mesa's EGL state at exit; their stacks reach these libraries only with the slow
//   unwinder, which the wayland children use.
// Ignored in builds without the leak checker.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n"
           "leak:libdbus-1.so\n"
           "leak:libQt6WaylandClient.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:wayland-shell-integration/libxdg-shell.so\n";
}
