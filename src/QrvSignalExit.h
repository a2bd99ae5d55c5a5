// How the service takes a stop from outside: the platform ends it with TERM
// (a shut-down, an update) and a terminal with INT. The first one ends the
// session through the closing sequence, as one that did not do what it was
// asked, so that the recorder, the player, the capture pipe, the
// subscriptions and the bus name are all let go in order; a second one,
// while that closing is under way or stuck, ends the process at once.
#pragma once

class QrvSignalExit {
public:
    // Takes TERM and INT over for as long as it lives; what was there
    // before is put back after. One per process at a time.
    QrvSignalExit();
    ~QrvSignalExit();
    QrvSignalExit(const QrvSignalExit&) = delete;
    QrvSignalExit& operator=(const QrvSignalExit&) = delete;
};
