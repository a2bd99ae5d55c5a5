// The full or incremental grammar update decision: two counts of persons,
// those the stored voice data covers (revision at or below the watermark)
// and those new or changed since, then a count of the persons deleted since,
// which forces a full update where the first two allow an incremental one,
// and whose latest revision the record of a full update covers. A watermark
// above every revision of the book (a database reset or restored) forces a
// full update too. A full update is ordered by setting the watermark to -1.
// "UI" only.
#pragma once

#include "platform/bus/wex_service.h"
#include "platform/core/wex_object.h"
#include "platform/core/wex_ref_counted.h"

#include <cstdint>

class QrvContactsQuerySizeGetterPimpl;

class QrvContactsQuerySizeGetter {
public:
    // Reads the stored watermark, then counts.
    explicit QrvContactsQuerySizeGetter(WexService* service);
    virtual ~QrvContactsQuerySizeGetter();
    QrvContactsQuerySizeGetter(const QrvContactsQuerySizeGetter&) = delete;
    QrvContactsQuerySizeGetter& operator=(const QrvContactsQuerySizeGetter&) = delete;

    // The decision is made and the bring-up goes on (not called when a
    // background run has nothing to update: the service shuts down). A count
    // that fails or is no count orders a full update; it is given as -1.
    virtual void getterDone(long long previous, long long newCount) = 0;

    // Whether the counts call for a full update.
    static bool fullUpdateNeeded(bool background, long long previous, long long newCount);

    // The "_rev" of the person the deleted persons' count reply brings, when
    // it is above the watermark counted from; else -1.
    static long long deletedRevision(WexObject& reply, long long watermark);
    // The "_rev" of the person a count at or below the watermark brings
    // (the highest one counted), when it is no more than the watermark;
    // else -1.
    static long long highestRevision(WexObject& reply, long long watermark);

    static void metaDbFileInfoReadCallback(void* pimpl);

protected:
    // Separate from the constructor: completions only reach a whole object.
    void start();

private:
    static void countsUnknownOnUi(void* ticket);

    WexService* m_service;
    WexRefCountedPtr<QrvContactsQuerySizeGetterPimpl> m_pimpl;
    // A count that could not start, until its report is heard: its ticket
    // (0 when none) and the next such getter.
    std::uintptr_t m_unknownTicket = 0;
    QrvContactsQuerySizeGetter* m_nextUnknown = nullptr;
};
