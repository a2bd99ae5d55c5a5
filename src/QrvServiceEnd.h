// How the service ends itself: the closing sequence of a session (exits,
// errors, the watchdog; DownChirpAndExit) and the shut-down proper
// (QrVoiceCmdServiceApp::S_shutdownStart). Tests install a double (set) to
// see what would have ended the process.
#pragma once

#include "src/QrvSeam.h"

class QrvServiceEnd : public QrvSeam<QrvServiceEnd> {
public:
    // The closing sequence (what DownChirpAndExit::doDownChirpAndExit does).
    virtual void closingSequence() = 0;
    // The shut-down (what QrVoiceCmdServiceApp::S_shutdownStart does).
    virtual void shutdownStart() = 0;
    // A closing sequence was asked for: the session is ending, whatever
    // started it, and nothing the user or the suite asks after it is acted on.
    virtual bool closingStarted() const = 0;

    // The same two ends for a session that did not do what it was asked:
    // the launcher is told it failed, unless an end was already asked for,
    // which is then what ended it.
    void closingSequenceFailed();
    void shutdownStartFailed();

    // Ends the process at once with the status, from any thread: what stdio
    // still holds is written out, but no static destructor runs, since other
    // threads may still be using what it would destroy.
    [[noreturn]] static void exitNow(int status);
};

template <>
QrvServiceEnd& QrvSeam<QrvServiceEnd>::defaultImpl();
