#include "Quillet/Capture/PDFPageLoader.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// One QApplication for the whole test binary. Tests default to the offscreen platform; the
// display tests run with QT_QPA_PLATFORM=xcb on the Xvfb that scripts/test starts.
int main(int argc, char **argv)
{
#ifdef QUILLET_DISPLAY_TESTS
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
#else
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    // No test may read or write the user's real preferences, even by accident.
    QTemporaryDir config;
    QTemporaryDir data;
    if (!config.isValid() || !data.isValid())
        return 1;
    ::setenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()).constData(), 1);
    // Nor the user's sessions: the application's session store lives in the data folder.
    ::setenv("XDG_DATA_HOME", QFile::encodeName(data.path()).constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing runs at discovery time, before scripts/test has started an X server.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    // The test binaries live beside bin/, not in it.
    PDFPageLoader::setToolPath(QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet-pdfpage"));
    return RUN_ALL_TESTS();
}
