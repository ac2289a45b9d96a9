#pragma once

namespace qbk {

// Waits on the calling thread for the given time while handling the events that arrive
// (painting, timers, signals queued by other threads). Input from the user waits until
// afterwards, so that no command starts in the middle of another.
void WaitWithMessages(int milliseconds);

} // namespace qbk
