#pragma once

#include <functional>

class QAction;
class QObject;

// How a menu's items run their work. A menu that deletes itself when it closes is still on the
// stack while its item's handler runs, and a handler that turns an event loop there (a dialog, the
// save question, a wait for a render) lets that loop delete the menu under it. So the work waits
// for the next turn of the event loop, by which time the menu has closed and returned.
namespace MenuDispatch {

// Runs work on a later turn of the event loop, unless context is gone by then.
void later(QObject *context, std::function<void()> work);

// Connects the item so that each trigger runs work through later().
void connectItem(QAction *action, QObject *context, std::function<void()> work);

} // namespace MenuDispatch
