#include "src/QrvServiceEnd.h"

#include "src/DownChirpAndExit.h"
#include "src/QrVoiceCmdServiceApp.h"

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
    QrVoiceCmdServiceApp::setExitFailureUnlessEnding();
    closingSequence();
}

void QrvServiceEnd::shutdownStartFailed()
{
    QrVoiceCmdServiceApp::setExitFailureUnlessEnding();
    shutdownStart();
}

template <>
QrvServiceEnd& QrvSeam<QrvServiceEnd>::defaultImpl()
{
    static ClosingSequence impl;
    return impl;
}
