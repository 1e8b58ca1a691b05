#pragma once

#include "Quillet/Platform/Result.h"

#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <memory>
#include <variant>

// A system-wide shortcut: its name, under which the user's binding is stored, and the chord it has
// until the user binds another.
struct ShortcutName
{
    QString name;
    QKeyCombination defaultBinding;

    // Starts a region capture; Ctrl+Shift+S unless rebound.
    static ShortcutName captureRegion();
};

enum class ShortcutError {
    // No X11 display to grab keys on (another platform, or the connection failed).
    unavailable,
    // A chord needs at least one of Ctrl, Shift, Alt and Meta.
    noModifier,
    // The key has no key code on the current keyboard layout.
    unknownKey,
    // The X server refused the grab: another client holds the chord.
    refused,
};

QString rawValue(ShortcutError error);

// A named shortcut bound to one chord that fires anywhere on the desktop. The chord is grabbed on
// the X root window once for every combination of NumLock and CapsLock, so the shortcut works
// whatever the lock keys say; keyUp() fires when the chord's key is released, once however long it
// was held. The grab goes through an X connection of its own, so the key events and the repeat
// setting it needs never mix with Qt's. The binding lives in UserDefaults::standard() under
// preferenceKey(); a grab the server refuses at start is logged, and the shortcut stays inactive
// until it is bound again. Main thread only.
class GlobalShortcut : public QObject
{
    Q_OBJECT

public:
    // Reads the stored binding (the default when there is none or it does not parse) and grabs it
    // when the application runs on an X11 display.
    explicit GlobalShortcut(ShortcutName name, QObject *parent = nullptr);
    ~GlobalShortcut() override;

    const ShortcutName &name() const { return m_name; }
    // "globalShortcut." followed by the shortcut's name.
    static QString preferenceKey(QStringView name);

    QKeyCombination binding() const { return m_binding; }
    // False when there is no X11 display: the shortcut can neither fire nor be rebound.
    bool isAvailable() const;
    // True while the server holds the grab for this shortcut.
    bool isGrabbed() const;

    // Grabs chord in place of the current binding, releases the old grab and stores chord. On
    // failure nothing changes: the old binding stays grabbed and stored.
    Result<std::monostate, ShortcutError> setBinding(QKeyCombination chord);

    // While paused the chord is released, so that a recorder can see the keys it is bound to.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    // Keypad and group-switch flags dropped, Backtab written as Tab: the chord as it is stored.
    static QKeyCombination normalized(QKeyCombination chord);
    static bool hasModifier(QKeyCombination chord);
    // "Ctrl+Shift+S".
    static QString displayText(QKeyCombination chord);
    // A message for the user about a chord that could not be bound.
    QString failureText(ShortcutError error, QKeyCombination chord) const;

signals:
    void keyUp();
    void bindingChanged(QKeyCombination binding);

private:
    class X11;

    void restoreGrab();

    ShortcutName m_name;
    QKeyCombination m_binding;
    bool m_paused = false;
    std::unique_ptr<X11> m_x11;
};
