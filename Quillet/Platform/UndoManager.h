#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

// The undo history of one editor window.
//
// Registrations are grouped by event: the first one opens an automatic group that closes when
// control returns to the event loop, before undo() or redo(), or on an explicit endUndoGrouping()
// with no explicit group open. Explicit groups nest inside it and merge into it; a group without
// registrations is dropped. Undoing a step runs its registrations in reverse order; what they
// register meanwhile becomes the redo step, and what a redo registers becomes the new undo step.
// A registration outside undo and redo clears the redo history.
class UndoManager final : public QObject
{
    Q_OBJECT

public:
    explicit UndoManager(QObject *parent = nullptr);
    ~UndoManager() override;

    void registerUndo(std::function<void()> action);
    // Names the step being built (while undoing: the redo step). Without an open group it does
    // nothing, as there is no step to name.
    void setActionName(const QString &name);

    void beginUndoGrouping();
    void endUndoGrouping();

    void undo();
    void redo();

    bool canUndo() const;
    bool canRedo() const;
    QString undoActionName() const;
    QString redoActionName() const;
    bool isUndoing() const { return m_mode == Mode::undoing; }
    bool isRedoing() const { return m_mode == Mode::redoing; }

    void removeAllActions();
    // Undoes the newest step as if it had never been recorded: what its actions register is
    // discarded and the redo history stays as it was. For an edit that turned out to be no edit
    // at all (a text layer left empty).
    void retractLastUndo();

signals:
    // Any of canUndo, canRedo, undoActionName or redoActionName changed.
    void stateChanged();

private:
    struct Step
    {
        std::vector<std::function<void()>> actions;
        QString name;
    };
    enum class Mode { normal, undoing, redoing };

    struct Snapshot
    {
        bool canUndo;
        bool canRedo;
        QString undoName;
        QString redoName;
        friend bool operator==(const Snapshot &, const Snapshot &) = default;
    };
    Snapshot snapshot() const;
    void notifyIfChanged(const Snapshot &before);

    void openAutomaticGroup();
    void scheduleAutomaticClose();
    void closeAutomaticGroupAtEventLoop();
    // Explicit groups leave no trace of their own: their registrations join the enclosing group.
    void mergeInnermostGroup();
    void closeTopLevelGroup();
    void perform(std::vector<Step> &from, std::vector<Step> &to, Mode mode);

    std::vector<Step> m_undoStack;
    std::vector<Step> m_redoStack;
    // The open groups, outermost first; the outermost is the step being built.
    std::vector<Step> m_openGroups;
    Mode m_mode = Mode::normal;
    bool m_closePending = false;
    // Bumped by removeAllActions(), so an undo in progress knows its step was discarded.
    quint64 m_generation = 0;
};
