/*
 * Checks which WAVE bytes count as playable, how paths become sound ids and queued requests, and
 * that the two bundled clips are short and audible. Small WAVE files are built in memory, and the
 * malformed ones are largely cut or spliced from a good one at fixed header offsets. The player
 * tests load a path, play the id it gives, then wait for idle before reading the counters, because
 * requests are handled on another thread.
 */
#include "Quillet/Platform/SoundPlayer.h"

#include "Quillet/Platform/BundleResources.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

QByteArray little32(quint32 value)
{
    QByteArray bytes(4, 0);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The parameter type sets how many bytes are written, so it must match the two-byte buffer.
QByteArray little16(quint16 value)
{
    QByteArray bytes(2, 0);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// RIFF/WAVE with a format chunk of the given encoding and `samples` 16-bit mono samples.
QByteArray wave(quint16 encoding, int samples, const QByteArray &extraChunk = {})
{
    // Mono 16-bit at 44100 Hz takes 2 bytes a frame, hence 88200 bytes a second.
    QByteArray format = little16(encoding) + little16(1) + little32(44100) + little32(88200)
        + little16(2) + little16(16);
    QByteArray body = "WAVE" + QByteArray("fmt ") + little32(16) + format + extraChunk
        + QByteArray("data") + little32(quint32(samples * 2)) + QByteArray(samples * 2, '\x01');
    // The RIFF size leaves out its own 8-byte header: 100 samples without an extra chunk give a
    // body of 4 + 24 + 8 + 200 = 236 bytes in a 244-byte file.
    return "RIFF" + little32(quint32(body.size())) + body;
}

QString bundledSound(const char *name)
{
    return BundleResources::path(u"sounds", QString::fromLatin1(name), u"wav");
}

} // namespace

TEST(SoundPlayer, AcceptsOnlyWellFormedPcmWaves)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool playable;
    };
    const QByteArray good = wave(1, 100);
    // The LIST chunk declares 3 bytes but carries 4, since RIFF pads odd chunks to an even length.
    // The cut at 30 bytes falls inside the format chunk. The oversized length would wrap in 32-bit
    // arithmetic: 20 + 0xFFFFFFF0 becomes 4, which looks like a valid offset.
    const Case cases[] = {
        { "PCM", good, true },
        { "a chunk before the data",
            wave(1, 100, QByteArray("LIST") + little32(3) + QByteArray("abc\0", 4)), true },
        { "not PCM", wave(3, 100), false },
        { "no samples", wave(1, 0), false },
        { "not RIFF", "RIFX" + good.mid(4), false },
        { "not WAVE", good.left(8) + "AVI " + good.mid(12), false },
        { "cut before the data", good.left(30), false },
        { "empty", QByteArray(), false },
        { "a chunk longer than the file", good.left(12) + "junk" + little32(0xFFFFFFF0u), false },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(SoundPlayer::isPlayableWave(item.bytes), item.playable);
    }
}

TEST(SoundPlayer, LoadsEachFileOnceAndRefusesWhatItCannotPlay)
{
    QTemporaryDir folder;
    const QString bad = folder.filePath(QStringLiteral("bad.wav"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a sound");
    file.close();

    SoundPlayer player;
    EXPECT_EQ(player.load(bad), 0u);
    EXPECT_EQ(player.load(folder.filePath(QStringLiteral("missing.wav"))), 0u);
    const QString click = bundledSound("ClickFast");
    ASSERT_FALSE(click.isEmpty()) << "share/quillet/sounds/ClickFast.wav missing";
    const uint32_t id = player.load(click);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(player.load(click), id);
    EXPECT_EQ(player.pathOf(id), click);
    // Unknown ids play nothing and queue nothing.
    player.play(0);
    player.play(id + 100);
    EXPECT_TRUE(player.waitForIdle(1000));
    EXPECT_EQ(player.requestsHandled(), 0);
}

// Whatever sound output this machine has (often none), playing is handled on the player's thread
// and ends as played or silent; the caller never sees an error.
TEST(SoundPlayer, PlayingEndsPlayedOrSilentWithoutAnError)
{
    // The sound library comes with the first sound, not with the player.
    const auto canberraLoaded = [] {
        // RTLD_NOLOAD gives a handle only if the library is already in the process. That handle
        // adds a reference, so it is closed again.
        void *library = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (library)
            ::dlclose(library);
        return library != nullptr;
    };
    SoundPlayer player;
    EXPECT_FALSE(canberraLoaded());
    const uint32_t single = player.load(bundledSound("SingleClick"));
    const uint32_t fast = player.load(bundledSound("ClickFast"));
    ASSERT_NE(single, 0u);
    ASSERT_NE(fast, 0u);
    for (int i = 0; i < 5; ++i) {
        player.play(single);
        player.play(fast);
    }
    ASSERT_TRUE(player.waitForIdle(30000));
    // Repeats of the same sound are not merged: five rounds of two sounds count as ten.
    EXPECT_EQ(player.requestsHandled(), 10);
    EXPECT_NE(player.lastOutcome(), SoundPlayer::Outcome::none);
    EXPECT_TRUE(canberraLoaded());

    // Once stopped, as the application object goes, nothing more is queued.
    player.shutDown();
    player.play(single);
    EXPECT_TRUE(player.waitForIdle(100));
}

TEST(SoundPlayer, TheClickSoundsAreShortMonoClips)
{
    for (const char *name : { "SingleClick", "ClickFast" }) {
        SCOPED_TRACE(name);
        QFile file(bundledSound(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_TRUE(SoundPlayer::isPlayableWave(bytes));
        // Offset 40 holds the data size only when a 16-byte format chunk is followed directly by
        // the data, so the clips must keep that plain 44-byte header.
        const quint32 dataBytes = qFromLittleEndian<quint32>(bytes.constData() + 40);
        const double seconds = dataBytes / 2.0 / 44100;
        // At 88200 bytes a second these bounds mean between 1764 and 8820 data bytes.
        EXPECT_GT(seconds, 0.02);
        EXPECT_LT(seconds, 0.1);
        // Not silence: some sample reaches a third of full scale.
        qint16 peak = 0;
        // Testing at + 1 keeps an odd last byte from being read as half a sample.
        for (qsizetype at = 44; at + 1 < bytes.size(); at += 2)
            peak = std::max<qint16>(peak, qAbs(qFromLittleEndian<qint16>(bytes.constData() + at)));
        EXPECT_GT(peak, 32767 / 3);
    }
}
