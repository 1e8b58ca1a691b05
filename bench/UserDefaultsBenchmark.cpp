#include "Quillet/Platform/UserDefaults.h"
#include "Quillet/Settings/StoredColor.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// About as many keys as the application keeps: the styles, thirteen per-tool keys and switches.
void fillLikeTheApplication(UserDefaults &store)
{
    const QByteArray colour = *StoredColor::encode({ 0.945, 0.262, 0.478, 1 });
    for (int i = 0; i < 16; ++i)
        store.setData(QStringLiteral("toolColor.%1").arg(i), colour);
    for (int i = 0; i < 16; ++i)
        store.setDouble(QStringLiteral("toolWidth.%1").arg(i), 3.5 + i);
    for (int i = 0; i < 12; ++i)
        store.setBool(QStringLiteral("switch.%1").arg(i), i % 2 == 0);
    store.setString(u"saveLocation", QStringLiteral("/home/someone/Pictures/Screenshots"));
    store.setInteger(u"lifetimeCopyCount", 1234);
}

// One slider step of the options pill: the value changes and the whole file is written again.
void BM_UserDefaultsWriteOnChange(benchmark::State &state)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("preferences.json")));
    fillLikeTheApplication(store);
    double width = 1;
    for (auto _ : state) {
        width = width >= 16 ? 1 : width + 0.5;
        store.setDouble(u"lastLineWidth", width);
    }
}
BENCHMARK(BM_UserDefaultsWriteOnChange)->Unit(benchmark::kMicrosecond);

void BM_UserDefaultsOpen(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        UserDefaults store(path);
        fillLikeTheApplication(store);
    }
    for (auto _ : state) {
        UserDefaults store(path);
        benchmark::DoNotOptimize(store.number(u"toolWidth.3"));
    }
}
BENCHMARK(BM_UserDefaultsOpen)->Unit(benchmark::kMicrosecond);

} // namespace
