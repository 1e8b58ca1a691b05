/*
 * Records callbacks that reverse edits and plays them back as whole steps. A registration goes
 * into the innermost open group, and the outermost group becomes the top of the undo stack when it
 * closes. Undo and redo share perform(), which pops a step from one stack, runs it while a fresh
 * group collects what its actions register, and pushes that group on the other stack. Calls that
 * can alter the visible state take a snapshot first and compare afterwards, so stateChanged() is
 * emitted only for a real difference. The automatic close needs a running event loop in this
 * object's thread.
 */
#include "Quillet/Platform/UndoManager.h"

#include <QMetaObject>
#include <QtGlobal>

#include <algorithm>
#include <iterator>

UndoManager::UndoManager(QObject *parent)
    : QObject(parent)
{ }

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(std::function<void()> action)
{
    // Calling an empty std::function throws, so one is turned away here rather than when the step
    // runs.
    if (!action)
        return;
    const Snapshot before = snapshot();
    if (m_openGroups.empty()) {
        if (m_mode == Mode::normal) {
            openAutomaticGroup();
        } else {
            // Only after removeAllActions() inside an undo; perform() discards this group.
            m_openGroups.emplace_back();
        }
    }
    m_openGroups.back().actions.push_back(std::move(action));
    // While undoing or redoing, the registration belongs to the inverse step, and the remaining
    // redo steps must survive it.
    if (m_mode == Mode::normal)
        m_redoStack.clear();
    notifyIfChanged(before);
}

void UndoManager::setActionName(const QString &name)
{
    if (m_openGroups.empty())
        return;
    const Snapshot before = snapshot();
    // The outermost group gets the name, because inner groups lose theirs when they merge. A later
    // call replaces an earlier name.
    m_openGroups.front().name = name;
    notifyIfChanged(before);
}

void UndoManager::beginUndoGrouping()
{
    // With nothing open, two groups are pushed: the step itself and the explicit group inside it.
    // The matching end then merges one level and leaves the step open for more registrations from
    // the same event.
    if (m_openGroups.empty()) {
        if (m_mode == Mode::normal)
            openAutomaticGroup();
        else
            m_openGroups.emplace_back();
    }
    m_openGroups.emplace_back();
}

void UndoManager::endUndoGrouping()
{
    // Outside normal mode the last group belongs to perform() or retractLastUndo(), which clear it
    // themselves, so an unmatched end must not close it.
    if (m_openGroups.empty() || (m_openGroups.size() == 1 && m_mode != Mode::normal)) {
        qWarning("UndoManager: endUndoGrouping() without a matching beginUndoGrouping()");
        return;
    }
    const Snapshot before = snapshot();
    if (m_openGroups.size() == 1) {
        closeTopLevelGroup();
    } else {
        mergeInnermostGroup();
        // The event loop may have turned while the explicit group was open.
        if (m_openGroups.size() == 1 && m_mode == Mode::normal)
            scheduleAutomaticClose();
    }
    notifyIfChanged(before);
}

void UndoManager::undo()
{
    perform(m_undoStack, m_redoStack, Mode::undoing);
}

void UndoManager::redo()
{
    perform(m_redoStack, m_undoStack, Mode::redoing);
}

bool UndoManager::canUndo() const
{
    return snapshot().canUndo;
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

QString UndoManager::undoActionName() const
{
    return snapshot().undoName;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

void UndoManager::retractLastUndo()
{
    if (m_mode != Mode::normal || m_openGroups.size() > 1) {
        qWarning("UndoManager: retractLastUndo() while undoing, redoing or inside a group");
        return;
    }
    const Snapshot before = snapshot();
    // A step still being built is the newest one, so it is closed first. If it is empty it
    // vanishes, and the finished step before it is retracted instead.
    if (!m_openGroups.empty())
        closeTopLevelGroup();
    if (m_undoStack.empty()) {
        notifyIfChanged(before);
        return;
    }
    Step step = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    // The undoing mode keeps registerUndo() from clearing the redo stack, and the group set up
    // next catches what the actions register so that it can be thrown away.
    m_mode = Mode::undoing;
    m_openGroups.assign(1, Step {});
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it)
        (*it)();
    m_mode = Mode::normal;
    m_openGroups.clear();
    notifyIfChanged(before);
}

void UndoManager::removeAllActions()
{
    const Snapshot before = snapshot();
    m_undoStack.clear();
    m_redoStack.clear();
    m_openGroups.clear();
    ++m_generation;
    notifyIfChanged(before);
}

UndoManager::Snapshot UndoManager::snapshot() const
{
    Snapshot s { false, !m_redoStack.empty(), QString(), QString() };
    // The step still being built counts as the one to undo, so an undo button enables at once.
    const bool building = m_mode == Mode::normal && !m_openGroups.empty()
        && std::any_of(m_openGroups.begin(), m_openGroups.end(),
            [](const Step &g) { return !g.actions.empty(); });
    // An open group without registrations does not count, so the last finished step still supplies
    // the name.
    if (building) {
        s.canUndo = true;
        s.undoName = m_openGroups.front().name;
    } else if (!m_undoStack.empty()) {
        s.canUndo = true;
        s.undoName = m_undoStack.back().name;
    }
    if (!m_redoStack.empty())
        s.redoName = m_redoStack.back().name;
    return s;
}

void UndoManager::notifyIfChanged(const Snapshot &before)
{
    if (snapshot() != before)
        emit stateChanged();
}

void UndoManager::openAutomaticGroup()
{
    m_openGroups.emplace_back();
    scheduleAutomaticClose();
}

void UndoManager::scheduleAutomaticClose()
{
    // One queued close is enough: if undo() closes the step early and another opens in the same
    // event, the close already queued serves the new one.
    if (m_closePending)
        return;
    m_closePending = true;
    // A queued call runs once control is back in the event loop, after the current event.
    QMetaObject::invokeMethod(
        this, [this] { closeAutomaticGroupAtEventLoop(); }, Qt::QueuedConnection);
}

void UndoManager::closeAutomaticGroupAtEventLoop()
{
    // Reset before the early return, or no later close could be queued.
    m_closePending = false;
    // An explicit group still open spans events; endUndoGrouping() schedules the close again.
    if (m_mode != Mode::normal || m_openGroups.size() != 1)
        return;
    const Snapshot before = snapshot();
    closeTopLevelGroup();
    notifyIfChanged(before);
}

void UndoManager::mergeInnermostGroup()
{
    Step inner = std::move(m_openGroups.back());
    m_openGroups.pop_back();
    auto &outer = m_openGroups.back().actions;
    // Appending keeps the order of registration: outer [A, B] and inner [C, D] become [A, B, C,
    // D], which is undone as D, C, B, A.
    outer.insert(outer.end(), std::make_move_iterator(inner.actions.begin()),
        std::make_move_iterator(inner.actions.end()));
}

void UndoManager::closeTopLevelGroup()
{
    while (m_openGroups.size() > 1)
        mergeInnermostGroup();
    Step step = std::move(m_openGroups.front());
    m_openGroups.clear();
    if (!step.actions.empty())
        m_undoStack.push_back(std::move(step));
}

void UndoManager::perform(std::vector<Step> &from, std::vector<Step> &to, Mode mode)
{
    // A nested call would replace the group that the running step is filling, so an action may not
    // call undo() or redo().
    if (m_mode != Mode::normal) {
        qWarning("UndoManager: undo() or redo() while undoing or redoing");
        return;
    }
    if (m_openGroups.size() > 1) {
        qWarning("UndoManager: undo() or redo() inside an explicit undo group");
        return;
    }
    const Snapshot before = snapshot();
    if (!m_openGroups.empty())
        closeTopLevelGroup();
    // A redo right after a fresh registration ends here, since that registration emptied the redo
    // stack. The step closed above stays on the undo stack.
    if (from.empty()) {
        notifyIfChanged(before);
        return;
    }

    // Taken off the stack first: an action may clear the history while it runs.
    Step step = std::move(from.back());
    from.pop_back();
    const quint64 generation = m_generation;
    m_mode = mode;
    m_openGroups.assign(1, Step {});
    // If [A, B, C] run as C, B, A and each registers its inverse, the new step is [c, b, a].
    // Running that in reverse gives a, b, c, the original order.
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it)
        (*it)();
    m_mode = Mode::normal;

    // A changed generation means the history was cleared by one of the actions, so nothing may be
    // pushed back. Otherwise, groups an action left open are folded into the inverse.
    if (generation == m_generation && !m_openGroups.empty()) {
        while (m_openGroups.size() > 1)
            mergeInnermostGroup();
        // It carries only a name set while the actions ran; the name of the step just run is not
        // passed on.
        Step inverse = std::move(m_openGroups.front());
        if (!inverse.actions.empty())
            to.push_back(std::move(inverse));
        else if (mode == Mode::undoing)
            // A step that cannot be redone: the steps to redo after it no longer apply.
            m_redoStack.clear();
    }
    m_openGroups.clear();
    notifyIfChanged(before);
}
