#include "Quillet/Settings/SettingsWindow.h"

#include "Quillet/Settings/SettingsView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr QSize kIdealSize(460, 600);

QPointer<SettingsWindow> openWindow;

// The editor window when it is shown.
QWidget *shownEditorWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(widget) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

SettingsWindow *SettingsWindow::present(GlobalShortcut *shortcut, LaunchAtLogin loginItem)
{
    if (!openWindow)
        openWindow = new SettingsWindow(shortcut, std::move(loginItem));
    // A dialog of the editor where one is shown: a tiling window manager then floats it over the
    // editor instead of splitting the editor's tile in two.
    QWidget *editor = shownEditorWindow();
    if (openWindow->parentWidget() != editor && !openWindow->isVisible())
        openWindow->setParent(editor, openWindow->windowFlags());
    openWindow->show();
    openWindow->raise();
    openWindow->activateWindow();
    return openWindow;
}

SettingsWindow *SettingsWindow::current()
{
    return openWindow;
}

SettingsWindow::SettingsWindow(GlobalShortcut *shortcut, LaunchAtLogin loginItem)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::Dialog);
    setWindowTitle(QStringLiteral("Quillét Settings"));
    m_view = new SettingsView(shortcut, std::move(loginItem));
    // On a small screen the form scrolls rather than growing the window past it.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_view);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    setMinimumSize(kIdealSize);
    int height = std::max(kIdealSize.height(), m_view->heightForWidth(kIdealSize.width()));
    if (m_view->heightForWidth(kIdealSize.width()) < 0)
        height = std::max(kIdealSize.height(), m_view->sizeHint().height());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        height = std::min(height, screen->availableGeometry().height() - 80);
    resize(kIdealSize.width(), std::max(height, kIdealSize.height()));
}
