// The merrowind program (with the bus tests' patient watchdog) and a witness
// of its end: an object built before every other static object of the
// program, so destroyed after all of them. Should its destructor run while
// "VR" is still there, which the process never ends, it says so on standard
// error, and "VR" then logs as a late suite step would, through a logger
// already destroyed.
#include "core/ce/dvk_ce.h"
#include "src/QrvJemalloc.h"
#include "src/QrvLog.h"
#include "src/QrvServiceMain.h"
#include "src/QrvWatchdog.h"
#include "src/QrvWorkQueues.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

class EndWitness {
public:
    EndWitness() = default;
    EndWitness(const EndWitness&) = delete;
    EndWitness& operator=(const EndWitness&) = delete;

    ~EndWitness()
    {
        workqueue* vr = dvkWorkQueue.load();
        if (vr == nullptr)
            return;
        std::fprintf(stderr, "static objects destroyed under the VR thread\n");
        workqueue_add(vr, logLate, this, 0);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_logged; });
    }

private:
    static gboolean logLate(gpointer data)
    {
        auto* self = static_cast<EndWitness*>(data);
        QrvLog::UIthread::qrvLogContacts.log(WexLogError, "a line logged after the static objects were destroyed");
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_logged = true;
        }
        self->m_cond.notify_one();
        return G_SOURCE_REMOVE;
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_logged = false;
};

EndWitness witness __attribute__((init_priority(101)));

} // namespace

enableJemalloc startJeMalloc;

int main(int argc, char** argv)
{
    QrvWatchdog::setIntervalForTesting(30 * 60 * 1000);
    dvk_ce_install();
    QrvServiceExit(QrvServiceMain(argc, argv));
}
