#include "src/QrvServiceMain.h"

#include "platform/core/wex_root.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvFileSystem.h"
#include "src/QrvLog.h"
#include "src/QrvServiceEnd.h"
#include "src/QrvSignalExit.h"

#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int QrvServiceMain(int argc, char** argv)
{
    WexLogger& log = QrvLog::UIthread::qrvLog;
    log.log(WexLogDebug, "starting %s", "main");

    struct stat st {};
    if (stat(wexRootPath(QRV_FIRST_USE_MARKER).c_str(), &st) != 0) {
        log.log(WexLogWarning, "%s exiting.  Reason: First use not complete.", "main");
        return 0;
    }

    QrvFileSystem::qrvFileSystemInit();

    // From here on a stop from outside ends the service in order: killed
    // mid-session, it would leave its capture pipe, its audio and its bus
    // name to chance.
    QrvSignalExit signalExit;
    int status;
    {
        QrVoiceCmdServiceApp app;
        status = app.main(argc, argv);
        log.log(WexLogDebug, "exiting %s", "main");
    }
    return status;
}

void QrvServiceExit(int status)
{
#if defined(__SANITIZE_ADDRESS__)
    // The leak check exit would run is run here, while everything the
    // service still holds is reachable.
    __lsan_do_leak_check();
#endif
    QrvServiceEnd::exitNow(status);
}
