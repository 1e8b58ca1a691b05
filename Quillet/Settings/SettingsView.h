#pragma once

#include "Quillet/Platform/LaunchAtLogin.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class GlobalShortcut;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class ShortcutRecorder;

// The preferences form: sections "Hotkey", "Capture", "Output" and "Startup". Each control shows
// its preference as the form is built and writes it into UserDefaults::standard() only when the
// user changes it; readers look the keys up when they need them, so the form has no callbacks.
// Launch at login is not a preference: its toggle adds or removes the login item.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    // shortcut is the region-capture shortcut the recorder edits (none: the recorder is off).
    SettingsView(GlobalShortcut *shortcut, LaunchAtLogin loginItem, QWidget *parent = nullptr);

    // Adds (true) or removes (false) the login item; on failure shows the error and puts the toggle
    // back without a further request.
    void applyLaunchAtLogin(bool enabled);
    // Opens the folder chooser; a confirmed folder becomes the save location.
    void chooseSaveFolder();

    // "~/Downloads (default)" for the empty location, else "…/" and the folder's name.
    static QString saveLocationDisplay(const QString &saveLocation);
    QString saveLocationDisplay() const { return saveLocationDisplay(m_saveLocation); }

    bool launchAtLogin() const;
    std::optional<QString> launchError() const { return m_launchError; }
    // The chooser while it is open.
    QFileDialog *folderChooser() const { return m_folderChooser; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildHotkeySection(GlobalShortcut *shortcut);
    QWidget *buildCaptureSection();
    QWidget *buildOutputSection();
    QWidget *buildStartupSection();
    QLabel *caption(const QString &text);
    void setSaveLocation(const QString &path);
    void showSaveLocation();
    void showLaunchError();
    void applyColors();

    LaunchAtLogin m_loginItem;
    QString m_saveLocation;
    std::optional<QString> m_launchError;

    ShortcutRecorder *m_recorder = nullptr;
    QLabel *m_shortcutError = nullptr;
    QSpinBox *m_timedSnapDelay = nullptr;
    QComboBox *m_format = nullptr;
    QComboBox *m_marginColor = nullptr;
    QLabel *m_saveLocationLabel = nullptr;
    QPushButton *m_resetSaveLocation = nullptr;
    QCheckBox *m_launchAtLogin = nullptr;
    QLabel *m_launchErrorLabel = nullptr;
    QPointer<QFileDialog> m_folderChooser;
};
