#include "ShareViewController.h"

#include <QCoreApplication>
#include <QFile>

// quillet-share FILE...: hands the first image among the files to Quillét.
int main(int argc, char *argv[])
{
    // The one line on standard error is the request's outcome; the image decoders' own complaints
    // about a corrupt file would only bury it.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QCoreApplication app(argc, argv);
    QStringList files;
    for (int i = 1; i < argc; ++i)
        files.append(QFile::decodeName(argv[i]));
    ShareViewController controller(files, QCoreApplication::applicationDirPath());
    return controller.runHandoff();
}
