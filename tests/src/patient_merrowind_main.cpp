// The merrowind program as the bus tests run it: the same service, with a
// watchdog period longer than any of their waits. A loaded machine may take
// more than the real 15 s between the service's start and a test's last call,
// and a service the watchdog ended would fail checks that are about
// something else; a session that hangs still fails, by the test's own
// patience. The watchdog itself is tested in-process.
#include "core/ce/dvk_ce.h"
#include "src/QrvJemalloc.h"
#include "src/QrvServiceMain.h"
#include "src/QrvWatchdog.h"

enableJemalloc startJeMalloc;

int main(int argc, char** argv)
{
    QrvWatchdog::setIntervalForTesting(30 * 60 * 1000);
    dvk_ce_install();
    QrvServiceExit(QrvServiceMain(argc, argv));
}
