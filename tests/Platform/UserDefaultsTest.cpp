/*
 * Exercises a preferences store kept as a JSON file, using real files in temporary folders. Most
 * tests change values through one store, then look at the raw bytes or open a second store on the
 * same path, because the first store could answer from memory. Together they fix how types survive
 * the file, how registered defaults sit behind stored values, and what happens to files that are
 * missing, broken or unreadable. The last test redirects the configuration folder and swaps the
 * shared store, and it has to put both back.
 */
#include "Quillet/Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace {

// Carries the preferences path from the parent test to the child process. When it is unset or
// empty, the child test skips itself.
const char kChildFileVariable[] = "QUILLET_DEFAULTS_CHILD_FILE";

// A file that is missing or cannot be opened reads as empty, so comparing it with expected text
// fails without stopping the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, and the calling test carries on. The file is flushed
// and closed on return, so a store opened next sees the whole text.
void writeAll(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
}

// Hidden and system entries are included so that leftover temporary files and FIFOs show up too.
// Sorting by name lets tests compare the whole list exactly.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets an environment variable for one scope and restores it on destruction. The name is kept as a
// pointer, so it must outlive the object, as a string literal does.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        // The old value and whether it existed were read in the initialiser list, before this line
        // overwrites them.
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        // A variable that was unset has to be removed again, since putting back the empty m_old
        // would leave it set.
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_wasSet;
};

// Each kind of value, written by one store and checked by another.
void writeEveryType(UserDefaults &store)
{
    store.setBool(u"bool", true);
    store.setInteger(u"integer", 2);
    // A whole number on purpose: it must come back as a double, not turn into the integer 2.
    store.setDouble(u"double", 2.0);
    store.setDouble(u"fraction", 0.945);
    store.setString(u"string", QStringLiteral("héllo"));
    // The explicit length keeps the leading zero byte, which would otherwise end the literal. The
    // byte 0xFF is never valid UTF-8, so the data cannot pass through the file as plain text.
    store.setData(u"data", QByteArray("\x00\xff", 2));
    store.setArray(u"array", { DefaultsValue::fromInteger(1), DefaultsValue::fromDouble(1) });
}

void expectEveryType(const UserDefaults &store)
{
    EXPECT_EQ(store.boolean(u"bool"), true);
    EXPECT_EQ(store.integer(u"integer"), 2);
    EXPECT_EQ(store.integer(u"double"), std::nullopt);
    EXPECT_EQ(store.number(u"double"), 2.0);
    // The comparison is exact, so the file must hold enough digits to give back the same double.
    EXPECT_EQ(store.number(u"fraction"), 0.945);
    EXPECT_EQ(store.string(u"string"), QStringLiteral("héllo"));
    EXPECT_EQ(store.data(u"data"), QByteArray("\x00\xff", 2));
    const DefaultsValue::Array array { DefaultsValue::fromInteger(1),
        DefaultsValue::fromDouble(1) };
    EXPECT_EQ(store.array(u"array"), array);
}

} // namespace

// Opening and reading leave the disk alone. The first change creates the missing Quillet folder as
// well as the file, and a stored false is written out rather than treated as absent.
TEST(UserDefaults, MissingFileIsAnEmptyStoreCreatedOnFirstChange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillet/preferences.json"));
    UserDefaults store(path);
    EXPECT_EQ(store.object(u"anything"), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
    store.setBool(u"flag", false);
    EXPECT_EQ(readAll(path), "{\n    \"flag\": false\n}\n");
}

// The first store is destroyed at the end of its block, so the second has only the file to go on.
TEST(UserDefaults, TypesSurviveReopening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        UserDefaults store(path);
        writeEveryType(store);
    }
    UserDefaults reopened(path);
    expectEveryType(reopened);
}

// Run by TypesSurviveARestartOfTheProcess in a second process; skipped when run on its own.
TEST(UserDefaultsChildProcess, ReadsAndWritesTheFile)
{
    const QString path = qEnvironmentVariable(kChildFileVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "only run from a parent test";
    UserDefaults store(path);
    expectEveryType(store);
    // Written for the parent to read back, so that values cross the process boundary in both
    // directions.
    store.setInteger(u"fromChild", 7);
    store.setDouble(u"fromChildDouble", 7);
}

TEST(UserDefaults, TypesSurviveARestartOfTheProcess)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        UserDefaults store(path);
        writeEveryType(store);
    }
    QProcess child;
    // Starting from the current environment keeps the settings this test binary itself needed to
    // run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildFileVariable, path);
    child.setProcessEnvironment(environment);
    // Runs this same test binary again, filtered down to the child test.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=UserDefaultsChildProcess.*") });
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    // A skipped test also exits with 0, so the exit code alone would not show that the child found
    // its file. Skipped tests are not counted in this line.
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    UserDefaults reopened(path);
    expectEveryType(reopened);
    EXPECT_EQ(reopened.integer(u"fromChild"), 7);
    EXPECT_EQ(reopened.integer(u"fromChildDouble"), std::nullopt);
    EXPECT_EQ(reopened.number(u"fromChildDouble"), 7.0);
}

// The typed readers do not convert: 1 is not true, true is not 1, 2.5 is not cut to 2, and the
// text "2" is not parsed as a number.
TEST(UserDefaults, AValueOfAnotherTypeReadsAsNone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    writeAll(path, R"({"one": 1, "half": 2.5, "yes": true, "text": "2", "list": [1],
                       "nothing": null, "dict": {"a": 1}, "data": {"data": "AA=="}})");
    UserDefaults store(path);
    EXPECT_EQ(store.boolean(u"one"), std::nullopt);
    EXPECT_EQ(store.integer(u"one"), 1);
    EXPECT_EQ(store.integer(u"half"), std::nullopt);
    EXPECT_EQ(store.number(u"half"), 2.5);
    EXPECT_EQ(store.number(u"yes"), std::nullopt);
    EXPECT_EQ(store.integer(u"text"), std::nullopt);
    EXPECT_EQ(store.string(u"one"), std::nullopt);
    EXPECT_EQ(store.array(u"text"), std::nullopt);
    EXPECT_EQ(store.data(u"text"), std::nullopt);
    EXPECT_EQ(store.string(u"data"), std::nullopt);
    // Null and dictionary values count as present, yet none of the typed readers accepts them.
    for (const char16_t *key : { u"nothing", u"dict" }) {
        EXPECT_TRUE(store.object(key));
        EXPECT_EQ(store.boolean(key), std::nullopt);
        EXPECT_EQ(store.number(key), std::nullopt);
        EXPECT_EQ(store.string(key), std::nullopt);
        EXPECT_EQ(store.data(key), std::nullopt);
        EXPECT_EQ(store.array(key), std::nullopt);
    }

    // Values the store cannot read are written back as they were.
    store.setBool(u"new", true);
    UserDefaults reopened(path);
    // The first store loaded the handwritten text and the second loaded the rewritten file, so
    // equal domains mean the rewrite lost nothing.
    EXPECT_EQ(reopened.persistentDomain(), [&] {
        UserDefaults::Dictionary expected = store.persistentDomain();
        return expected;
    }());
    EXPECT_TRUE(readAll(path).contains(R"("dict": {"a": 1})"));
}

TEST(UserDefaults, WritesReplaceTheFileAtomically)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    UserDefaults store(path);
    store.setString(u"a", QStringLiteral("first"));
    const QByteArray before = readAll(path);

    // A reader holding the old file keeps seeing all of it: the new text arrives by rename, never
    // by rewriting the old file in place.
    QFile oldFile(path);
    // The open handle stays with the old file even after another file takes over its name.
    ASSERT_TRUE(oldFile.open(QIODevice::ReadOnly));
    store.setString(u"a", QStringLiteral("second, and longer than the first"));
    // Nothing was read before the change, so truncating or rewriting the file in place would show
    // up here.
    EXPECT_EQ(oldFile.readAll(), before);
    EXPECT_TRUE(readAll(path).contains("second, and longer"));
    // No temporary file is left beside the result.
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("preferences.json") });

    store.removeObject(u"a");
    // Removing the last key leaves an empty object; the file itself is not deleted.
    EXPECT_EQ(readAll(path), "{}\n");
    EXPECT_EQ(UserDefaults(path).object(u"a"), std::nullopt);
}

// JSON has no way to write NaN or infinity, so such a value is ignored and the earlier one stays,
// both in memory and on disk.
TEST(UserDefaults, NonFiniteNumbersAreRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    UserDefaults store(path);
    store.setDouble(u"width", 3);
    for (double bad : { std::nan(""), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity() }) {
        store.setDouble(u"width", bad);
        // One bad element refuses the whole array; the valid 1 is not stored without it.
        store.setArray(u"list", { DefaultsValue::fromInteger(1), DefaultsValue::fromDouble(bad) });
        store.registerDefaults(
            { { QStringLiteral("registered"), DefaultsValue::fromDouble(bad) } });
    }
    EXPECT_EQ(store.number(u"width"), 3.0);
    EXPECT_EQ(store.object(u"list"), std::nullopt);
    EXPECT_EQ(store.object(u"registered"), std::nullopt);
    EXPECT_EQ(UserDefaults(path).number(u"width"), 3.0);
}

// Registered values answer only for keys that have no stored value, and they are never written to
// the file.
TEST(UserDefaults, RegisteredDefaultsLiveInMemoryOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    UserDefaults store(path);
    store.registerDefaults({ { QStringLiteral("delay"), DefaultsValue::fromInteger(250) },
        { QStringLiteral("name"), DefaultsValue::fromString("x") } });
    EXPECT_EQ(store.integer(u"delay"), 250);
    EXPECT_FALSE(QFile::exists(path));

    store.setInteger(u"delay", 100);
    EXPECT_EQ(store.integer(u"delay"), 100);
    // The persistent domain lists stored keys only, so the registered "name" is absent.
    EXPECT_EQ(store.persistentDomain().keys(), QStringList { QStringLiteral("delay") });
    EXPECT_FALSE(readAll(path).contains("name"));

    // A stored value of the wrong type hides the registered one, as a stored value does.
    store.setString(u"delay", QStringLiteral("soon"));
    EXPECT_EQ(store.integer(u"delay"), std::nullopt);

    store.removeObject(u"delay");
    // With the stored value gone, the registered 250 shows through again.
    EXPECT_EQ(store.integer(u"delay"), 250);
    // A new store on the same file has no registrations, so it finds nothing under the key.
    EXPECT_EQ(UserDefaults(path).object(u"delay"), std::nullopt);
}

TEST(UserDefaults, AFileThatDoesNotParseIsSetAsideAndNothingElseIsTouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    const QByteArray garbage = "{\"brushRadius\": 22,";
    writeAll(path, garbage);
    writeAll(dir.filePath(QStringLiteral("other.json")), "{\"keep\": true}");

    UserDefaults store(path);
    EXPECT_EQ(store.persistentDomain(), UserDefaults::Dictionary());
    EXPECT_EQ(store.number(u"brushRadius"), std::nullopt);
    EXPECT_EQ(readAll(path + ".corrupt"), garbage);
    // The broken file was moved rather than copied, so the path stays free until the next change
    // writes a new file.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(entries(dir.path()), (QStringList { "other.json", "preferences.json.corrupt" }));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("other.json"))), "{\"keep\": true}");

    store.setDouble(u"brushRadius", 30);
    EXPECT_EQ(UserDefaults(path).number(u"brushRadius"), 30.0);

    // A second casualty does not overwrite the first.
    writeAll(path, "not json");
    UserDefaults again(path);
    EXPECT_EQ(again.persistentDomain(), UserDefaults::Dictionary());
    EXPECT_EQ(readAll(path + ".corrupt"), garbage);
    // The plain suffix was taken, so the second file gets a numbered one.
    EXPECT_EQ(readAll(path + ".corrupt.1"), "not json");
}

TEST(UserDefaults, AFileThatCannotBeReadIsNeverOverwritten)
{
    // A folder in the file's place cannot be read, even by root.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // The inner folder gives the test something to find afterwards, showing that the folder was
    // not replaced or emptied.
    ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    UserDefaults store(path);
    store.setBool(u"flag", true);
    // The change still takes effect in memory, although it cannot be saved.
    EXPECT_EQ(store.boolean(u"flag"), true);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(entries(path), QStringList { QStringLiteral("inside") });
    // Unlike a file that does not parse, one that cannot be read is not set aside, so no second
    // entry appears.
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("preferences.json") });
}

TEST(UserDefaults, AFifoOrDeviceInTheFilesPlaceIsRefusedWithoutBlocking)
{
    // Opening a FIFO for reading waits for a writer; the store must not wait with it.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("preferences.json"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The two paths fail in different ways: the FIFO would block on opening, while /dev/zero opens
    // at once but never reaches an end.
    for (const QString &path : { fifo, QStringLiteral("/dev/zero") }) {
        SCOPED_TRACE(path.toStdString());
        UserDefaults store(path);
        store.setBool(u"flag", true);
        EXPECT_EQ(store.boolean(u"flag"), true);
        EXPECT_EQ(UserDefaults::readPersistentDomain(path), std::nullopt);
    }
    // Neither replaced by a written file nor moved aside.
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("preferences.json") });
}

// Reading another domain gives no value when its file is missing or broken, and a broken file
// stays where it is, whereas opening a store on it would move it aside.
TEST(UserDefaults, AnotherDomainIsReadWithoutSideEffects)
{
    QTemporaryDir dir;
    const QString former = dir.filePath(QStringLiteral("Vorel/preferences.json"));
    EXPECT_EQ(UserDefaults::readPersistentDomain(former), std::nullopt);

    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Vorel"))));
    writeAll(former, "{broken");
    EXPECT_EQ(UserDefaults::readPersistentDomain(former), std::nullopt);
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("Vorel"))),
        QStringList { QStringLiteral("preferences.json") });

    writeAll(former, R"({"lastTextFontSize": 18.5, "lifetimeCopyCount": 4})");
    std::optional<UserDefaults::Dictionary> values = UserDefaults::readPersistentDomain(former);
    // Stops the test here if there is no value, because the lines below dereference it.
    ASSERT_TRUE(values);
    EXPECT_EQ(values->value("lastTextFontSize").toNumber(), 18.5);
    EXPECT_EQ(values->value("lifetimeCopyCount").toInteger(), 4);
}

TEST(UserDefaults, DomainsLiveUnderTheConfigurationFolder)
{
    QTemporaryDir config;
    // Declared after the folder, so the variable is restored before the folder is deleted.
    ScopedEnvironment environment("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    EXPECT_EQ(
        UserDefaults::domainFilePath(u"Quillet"), config.path() + "/Quillet/preferences.json");
    EXPECT_EQ(UserDefaults::domainFilePath(u"Vorel"), config.path() + "/Vorel/preferences.json");

    // The shared store opens this application's domain on first use.
    std::unique_ptr<UserDefaults> previous = UserDefaults::replaceStandard(nullptr);
    // The shared store was just replaced with null, so this call has to open a new one, and it
    // must run after the variable is set to land in the temporary folder.
    UserDefaults::standard().setInteger(u"probe", 1);
    EXPECT_EQ(UserDefaults::standard().filePath(), config.path() + "/Quillet/preferences.json");
    EXPECT_EQ(UserDefaults(config.path() + "/Quillet/preferences.json").integer(u"probe"), 1);

    auto replacement
        = std::make_unique<UserDefaults>(config.filePath(QStringLiteral("other.json")));
    // Ownership moves into replaceStandard below, so the address is kept to recognise the store
    // afterwards.
    UserDefaults *raw = replacement.get();
    UserDefaults::replaceStandard(std::move(replacement));
    EXPECT_EQ(&UserDefaults::standard(), raw);
    EXPECT_EQ(UserDefaults::standard().integer(u"probe"), std::nullopt);
    // Hands the earlier shared store back, so that later tests do not go on using one whose folder
    // is about to be deleted.
    UserDefaults::replaceStandard(std::move(previous));
}
