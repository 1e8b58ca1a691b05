/*
 * Resolves a guide's name to an HTML file located relative to the executable and opens it through
 * the desktop. Both window actions pass a fixed name to openGuide(), which looks the file up anew
 * on every call, so a guide added or removed while the program runs is noticed.
 */
#include "Quillet/App/HelpGuides.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

namespace HelpGuides {

QStringView helpGuideName()
{
    return u"quillet-help";
}

QStringView cliGuideName()
{
    return u"quillet-cli-ai";
}

QString helpTitle()
{
    return QStringLiteral("Quillét Help");
}

QString cliTitle()
{
    return QStringLiteral("CLI & AI Guide");
}

QString folder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quillet/help");
}

std::optional<QString> guidePath(QStringView name)
{
    const QFileInfo file(folder() + QLatin1Char('/') + name.toString() + QStringLiteral(".html"));
    // A directory of that name counts as missing too.
    if (!file.isFile())
        return std::nullopt;
    // Resolves the ".." and any symbolic links: /usr/bin/../share becomes /usr/share.
    return file.canonicalFilePath();
}

void openGuide(QStringView name)
{
    const std::optional<QString> path = guidePath(name);
    if (!path) {
        QApplication::beep();
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(*path));
}

void addHelpActions(QWidget *window)
{
    // The window is the parent and deletes the action, which also ends its connection.
    auto *help = new QAction(helpTitle(), window);
    help->setObjectName(QStringLiteral("helpGuideAction"));
    help->setShortcut(QKeySequence(QStringLiteral("Ctrl+?")));
    help->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(help, &QAction::triggered, [] { openGuide(helpGuideName()); });
    window->addAction(help);

    auto *cli = new QAction(cliTitle(), window);
    cli->setObjectName(QStringLiteral("cliGuideAction"));
    QObject::connect(cli, &QAction::triggered, [] { openGuide(cliGuideName()); });
    window->addAction(cli);
}

} // namespace HelpGuides
