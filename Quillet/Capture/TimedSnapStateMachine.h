#pragma once

// Guards a timed snap on the application's own overlay: a rectangle is selected, counted down
// over, then fired. Every way out returns to idle.
class TimedSnapStateMachine
{
public:
    enum class State { idle, selecting, counting, firing };

    State state() const { return m_state; }

    // Each answers whether the step was taken; from any other state nothing changes.
    bool beginSelecting(); // idle → selecting
    bool selectionCompleted(); // selecting → counting
    bool countdownFinished(); // counting → firing
    void cancel(); // any → idle
    void finish(); // firing → idle

private:
    bool step(State from, State to);

    State m_state = State::idle;
};
