#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The share extension: takes the first image among the shared files, writes it as the handoff PNG
// in /tmp and opens the application's URL that names it. It keeps no state between requests.
class ShareViewController
{
public:
    enum class ShareError {
        noItems,
        noImage,
        unreadable,
        tooLarge, // the file or the picture its header declares exceeds the application's budget
    };
    static QString localizedDescription(ShareError error);

    // Why a request ended without a handoff: the description of one of the errors above, or the
    // system's text for a file that could not be written or an application that did not start.
    struct Failure
    {
        QString description;
        int exitCode = 1;
        static Failure of(ShareError error);
    };

    // The shared files in order, each one attachment; the folder of the `quillet` to hand the URL
    // to.
    ShareViewController(QStringList inputItems, QString applicationDirectory);

    // Writes the handoff and opens its URL, or reports the failure on standard error; the exit
    // code of the process.
    int runHandoff();

private:
    using Handoff = std::variant<QString, Failure>; // the file written, or why not

    Handoff extractFirstImageToTempPNG();
    // Nothing when the file is not an image, so that the search goes on.
    std::optional<Handoff> pngWriteIfImage(const QString &item);
    static std::variant<QImage, ShareError> loadItem(const QString &item);
    static std::optional<QByteArray> pngData(const QImage &image);
    // Nothing once the application has taken the URL; why not otherwise.
    std::optional<Failure> openInQuillet(const QString &pngPath);
    std::optional<Failure> startApplication(const QString &url);

    QStringList m_inputItems;
    QString m_applicationDirectory;
};
