#include "fuzz/FuzzSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir &scratchDir()
{
    static QTemporaryDir *dir = new QTemporaryDir;
    return *dir;
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    const std::vector<QByteArray> seeds = fuzzSeeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("seed-%1").arg(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(seeds[i]) != seeds[i].size()) {
            std::fprintf(stderr, "cannot write seeds into %s\n", qPrintable(folder));
            std::exit(1);
        }
    }
    std::exit(0);
}

} // namespace

namespace FuzzSupport {

QString scratchFile(const QByteArray &contents, const QString &name)
{
    const QString path = scratchDir().filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
    return path;
}

} // namespace FuzzSupport

// Leaks inside libraries that are not ours to fix, as in the tests: Qt's PDF module keeps parser
// state of a document that failed to load.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n"
           "leak:libfontconfig.so\n";
}

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1:intercept_tls_get_addr=0";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Bad input is logged by design; the log would drown the fuzzer's own report.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    // Fonts and painting (seeds draw too) need an application, and the canvas a widget one; it
    // lives as long as the process.
    static QApplication *app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
    if (const char *folder = std::getenv("QUILLET_FUZZ_WRITE_SEEDS"))
        writeSeeds(QString::fromLocal8Bit(folder));
    return 0;
}
