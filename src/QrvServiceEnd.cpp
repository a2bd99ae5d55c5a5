/*
 * Connects the service's end to the real closing and shut-down code, as the seam's default. The
 * failure variants dispatch virtually, so an installed double receives them too.
 */
#include "src/QrvServiceEnd.h"

#include "src/DownChirpAndExit.h"
#include "src/QrVoiceCmdServiceApp.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The default: the closing sequence with its chirp, and the ordered shut-down.
class ClosingSequence : public QrvServiceEnd {
public:
    void closingSequence() override { DownChirpAndExit::doDownChirpAndExit(); }
    void shutdownStart() override { QrVoiceCmdServiceApp::S_shutdownStart(); }
    bool closingStarted() const override { return DownChirpAndExit::closingRequested(); }
};

} // namespace

void QrvServiceEnd::closingSequenceFailed()
{
    // Comes before the closing request, which would otherwise itself count as an end already asked
    // for.
    QrVoiceCmdServiceApp::setExitFailureUnlessEnding();
    closingSequence();
}

void QrvServiceEnd::shutdownStartFailed()
{
    QrVoiceCmdServiceApp::setExitFailureUnlessEnding();
    shutdownStart();
}

void QrvServiceEnd::exitNow(int status)
{
    // Null flushes all open output streams.
    std::fflush(nullptr);
    std::_Exit(status);
}

template <>
QrvServiceEnd& QrvSeam<QrvServiceEnd>::defaultImpl()
{
    static ClosingSequence impl;
    return impl;
}
