/*
 * Scans the downloaded-pack directory for the first file named like a language pack and has the
 * installer remove that language's package. The opened directory is read one entry per work-queue
 * step; a step either schedules the next one or ends the scan, and the outcome goes to the invoker
 * through removerDone. The invoker may release the remover inside that call, so nothing touches a
 * member after a report. A pending step is looked up in the calling thread's queue, so creation,
 * steps and destruction belong on one thread.
 */
#include "src/QrvLangPackRemover.h"

#include "platform/core/wex_root.h"
#include "src/QrvFileSystem.h"
#include "src/QrvLangPack.h"
#include "src/QrvLangPackSpawn.h"
#include "src/QrvLog.h"
#include "src/workqueue.h"

#include <dirent.h>

#include <cstring>

namespace {

WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLog;
}

} // namespace

class QrvLangPackRemoverPimpl : public std::enable_shared_from_this<QrvLangPackRemoverPimpl> {
public:
    explicit QrvLangPackRemoverPimpl(QrvLangPackRemoverInvoker* invoker) : m_invoker(invoker) {}
    ~QrvLangPackRemoverPimpl()
    {
        dropStep();
        if (m_dir != nullptr)
            closedir(m_dir);
    }

    void start()
    {
        const std::string dir = wexRootPath(QrvFileSystem::QRV_LANGPACK_DIR);
        m_dir = opendir(dir.c_str());
        if (m_dir == nullptr) {
            uiLog().log(WexLogDebug, "%s: cannot open %s", __func__, dir.c_str());
            // Runs inside the remover's constructor, so the invoker gets removerDone before it
            // holds a pointer to the remover.
            report(13);
            return;
        }
        schedule();
    }

private:
    static gboolean stepStatic(gpointer data)
    {
        auto* self = static_cast<QrvLangPackRemoverPimpl*>(data);
        // Cleared first because returning FALSE destroys this source, while step may store the id
        // of a new one. After step returns, self may already be freed.
        self->m_step = 0;
        self->step();
        return FALSE;
    }

    void schedule() { m_step = workqueue_add(workqueue_self(), stepStatic, this, 0); }

    void dropStep()
    {
        if (m_step == 0)
            return;
        workqueue* self = workqueue_self();
        // Ids are unique only within one context, so the lookup must use the context schedule
        // attached to; null means the default one.
        GSource* source =
            g_main_context_find_source_by_id(self != nullptr ? workqueue_getContext(self) : nullptr, m_step);
        if (source != nullptr)
            g_source_destroy(source);
        m_step = 0;
    }

    void step()
    {
        if (m_dir == nullptr) {
            uiLog().log(WexLogError, "Directory not open.  Stopping LangPackRemover.");
            report(WexErrNone);
            return;
        }
        const dirent* entry = readdir(m_dir);
        if (entry == nullptr) {
            closedir(m_dir);
            // Cleared before the report so that a destructor run from inside it does not close the
            // directory twice.
            m_dir = nullptr;
            report(WexErrNone);
            return;
        }
        std::string language;
        if (!QrvLangPackRemover::packLanguage(entry->d_name, language)) {
            schedule();
            return;
        }
        uiLog().log(WexLogDebug, "attempting to remove language %s", language.c_str());
        // The child can outlive the remover, so its callback holds only a weak reference. Locking
        // it also keeps this object alive while the invoker drops the remover during the report.
        std::weak_ptr<QrvLangPackRemoverPimpl> weak = weak_from_this();
        std::string error;
        if (!qrvSpawnIpkg("remove", std::string(QrvLangPack::langPackNamePrefix) + language,
                          // Whatever the removal's outcome, the install goes on.
                          [weak](bool) {
                              if (auto self = weak.lock())
                                  self->report(WexErrNone);
                          },
                          error)) {
            uiLog().log(WexLogError, "Failed to spawn upload process %s", error.c_str());
            // No child will report this removal: the install waiting for it
            // would never start, and the session would hang until the watchdog.
            report(WexErrFailed);
        }
    }

    // The invoker may release the remover from inside removerDone.
    void report(WexErr err) { m_invoker->removerDone(err); }

    QrvLangPackRemoverInvoker* m_invoker;
    DIR* m_dir = nullptr;
    guint m_step = 0;
};

QrvLangPackRemover::QrvLangPackRemover(QrvLangPackRemoverInvoker* invoker)
    : m_pimpl(std::make_shared<QrvLangPackRemoverPimpl>(invoker))
{
    m_pimpl->start();
}

QrvLangPackRemover::~QrvLangPackRemover() = default;

bool QrvLangPackRemover::packLanguage(const char* name, std::string& language)
{
    for (const char* prefix : QrvLangPack::filenamePrefixes) {
        const size_t length = std::strlen(prefix);
        if (std::strncmp(name, prefix, length) != 0)
            continue;
        const char* bin = std::strstr(name, ".bin");
        // With the prefix "img_", "img_enus.bin" has its first ".bin" at offset 8, which is 4 + 4,
        // and gives "enus". A name without ".bin" yields null here and is refused too.
        if (bin != name + length + 4)
            return false;
        language.assign(name + length, 4);
        return true;
    }
    return false;
}

// Runs in the child between fork and exec, where only async-signal-safe calls are allowed;
// allocating or logging here could deadlock.
void glibCallsThisRightBeforeExec(void*) {}
