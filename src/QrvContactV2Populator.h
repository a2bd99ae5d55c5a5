// One query's page fetcher on "UI": builds the page query (all persons or the
// modified ones, or a name search), sends it through the service's database
// client and reports each response, or an empty one at the end of the data.
#pragma once

#include "platform/core/wex_object.h"
#include "platform/core/wex_ref_counted.h"
#include "platform/core/wex_string.h"

#include <cstdint>
#include <set>
#include <string>

class QrvContactV2PopulatorPimpl;

class QrvContactV2Populator {
public:
    QrvContactV2Populator();
    virtual ~QrvContactV2Populator();
    QrvContactV2Populator(const QrvContactV2Populator&) = delete;
    QrvContactV2Populator& operator=(const QrvContactV2Populator&) = delete;

    // The next page; modified-only pages are those above `since`. `name` (or
    // null) makes it a name search.
    void getPage(bool modifiedOnly, long long since, const char* name);
    // A response, or an empty object at the end of the data.
    virtual void reportResult(WexObject& response) = 0;

    // Where the paging stands: the query can be taken back to a page it
    // held before. Read and set only while no page request is outstanding.
    struct Paging {
        WexObject nextKey;
        bool hasNext = false;
        bool firstPage = true;
        // The page keys this query has asked with: a database that names one
        // of them again would take the query round for ever.
        std::set<std::string> followed;
        // The persons read so far, and one for each page without any.
        long long read = 0;
    };
    Paging paging() const;
    void setPaging(const Paging& paging);

    // The persons in the book as the update decision counted them (-1: not
    // counted). No query reads more pages once it has read twice that many
    // and 100 more: a database that keeps naming new pages past them is
    // going round, and each reply would keep the service alive for ever.
    static void setCountedPersons(long long persons);

    // Whether the name may be a longer display name cut to the phonebook
    // field; such a name is searched as a prefix.
    static bool mayBeCut(const char* name);
    // The where clauses of a name search, for `query`.
    static WexErr nameClauses(const char* name, class WexDbQuery& query);

private:
    WexRefCountedPtr<QrvContactV2PopulatorPimpl> m_pimpl;
};
