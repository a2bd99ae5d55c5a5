#include "src/QrvContactsQuerySizeGetter.h"

#include "platform/core/wex_errlog.h"
#include "platform/core/wex_signal.h"
#include "platform/db/wex_db_query.h"
#include "platform/db/wex_db_service_client.h"
#include "src/QrvBringUp.h"
#include "src/QrvBringupSteps.h"
#include "src/QrvContactV2Populator.h"
#include "src/QrvContactsCommon.h"
#include "src/QrvLog.h"
#include "src/QrvMetaDbInfo.h"
#include "src/QrvOemAllocated.h"
#include "src/QrvServiceEnd.h"
#include "src/QrvSettings.h"
#include "src/QrvWatchdog.h"
#include "src/QrvWorkQueues.h"

#include <cstdint>
#include <memory>

namespace {

WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLogContacts;
}

void logFullUpdateForced(long long previous, long long newCount)
{
    uiLog().log(WexLogDebug,
                "full update forced.  # contacts processed in previous full update: %lld.  # new since then: %lld",
                previous, newCount);
}

// The "_rev" of the first person a count's reply brings.
bool firstRevision(WexObject& reply, int64_t& rev)
{
    WexObject results;
    WexObject person;
    return reply.get("results", results) == WexErrNone && results.at(0, person) == WexErrNone &&
           person.get("_rev", rev) == WexErrNone;
}

// Getters whose counts could not even start, each waiting for the loop to
// report them. "UI" only, so no lock.
QrvContactsQuerySizeGetter* s_unknownCounts = nullptr;
std::uintptr_t s_lastTicket = 0;

class BringupCounts : public QrvContactsQuerySizeGetter {
public:
    explicit BringupCounts(WexService* service) : QrvContactsQuerySizeGetter(service) { start(); }
    void getterDone(long long previous, long long newCount) override
    {
        QrvBringUp::contactCountsDone(previous, newCount);
    }
};

// The bring-up's contact-count step.
class ContactCounts : public QrvContactCountsStep {
public:
    void start(WexService* service) override { m_getter = std::make_unique<BringupCounts>(service); }
    void release() override { m_getter.reset(); }
    void forgetVoiceData() override
    {
        QrvMetaDbInfo::deleteMetaDbInfoFile();
        QrvMetaDbInfo::setMetaDbInfoWatermark(-1);
    }

private:
    std::unique_ptr<QrvContactsQuerySizeGetter> m_getter;
};

} // namespace

template <>
QrvContactCountsStep& QrvSeam<QrvContactCountsStep>::defaultImpl()
{
    static ContactCounts impl;
    return impl;
}

class QrvContactsQuerySizeGetterPimpl : public WexSignalHandler, public QrvOemAllocated {
public:
    QrvContactsQuerySizeGetterPimpl(WexService* service, QrvContactsQuerySizeGetter* owner)
        : m_db(service, WexDbServiceDefs::ServiceName), m_owner(owner)
    {
    }

    void start()
    {
        m_slot.cancel();
        const long long watermark = QrvMetaDbInfo::getMetaDbInfoWatermark();
        WexDbQuery query;
        query.from(QrvContactsCommon::PERSONS_KIND);
        // An earlier decision's deletion is not this one's to cover.
        if (m_previous < 0)
            QrvMetaDbInfo::setDeletedWatermark(-1);
        const bool atOrBelow = m_previous < 0 || m_deleted >= 0;
        WexErr err = query.where("_rev", atOrBelow ? WexDbQuery::OpLessThanEq : WexDbQuery::OpGreaterThan,
                                 WexObject(static_cast<int64_t>(watermark)));
        if (err == WexErrNone && m_previous < 0) {
            // The first count also brings the highest revision it counts,
            // and nothing else of that person.
            query.select("_rev");
            query.order("_rev");
            query.desc(true);
            err = query.limit(1);
        } else if (err == WexErrNone && m_newCount >= 0) {
            // The third count: persons deleted since the watermark, which the
            // database hides unless asked for by their mark. It also brings
            // the latest deletion's revision, and nothing else of her. The
            // fourth, asked only when no live person reaches the watermark,
            // is of those deleted at or below it.
            err = query.where("_del", WexDbQuery::OpEq, WexObject(true));
            query.select("_rev");
            query.order("_rev");
            query.desc(true);
            if (err == WexErrNone)
                err = query.limit(1);
        } else if (err == WexErrNone) {
            // Only the count is wanted: without a limit the reply would carry
            // a whole page of persons.
            err = query.limit(0);
        }
        if (err == WexErrNone)
            err = m_db.find(m_slot, query, false, true);
        QrvWatchdog::iAmAlive();
        if (err == WexErrNone)
            return;
        WEX_CHECKED(uiLog(), err);
        // Heard from the loop, not from within the owner's construction or a
        // reply still being handled; the post holds its own reference.
        ref();
        QrvExecuteInUiThread(refusedOnUi, this, QRV_THREAD_ALWAYS_POST);
    }

    WexErr Result(WexObject& reply, WexErr err)
    {
        if (err != WexErrNone) {
            uiLog().log(WexLogError, "err=%d", static_cast<int>(err));
            countUnknown();
            return WexErrNone;
        }
        // Persons' names and numbers stay out of the notice log, should a
        // reply carry any.
        QrvLog::printObject(uiLog(), WexLogDebug, __func__, reply);
        int64_t count = 0;
        if (WexErr e = reply.get("count", count)) {
            WEX_CHECKED(uiLog(), e);
            countUnknown();
            return e;
        }
        uiLog().log(WexLogNotice, "%s: count=%lld", __func__, static_cast<long long>(count));
        // A negative count is no count: taken as the first one it would look
        // unknown still and ask for the first count again, for ever.
        if (count < 0) {
            WEX_CHECKED(uiLog(), WexErrInvalidArg);
            countUnknown();
            return WexErrInvalidArg;
        }
        const long long watermark = QrvMetaDbInfo::getMetaDbInfoWatermark();
        if (m_previous < 0) {
            m_previous = count;
            m_highest = count > 0 ? QrvContactsQuerySizeGetter::highestRevision(reply, watermark) : 0;
            start();
            return WexErrNone;
        }
        if (m_newCount < 0) {
            m_newCount = count;
            start();
            return WexErrNone;
        }
        if (m_deleted >= 0) {
            // The deleted persons at or below the watermark: the book's
            // latest change is the later of her deletion and the live top.
            const long long deletedAt = count > 0 ? QrvContactsQuerySizeGetter::highestRevision(reply, watermark) : 0;
            if (deletedAt > m_highest)
                m_highest = deletedAt;
            // Should the voice data be rebuilt, its record covers her
            // deletion, as it covers one since the watermark.
            QrvMetaDbInfo::setDeletedWatermark(deletedAt > 0 ? deletedAt : -1);
            // A watermark above every revision the book holds is not of this
            // book: the database was reset or restored, and its revisions
            // start again from low. Persons added since are at or below the
            // watermark, where an incremental update never looks.
            const bool reset = deletedAt >= 0 && m_highest < watermark;
            if (reset)
                uiLog().log(WexLogDebug, "%s: the stored watermark %lld is above every revision of the book (%lld)",
                            __func__, watermark, m_highest);
            decide(reset);
            return WexErrNone;
        }
        m_deleted = count;
        // A full update's walk reads no deleted person: the record it stores
        // must cover the latest deletion too, or that deletion, above every
        // revision the walk read, would force a full update at every start.
        QrvMetaDbInfo::setDeletedWatermark(
            count > 0 ? QrvContactsQuerySizeGetter::deletedRevision(reply, watermark) : -1);
        const bool background = QrvSettings::getBackgroundProcessingFlag();
        bool full = QrvContactsQuerySizeGetter::fullUpdateNeeded(background, m_previous, m_newCount);
        // An incremental update only adds the changed persons' names: a
        // person deleted since the voice data was built would stay in its
        // grammar, heard but never found. Only a full update drops her.
        if (!full && count > 0 && watermark >= 0) {
            uiLog().log(WexLogDebug, "%s: %lld contacts deleted since the previous full update", __func__,
                        static_cast<long long>(count));
            full = true;
        }
        // Nothing since the watermark, and no live person at it: whether a
        // deleted one is, or the book's revisions stop below it, the next
        // count tells.
        if (!full && m_newCount == 0 && count == 0 && watermark > 0 && m_highest >= 0 && m_highest < watermark) {
            start();
            return WexErrNone;
        }
        decide(full);
        return WexErrNone;
    }

    void detach() { m_owner = nullptr; }

    static void refusedOnUi(void* pimpl)
    {
        auto* self = static_cast<QrvContactsQuerySizeGetterPimpl*>(pimpl);
        self->countUnknown();
        self->unref();
    }

    WexReplySlot m_slot{this, &QrvContactsQuerySizeGetterPimpl::Result};

protected:
    ~QrvContactsQuerySizeGetterPimpl() override = default;

private:
    void decide(bool full)
    {
        const long long previous = m_previous;
        const long long newCount = m_newCount;
        // The live persons, those the voice data covers and those since: the
        // walks that follow read about as many.
        QrvContactV2Populator::setCountedPersons(previous > INT64_MAX - newCount ? INT64_MAX : previous + newCount);
        const bool background = QrvSettings::getBackgroundProcessingFlag();
        if (full) {
            logFullUpdateForced(previous, newCount);
            QrvMetaDbInfo::setMetaDbInfoWatermark(-1);
        } else {
            uiLog().log(WexLogDebug,
                        "Using previous full update.  # contacts processed in previous full update: %lld.  # new since "
                        "then: %lld",
                        previous, newCount);
            if (background) {
                QrvServiceEnd::get().shutdownStart();
                return;
            }
        }
        finish(previous, newCount);
    }

    // A count that could not be had: a full update is the safe choice, and
    // the bring-up goes on rather than wait for the watchdog.
    void countUnknown()
    {
        const long long previous = m_previous;
        const long long newCount = -1;
        QrvContactV2Populator::setCountedPersons(-1);
        logFullUpdateForced(previous, newCount);
        QrvMetaDbInfo::setMetaDbInfoWatermark(-1);
        finish(previous, newCount);
    }

    void finish(long long previous, long long newCount)
    {
        // The owner may destroy the getter (and release this) in the call.
        WexRefCountedPtr<QrvContactsQuerySizeGetterPimpl> keep(this);
        if (m_owner != nullptr)
            m_owner->getterDone(previous, newCount);
    }

    WexDbServiceClient m_db;
    QrvContactsQuerySizeGetter* m_owner;
    long long m_previous = -1;
    long long m_newCount = -1;  // once known, the next count is of the deleted persons
    long long m_deleted = -1;   // once known, the next (when asked) is of those deleted at or below
    // The highest revision at or below the watermark, of the live persons
    // (then of any): 0 for none, -1 when a reply did not tell.
    long long m_highest = -1;
};

QrvContactsQuerySizeGetter::QrvContactsQuerySizeGetter(WexService* service) : m_service(service) {}

QrvContactsQuerySizeGetter::~QrvContactsQuerySizeGetter()
{
    if (m_pimpl)
        m_pimpl->detach();
    // A report still on its way reaches no one.
    for (QrvContactsQuerySizeGetter** link = &s_unknownCounts; *link != nullptr; link = &(*link)->m_nextUnknown)
        if (*link == this) {
            *link = m_nextUnknown;
            break;
        }
}

void QrvContactsQuerySizeGetter::start()
{
    m_pimpl = wexMakeRefCounted<QrvContactsQuerySizeGetterPimpl>(m_service, this);
    if (!m_pimpl) {
        // No memory to count with: the counts are unknown, as when the
        // database fails them, and the bring-up goes on with a full update
        // rather than wait for the watchdog. Heard from the loop, as ever.
        WEX_CHECKED(uiLog(), WexErrNoMemory);
        m_unknownTicket = ++s_lastTicket;
        m_nextUnknown = s_unknownCounts;
        s_unknownCounts = this;
        QrvExecuteInUiThread(countsUnknownOnUi, reinterpret_cast<void*>(m_unknownTicket), QRV_THREAD_ALWAYS_POST);
        return;
    }
    // The read holds its own reference until its callback ran.
    m_pimpl->ref();
    QrvMetaDbInfo::readMetaDbInfoFile(metaDbFileInfoReadCallback, m_pimpl.get());
}

void QrvContactsQuerySizeGetter::countsUnknownOnUi(void* ticket)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(ticket);
    for (QrvContactsQuerySizeGetter** link = &s_unknownCounts; *link != nullptr; link = &(*link)->m_nextUnknown) {
        QrvContactsQuerySizeGetter* getter = *link;
        if (getter->m_unknownTicket != wanted)
            continue;
        *link = getter->m_nextUnknown;
        getter->m_nextUnknown = nullptr;
        logFullUpdateForced(-1, -1);
        QrvMetaDbInfo::setMetaDbInfoWatermark(-1);
        // The owner may destroy the getter in the call.
        getter->getterDone(-1, -1);
        return;
    }
}

void QrvContactsQuerySizeGetter::metaDbFileInfoReadCallback(void* pimpl)
{
    auto* self = static_cast<QrvContactsQuerySizeGetterPimpl*>(pimpl);
    self->start();
    self->unref();
}

long long QrvContactsQuerySizeGetter::deletedRevision(WexObject& reply, long long watermark)
{
    int64_t rev = -1;
    if (!firstRevision(reply, rev) || rev <= watermark) {
        uiLog().log(WexLogWarning, "%s: no revision of a deleted person", __func__);
        return -1;
    }
    return rev;
}

long long QrvContactsQuerySizeGetter::highestRevision(WexObject& reply, long long watermark)
{
    int64_t rev = -1;
    if (!firstRevision(reply, rev) || rev < 0 || rev > watermark) {
        uiLog().log(WexLogWarning, "%s: no revision of a counted person", __func__);
        return -1;
    }
    return rev;
}

bool QrvContactsQuerySizeGetter::fullUpdateNeeded(bool background, long long previous, long long newCount)
{
    if (background)
        return newCount > 5;
    return newCount > previous || newCount > 50;
}
