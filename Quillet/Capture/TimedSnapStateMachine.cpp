/*
 * Every forward transition passes through one check of the current state, so a late or repeated
 * event is refused.
 */
#include "Quillet/Capture/TimedSnapStateMachine.h"

bool TimedSnapStateMachine::step(State from, State to)
{
    if (m_state != from)
        return false;
    m_state = to;
    return true;
}

bool TimedSnapStateMachine::beginSelecting()
{
    return step(State::idle, State::selecting);
}

bool TimedSnapStateMachine::selectionCompleted()
{
    return step(State::selecting, State::counting);
}

bool TimedSnapStateMachine::countdownFinished()
{
    return step(State::counting, State::firing);
}

void TimedSnapStateMachine::cancel()
{
    m_state = State::idle;
}

void TimedSnapStateMachine::finish()
{
    // The result is dropped: after a cancel the state is already idle.
    step(State::firing, State::idle);
}
