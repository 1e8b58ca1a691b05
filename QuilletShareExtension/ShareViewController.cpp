#include "ShareViewController.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sysexits.h>
#include <unistd.h>

namespace {

const QString kHandoffFolder = QStringLiteral("/tmp");

// The application refuses pictures above 131,072,000 pixels; Qt's default allocation limit of
// 128 MB would refuse legal ones well below that. Eight bytes a pixel covers 16-bit channels.
void raiseAllocationLimit()
{
    constexpr qint64 budgetMiB = qint64(131072000) * 8 / (1024 * 1024);
    if (QImageReader::allocationLimit() < budgetMiB)
        QImageReader::setAllocationLimit(int(budgetMiB));
}

// The handoff file, created for this user alone: never an existing file, never through a link.
// A file that could not be written completely is removed again.
std::optional<QString> writeExclusively(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int descriptor
        = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step
            = ::write(descriptor, bytes.constData() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            const int error = step < 0 ? errno : EIO;
            ::close(descriptor);
            ::unlink(name.constData());
            return QString::fromLocal8Bit(std::strerror(error));
        }
        written += step;
    }
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        return QString::fromLocal8Bit(std::strerror(error));
    }
    return std::nullopt;
}

} // namespace

QString ShareViewController::localizedDescription(ShareError error)
{
    switch (error) {
    case ShareError::noItems:
        return QStringLiteral("Quillét share extension received no items.");
    case ShareError::noImage:
        return QStringLiteral("No image attachment found in the share.");
    case ShareError::unreadable:
        return QStringLiteral("The shared image could not be decoded.");
    }
    Q_UNREACHABLE();
}

ShareViewController::Failure ShareViewController::Failure::of(ShareError error)
{
    switch (error) {
    case ShareError::noItems:
        return { localizedDescription(error), EX_USAGE };
    case ShareError::noImage:
        return { localizedDescription(error), EX_DATAERR };
    case ShareError::unreadable:
        return { localizedDescription(error), EX_NOINPUT };
    }
    Q_UNREACHABLE();
}

ShareViewController::ShareViewController(QStringList inputItems, QString applicationDirectory)
    : m_inputItems(std::move(inputItems))
    , m_applicationDirectory(std::move(applicationDirectory))
{ }

int ShareViewController::runHandoff()
{
    const Handoff handoff = extractFirstImageToTempPNG();
    if (const auto *failure = std::get_if<Failure>(&handoff)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(failure->description));
        return failure->exitCode;
    }
    const QString &path = std::get<QString>(handoff);
    if (const std::optional<Failure> failure = openInQuillet(path)) {
        // Nobody would ever read or delete the file: take it back and say so.
        ::unlink(QFile::encodeName(path).constData());
        std::fprintf(stderr, "%s\n", qUtf8Printable(failure->description));
        return failure->exitCode;
    }
    return EX_OK;
}

ShareViewController::Handoff ShareViewController::extractFirstImageToTempPNG()
{
    if (m_inputItems.isEmpty())
        return Failure::of(ShareError::noItems);
    // The first image wins; files after it are not even opened.
    for (const QString &item : m_inputItems) {
        if (std::optional<Handoff> handoff = pngWriteIfImage(item))
            return *handoff;
    }
    return Failure::of(ShareError::noImage);
}

std::optional<ShareViewController::Handoff> ShareViewController::pngWriteIfImage(
    const QString &item)
{
    // Judged as a file manager would: by name, and by content when the name says nothing. A
    // missing file with an image's name still counts as an image, and then fails to decode.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(item);
    if (!type.name().startsWith(u"image/"))
        return std::nullopt;

    const QString destination = kHandoffFolder + QStringLiteral("/quillet-share-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
    const std::optional<QImage> image = loadItem(item);
    const std::optional<QByteArray> png = image ? pngData(*image) : std::nullopt;
    if (!png)
        return Failure::of(ShareError::unreadable);
    if (const std::optional<QString> error = writeExclusively(destination, *png))
        return Failure { *error, EX_CANTCREAT };
    return destination;
}

std::optional<QImage> ShareViewController::loadItem(const QString &item)
{
    raiseAllocationLimit();
    QImageReader reader(item);
    reader.setDecideFormatFromContent(true);
    // A photo's orientation lives in its metadata, which the PNG does not carry: apply it now.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QByteArray> ShareViewController::pngData(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<ShareViewController::Failure> ShareViewController::openInQuillet(
    const QString &pngPath)
{
    QUrl url;
    url.setScheme(QStringLiteral("x-quillet"));
    url.setHost(QStringLiteral("annotate"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("path"), pngPath);
    url.setQuery(query);

    // The application beside this program forwards the URL to its running instance or becomes
    // that instance; either way this request is done once it has started, so it is not waited for.
    QProcess application;
    application.setProgram(m_applicationDirectory + QStringLiteral("/quillet"));
    application.setArguments({ url.toString(QUrl::FullyEncoded) });
    // The application outlives this program: it must not write into a pipe that our caller (a file
    // manager, a terminal) closes once we are done, which would end it with SIGPIPE.
    application.setStandardInputFile(QProcess::nullDevice());
    application.setStandardOutputFile(QProcess::nullDevice());
    application.setStandardErrorFile(QProcess::nullDevice());
    if (!url.isValid() || !application.startDetached())
        return Failure { application.program() + QStringLiteral(": ") + application.errorString(),
            EX_UNAVAILABLE };
    return std::nullopt;
}
