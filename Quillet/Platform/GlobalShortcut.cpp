/*
 * Holds one key chord as a passive grab on the X root window and emits keyUp() when the chord's
 * key is released. The chord comes from the stored preference or the default, is translated to key
 * codes and modifier bits, and is grabbed over a separate X connection whose socket is watched by
 * the Qt event loop. A keyboard map change repeats the translation and the grab. Rebinding stores
 * a chord only after the server has accepted it, and pausing releases the grab while keeping the
 * binding. Without an X11 session the object still exists, but grabs nothing.
 */
#include "Quillet/Platform/GlobalShortcut.h"

#include "Quillet/Platform/UserDefaults.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a struct member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

Q_LOGGING_CATEGORY(lcShortcut, "shortcut")

namespace {

// Other Qt modifier bits, such as the keypad one, are masked out so that they neither take part in
// comparisons nor count as a modifier.
constexpr Qt::KeyboardModifiers kChordModifiers
    = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

// xcb allocates replies, errors and key code lists with malloc, so they must be released with
// free() and not with delete.
struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

constexpr xcb_keysym_t kNumLockSym = 0xff7f;
constexpr std::array<xcb_keysym_t, 2> kAltSyms { 0xffe9, 0xffea };
constexpr std::array<xcb_keysym_t, 4> kMetaSyms { 0xffeb, 0xffec, 0xffe7, 0xffe8 }; // Super, Meta

struct KeyPair
{
    Qt::Key key;
    xcb_keysym_t keysym;
};

// Return is the main key and Enter the one on the keypad; they have different symbols, so a chord
// with one does not fire on the other.
constexpr KeyPair kNamedKeys[] = {
    { Qt::Key_Escape, 0xff1b },
    { Qt::Key_Tab, 0xff09 },
    { Qt::Key_Backspace, 0xff08 },
    { Qt::Key_Return, 0xff0d },
    { Qt::Key_Enter, 0xff8d },
    { Qt::Key_Insert, 0xff63 },
    { Qt::Key_Delete, 0xffff },
    { Qt::Key_Pause, 0xff13 },
    { Qt::Key_Print, 0xff61 },
    { Qt::Key_Home, 0xff50 },
    { Qt::Key_End, 0xff57 },
    { Qt::Key_Left, 0xff51 },
    { Qt::Key_Up, 0xff52 },
    { Qt::Key_Right, 0xff53 },
    { Qt::Key_Down, 0xff54 },
    { Qt::Key_PageUp, 0xff55 },
    { Qt::Key_PageDown, 0xff56 },
    { Qt::Key_Menu, 0xff67 },
};

// The X key symbol that produces a Qt key; 0 for keys that have none here.
xcb_keysym_t keysymFor(Qt::Key key)
{
    for (const KeyPair &pair : kNamedKeys) {
        if (pair.key == key)
            return pair.keysym;
    }
    // The function keys are consecutive in both numberings, so the offset carries over: F5 is four
    // past F1 and gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xffbe + (key - Qt::Key_F1);
    // Letters are found through their unshifted symbol; the rest of Latin-1 is its own symbol.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 'a';
    // Must follow the letter test, because A to Z lie in this range too and would otherwise keep
    // their uppercase symbols. Key_S takes the branch above: 'a' + 18 = 's'.
    if (key >= Qt::Key_Space && key <= Qt::Key_ydiaeresis)
        return xcb_keysym_t(key);
    return 0;
}

// One key code with the exact modifier state the server matches a grab against.
struct GrabCombination
{
    xcb_keycode_t keycode;
    uint16_t modifiers;
};

// Anything but a single chord, including empty text and sequences such as "Ctrl+K, Ctrl+S", gives
// the default QKeyCombination, whose key is Qt::Key_unknown. The constructor tests for that key.
QKeyCombination bindingFromText(const QString &text)
{
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        return QKeyCombination();
    return GlobalShortcut::normalized(sequence[0]);
}

} // namespace

// The connection to the X server: the root window, the keyboard's symbols and which modifier bits
// Alt, Meta and NumLock are on, and the grab currently held.
class GlobalShortcut::X11
{
public:
    // Returns null when Qt does not run on xcb, the connection fails or the screen is absent; the
    // owner then works without a grab. On success the new object owns the connection.
    static std::unique_ptr<X11> connect(GlobalShortcut *owner)
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return nullptr;
        int screenNumber = 0;
        xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
        // xcb_connect() returns an object even on failure, so the error has to be asked for and
        // the object still has to be disconnected.
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            qCWarning(lcShortcut) << "cannot connect to the X server; global shortcuts are off";
            return nullptr;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // The setup lists screens as an iterator without random access, so the default screen is
        // reached by stepping: number 2 takes two steps.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem == 0) {
            xcb_disconnect(connection);
            return nullptr;
        }
        return std::unique_ptr<X11>(new X11(owner, connection, screens.data->root));
    }

    ~X11()
    {
        // The grab is released while the connection is still open, and the notifier goes before
        // xcb_disconnect() closes the descriptor it watches.
        ungrab();
        delete m_notifier;
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    bool isGrabbed() const { return !m_grabbed.empty(); }
    bool isGrabbed(QKeyCombination chord) const { return isGrabbed() && m_grabbedChord == chord; }

    // Grabs chord with every lock-key variant, all or nothing; the previous grab is released only
    // when the new one is held.
    Result<std::monostate, ShortcutError> grab(QKeyCombination chord)
    {
        const xcb_keysym_t keysym = keysymFor(chord.key());
        if (keysym == 0)
            return Failure(ShortcutError::unknownKey);
        std::unique_ptr<xcb_keycode_t, FreeDeleter> keycodes(
            xcb_key_symbols_get_keycode(m_symbols, keysym));
        // The list ends with XCB_NO_SYMBOL, so a first entry of that value means no key on this
        // keyboard produces the symbol.
        if (!keycodes || keycodes.get()[0] == XCB_NO_SYMBOL)
            return Failure(ShortcutError::unknownKey);

        const uint16_t modifiers = modifierMask(chord.keyboardModifiers());
        // The server compares the whole modifier state, so a grab of Ctrl+Shift alone would fail
        // with CapsLock or NumLock on. With NumLock on Mod2, the mask 0x05 becomes 0x05, 0x07,
        // 0x15 and 0x17.
        const std::array<uint16_t, 4> lockVariants { 0, XCB_MOD_MASK_LOCK, m_numLockMask,
            uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask) };
        std::vector<GrabCombination> combinations;
        for (const xcb_keycode_t *code = keycodes.get(); *code != XCB_NO_SYMBOL; ++code) {
            for (uint16_t variant : lockVariants) {
                const GrabCombination combination { *code, uint16_t(modifiers | variant) };
                // Variants coincide when the chord already contains the bit NumLock is on; each
                // pair of key code and state is then requested once.
                bool known = false;
                for (const GrabCombination &other : combinations)
                    known = known
                        || (other.keycode == combination.keycode
                            && other.modifiers == combination.modifiers);
                if (!known)
                    combinations.push_back(combination);
            }
        }

        // All requests are sent before the first check, so the server's answers do not cost one
        // round trip per combination. The asynchronous modes keep keyboard and pointer events
        // flowing while the chord is held.
        std::vector<xcb_void_cookie_t> cookies;
        for (const GrabCombination &combination : combinations) {
            cookies.push_back(
                xcb_grab_key_checked(m_connection, false, m_root, combination.modifiers,
                    combination.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        bool refused = false;
        // The loop goes on after a refusal so that every error is fetched and freed.
        for (xcb_void_cookie_t cookie : cookies) {
            if (XcbReply<xcb_generic_error_t> error { xcb_request_check(m_connection, cookie) })
                refused = true;
        }
        if (refused) {
            // Releases only what this connection got; the other client's grab is not ours.
            for (const GrabCombination &combination : combinations)
                xcb_ungrab_key(m_connection, combination.keycode, m_root, combination.modifiers);
            // The old grab may share a combination with the new chord (the same key): take it
            // back in full.
            if (!m_grabbed.empty())
                regrab(m_grabbed);
            xcb_flush(m_connection);
            scheduleDrain();
            return Failure(ShortcutError::refused);
        }

        // The new grab is already active here. A pair found in both sets must be skipped, since
        // ungrabbing it would also remove the new grab.
        const std::vector<GrabCombination> previous = std::move(m_grabbed);
        for (const GrabCombination &old : previous) {
            bool kept = false;
            for (const GrabCombination &combination : combinations)
                kept = kept
                    || (combination.keycode == old.keycode
                        && combination.modifiers == old.modifiers);
            if (!kept)
                xcb_ungrab_key(m_connection, old.keycode, m_root, old.modifiers);
        }
        xcb_flush(m_connection);
        m_grabbed = std::move(combinations);
        m_grabbedChord = chord;
        // A press of the previous chord must not lead to keyUp() once the new one is in place.
        m_pressedKeycode.reset();
        scheduleDrain();
        return std::monostate {};
    }

    // Releases the recorded pairs rather than computing them from the chord, so it stays correct
    // after the masks have changed. With nothing grabbed it only clears state and flushes.
    void ungrab()
    {
        for (const GrabCombination &combination : m_grabbed)
            xcb_ungrab_key(m_connection, combination.keycode, m_root, combination.modifiers);
        m_grabbed.clear();
        m_grabbedChord = QKeyCombination();
        m_pressedKeycode.reset();
        xcb_flush(m_connection);
    }

private:
    X11(GlobalShortcut *owner, xcb_connection_t *connection, xcb_window_t root)
        : m_owner(owner)
        , m_connection(connection)
        , m_root(root)
        , m_symbols(xcb_key_symbols_alloc(connection))
    {
        // Map change events are selected before the mapping is read, so a change that comes in
        // between is still announced and leads to a reload.
        useXkb();
        readModifierMapping();
        m_notifier
            = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, owner, [this] { drain(); });
    }

    // Without detectable auto-repeat a held chord would fire again with every repeat the server
    // makes of its key. A client that speaks XKB hears of keyboard map changes through XKB's own
    // events, which are selected here.
    void useXkb()
    {
        XcbReply<xcb_xkb_use_extension_reply_t> use { xcb_xkb_use_extension_reply(
            m_connection, xcb_xkb_use_extension(m_connection, 1, 0), nullptr) };
        // Without XKB, m_xkbEventBase stays 0 and map changes arrive as core MappingNotify events
        // instead.
        if (!use || !use->supported) {
            qCWarning(lcShortcut) << "the X server has no XKB;"
                                  << "a held shortcut may fire more than once";
            return;
        }
        // XKB delivers all its events under this one code; handle() tells them apart by xkbType.
        m_xkbEventBase = xcb_get_extension_data(m_connection, &xcb_xkb_id)->first_event;
        const uint16_t events
            = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
        xcb_xkb_select_events(
            m_connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, nullptr);
        // With this flag a held key sends press, press, press and one final release. Without it
        // each repeat brings its own release, and every release would emit keyUp().
        XcbReply<xcb_xkb_per_client_flags_reply_t> flags { xcb_xkb_per_client_flags_reply(
            m_connection,
            xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD,
                XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr) };
        if (!flags || (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT) == 0)
            qCWarning(lcShortcut) << "the X server cannot mark repeated keys;"
                                  << "a held shortcut may fire more than once";
    }

    // The chord may sit on other key codes or modifier bits after the keyboard map changed.
    void reloadKeyboard()
    {
        // The symbol table caches the keyboard map, so it is replaced. This precedes
        // readModifierMapping(), which looks key codes up in it.
        xcb_key_symbols_free(m_symbols);
        m_symbols = xcb_key_symbols_alloc(m_connection);
        readModifierMapping();
        if (!isGrabbed())
            return;
        // Copied because ungrab() clears m_grabbedChord. The old pairs are released first, then
        // grab() works out new ones from the fresh table and masks.
        const QKeyCombination chord = m_grabbedChord;
        ungrab();
        if (!grab(chord))
            qCWarning(lcShortcut) << "cannot grab" << displayText(chord)
                                  << "again after the keyboard map changed";
    }

    // Alt, Meta and NumLock sit on whichever of Mod1 to Mod5 the keyboard map puts them.
    void readModifierMapping()
    {
        // The usual positions, set again on each call so that a key missing from the new map, or a
        // failed reply, falls back to them and not to the previous map's bits.
        m_altMask = XCB_MOD_MASK_1;
        m_metaMask = XCB_MOD_MASK_4;
        m_numLockMask = XCB_MOD_MASK_2;
        XcbReply<xcb_get_modifier_mapping_reply_t> mapping { xcb_get_modifier_mapping_reply(
            m_connection, xcb_get_modifier_mapping(m_connection), nullptr) };
        if (!mapping)
            return;
        auto keycodesOf = [this](xcb_keysym_t keysym) {
            std::vector<xcb_keycode_t> codes;
            std::unique_ptr<xcb_keycode_t, FreeDeleter> found(
                xcb_key_symbols_get_keycode(m_symbols, keysym));
            for (const xcb_keycode_t *code = found.get(); code && *code != XCB_NO_SYMBOL; ++code)
                codes.push_back(*code);
            return codes;
        };
        // Returns the bit of the first match, trying the symbols in the order given, so for Meta
        // the Super keys win over the Meta keys. 0 means that none of them is on Mod1 to Mod5.
        auto maskHolding = [&](std::initializer_list<xcb_keysym_t> keysyms) -> uint16_t {
            const xcb_keycode_t *map = xcb_get_modifier_mapping_keycodes(mapping.get());
            const int perModifier = mapping->keycodes_per_modifier;
            for (xcb_keysym_t keysym : keysyms) {
                for (xcb_keycode_t code : keycodesOf(keysym)) {
                    // Mod1 to Mod5 are rows 3 to 7; Shift, Lock and Control are fixed.
                    for (int row = 3; row < 8; ++row) {
                        for (int i = 0; i < perModifier; ++i) {
                            // The map is a flat array of eight rows. With 4 codes per modifier,
                            // row 4 is entries 16 to 19, and a hit there gives 1 << 4 = 0x10,
                            // which is Mod2.
                            if (map[row * perModifier + i] == code)
                                return uint16_t(1u << row);
                        }
                    }
                }
            }
            return 0;
        };
        if (const uint16_t mask = maskHolding({ kAltSyms[0], kAltSyms[1] }))
            m_altMask = mask;
        if (const uint16_t mask
            = maskHolding({ kMetaSyms[0], kMetaSyms[1], kMetaSyms[2], kMetaSyms[3] }))
            m_metaMask = mask;
        if (const uint16_t mask = maskHolding({ kNumLockSym }))
            m_numLockMask = mask;
    }

    // Shift and Control have fixed bits, Alt and Meta use the ones read from the map. Ctrl+Shift
    // gives 0x04 | 0x01 = 0x05.
    uint16_t modifierMask(Qt::KeyboardModifiers modifiers) const
    {
        uint16_t mask = 0;
        if (modifiers & Qt::ShiftModifier)
            mask |= XCB_MOD_MASK_SHIFT;
        if (modifiers & Qt::ControlModifier)
            mask |= XCB_MOD_MASK_CONTROL;
        if (modifiers & Qt::AltModifier)
            mask |= m_altMask;
        if (modifiers & Qt::MetaModifier)
            mask |= m_metaMask;
        return mask;
    }

    // Sent unchecked: an error would arrive as an event of type 0, which handle() ignores.
    void regrab(const std::vector<GrabCombination> &combinations)
    {
        for (const GrabCombination &combination : combinations) {
            xcb_grab_key(m_connection, false, m_root, combination.modifiers, combination.keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
    }

    // Replies read by xcb can leave events in its queue that the socket will not announce.
    void scheduleDrain()
    {
        // Waits for the event loop, so no keyUp() is emitted from inside grab() while its caller
        // is still updating the binding. The owner as context cancels the call if it is destroyed
        // first.
        QTimer::singleShot(0, m_owner, [this] { drain(); });
    }

    void drain()
    {
        // A handler of keyUp() may delete the shortcut, and this with it.
        const QPointer<GlobalShortcut> alive(m_owner);
        // The event is freed before the check, and after a deletion the loop must leave without
        // touching a member.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            handle(event);
            std::free(event);
            if (!alive)
                return;
        }
        // A broken socket stays readable and would wake the event loop without end, so the
        // notifier is switched off; testing isEnabled() also limits the warning to one.
        if (xcb_connection_has_error(m_connection) && m_notifier->isEnabled()) {
            qCWarning(lcShortcut) << "lost the X server connection; global shortcuts are off";
            m_notifier->setEnabled(false);
        }
    }

    void handle(xcb_generic_event_t *event)
    {
        // The mask removes the bit that marks events sent by another client. The test for 0 keeps
        // errors, which have type 0, from being taken for XKB events when there is no XKB.
        if (m_xkbEventBase != 0 && (event->response_type & 0x7f) == m_xkbEventBase) {
            const uint8_t xkbType = reinterpret_cast<xcb_xkb_map_notify_event_t *>(event)->xkbType;
            if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
                reloadKeyboard();
            return;
        }
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS:
            // Only this connection's grabs bring key events here.
            m_pressedKeycode = reinterpret_cast<xcb_key_press_event_t *>(event)->detail;
            break;
        case XCB_KEY_RELEASE: {
            const xcb_keycode_t keycode
                = reinterpret_cast<xcb_key_release_event_t *>(event)->detail;
            // Only the release of the key pressed last counts, and a release without a recorded
            // press is ignored. The code is cleared before the signal because a handler may delete
            // this object.
            if (m_pressedKeycode == keycode) {
                m_pressedKeycode.reset();
                emit m_owner->keyUp();
            }
            break;
        }
        // Pointer mappings concern mouse buttons and leave key codes and modifiers as they were.
        case XCB_MAPPING_NOTIFY:
            if (reinterpret_cast<xcb_mapping_notify_event_t *>(event)->request
                != XCB_MAPPING_POINTER)
                reloadKeyboard();
            break;
        default:
            break;
        }
    }

    GlobalShortcut *m_owner;
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    xcb_key_symbols_t *m_symbols;
    QSocketNotifier *m_notifier = nullptr;
    uint16_t m_altMask = XCB_MOD_MASK_1;
    uint16_t m_metaMask = XCB_MOD_MASK_4;
    uint16_t m_numLockMask = XCB_MOD_MASK_2;
    uint8_t m_xkbEventBase = 0;
    // The exact pairs held on the server; empty means no grab. m_grabbedChord has a meaning only
    // while this is filled.
    std::vector<GrabCombination> m_grabbed;
    QKeyCombination m_grabbedChord;
    // Set between a press of the chord and its release.
    std::optional<xcb_keycode_t> m_pressedKeycode;
};

// Stable names for the log; the empty string is reached only by a value outside the enumeration.
QString rawValue(ShortcutError error)
{
    switch (error) {
    case ShortcutError::unavailable:
        return QStringLiteral("unavailable");
    case ShortcutError::noModifier:
        return QStringLiteral("noModifier");
    case ShortcutError::unknownKey:
        return QStringLiteral("unknownKey");
    case ShortcutError::refused:
        return QStringLiteral("refused");
    }
    return QString();
}

// The name becomes part of the preference key, here "globalShortcut.captureRegion", so changing it
// would orphan a stored chord.
ShortcutName ShortcutName::captureRegion()
{
    return { QStringLiteral("captureRegion"),
        QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S) };
}

// The binding starts as the default, read from m_name because the parameter has been moved from. A
// failed grab keeps the binding, so isGrabbed() is what tells whether the chord works.
GlobalShortcut::GlobalShortcut(ShortcutName name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_binding(m_name.defaultBinding)
{
    const std::optional<QString> stored
        = UserDefaults::standard().string(preferenceKey(m_name.name));
    if (stored) {
        const QKeyCombination chord = bindingFromText(*stored);
        // Stored text may have been edited by hand, so it has to pass the same modifier rule as
        // setBinding(). A rejected text is logged but not overwritten.
        if (chord.key() != Qt::Key_unknown && hasModifier(chord))
            m_binding = chord;
        else
            qCWarning(lcShortcut) << "stored shortcut" << *stored << "for" << m_name.name
                                  << "is not a chord; using" << displayText(m_binding);
    }
    m_x11 = X11::connect(this);
    if (!m_x11)
        return;
    if (Result<std::monostate, ShortcutError> grabbed = m_x11->grab(m_binding); !grabbed) {
        qCWarning(lcShortcut).noquote() << "cannot grab" << displayText(m_binding) << "for"
                                        << m_name.name << "-" << rawValue(grabbed.error());
    }
}

// Defined here because destroying the owned X11 object needs its complete type, which only this
// file has.
GlobalShortcut::~GlobalShortcut() = default;

QString GlobalShortcut::preferenceKey(QStringView name)
{
    return QStringLiteral("globalShortcut.") + name.toString();
}

bool GlobalShortcut::isAvailable() const
{
    return m_x11 != nullptr;
}

bool GlobalShortcut::isGrabbed() const
{
    return m_x11 && m_x11->isGrabbed();
}

// The server is asked before anything is changed, so on failure the binding, its preference and an
// earlier grab stay as they were. The modifier rule is checked first and is reported even without
// X11.
Result<std::monostate, ShortcutError> GlobalShortcut::setBinding(QKeyCombination chord)
{
    chord = normalized(chord);
    if (!hasModifier(chord))
        return Failure(ShortcutError::noModifier);
    if (!m_x11)
        return Failure(ShortcutError::unavailable);
    // A chord already held is not grabbed again. After a failed grab the current binding is not
    // held, so setting the same chord once more is a retry.
    if (!m_paused && !m_x11->isGrabbed(chord)) {
        if (Result<std::monostate, ShortcutError> grabbed = m_x11->grab(chord); !grabbed) {
            qCWarning(lcShortcut).noquote() << "cannot grab" << displayText(chord) << "for"
                                            << m_name.name << "-" << rawValue(grabbed.error());
            return grabbed;
        }
    } else if (m_paused) {
        // Nothing is grabbed while paused; try the new chord now so a refusal is known at once,
        // then let go of it again until the pause ends.
        if (Result<std::monostate, ShortcutError> grabbed = m_x11->grab(chord); !grabbed)
            return grabbed;
        m_x11->ungrab();
    }
    const bool changed = chord != m_binding;
    m_binding = chord;
    // Written even when the chord equals the current one, so choosing the default explicitly
    // stores it too. The signal comes after the write and only for a real change.
    UserDefaults::standard().setString(preferenceKey(m_name.name), displayText(chord));
    if (changed)
        emit bindingChanged(chord);
    return std::monostate {};
}

void GlobalShortcut::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    // Recorded even without X11. Repeated calls with the same value do not nest: one
    // setPaused(false) ends the pause.
    m_paused = paused;
    if (!m_x11)
        return;
    if (paused)
        m_x11->ungrab();
    else
        restoreGrab();
}

// Grabs m_binding as it is now, which may have been changed during the pause. The caller makes
// sure that m_x11 exists.
void GlobalShortcut::restoreGrab()
{
    if (Result<std::monostate, ShortcutError> grabbed = m_x11->grab(m_binding); !grabbed) {
        qCWarning(lcShortcut).noquote() << "cannot grab" << displayText(m_binding) << "for"
                                        << m_name.name << "again -" << rawValue(grabbed.error());
    }
}

QKeyCombination GlobalShortcut::normalized(QKeyCombination chord)
{
    Qt::Key key = chord.key();
    // Qt reports Shift+Tab as Backtab, which has no entry in kNamedKeys; as Tab with Shift kept it
    // can be grabbed.
    if (key == Qt::Key_Backtab)
        key = Qt::Key_Tab;
    return QKeyCombination(chord.keyboardModifiers() & kChordModifiers, key);
}

bool GlobalShortcut::hasModifier(QKeyCombination chord)
{
    return (chord.keyboardModifiers() & kChordModifiers) != Qt::NoModifier;
}

// Portable text is not translated, so the same form serves for display and for the preference that
// bindingFromText() reads back, for example "Ctrl+Shift+S".
QString GlobalShortcut::displayText(QKeyCombination chord)
{
    return QKeySequence(normalized(chord)).toString(QKeySequence::PortableText);
}

QString GlobalShortcut::failureText(ShortcutError error, QKeyCombination chord) const
{
    // A failed setBinding() leaves m_binding alone, so this is the chord that remains in force,
    // while the argument is the one that was rejected.
    const QString kept = displayText(m_binding);
    switch (error) {
    case ShortcutError::unavailable:
        return QStringLiteral("Global shortcuts need an X11 session.");
    case ShortcutError::noModifier:
        return QStringLiteral("A shortcut needs Ctrl, Shift, Alt or Meta.");
    case ShortcutError::unknownKey:
        return QStringLiteral("%1 cannot be used on this keyboard; the shortcut stays %2.")
            .arg(displayText(chord), kept);
    case ShortcutError::refused:
        return QStringLiteral("Another application already uses %1; the shortcut stays %2.")
            .arg(displayText(chord), kept);
    }
    return QString();
}
