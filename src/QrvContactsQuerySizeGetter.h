// The full or incremental grammar update decision: two counts of persons,
// those the stored voice data covers (revision at or below the watermark)
// and those new or changed since, then, when these allow an incremental
// update, a count of the persons deleted since, which forces a full one. A
// full update is ordered by setting the watermark to -1. "UI" only.
#pragma once

#include "platform/bus/wex_service.h"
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
