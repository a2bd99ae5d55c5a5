// The database's pages of persons for a contact walk, any shape. A page is
// taken only as a list of persons, each read or refused without harm, its
// next key read as the next query's page. (The call history's last outgoing
// call has its own target.)
#include "fuzz/reply_input.h"
#include "platform/db/wex_db_query.h"
#include "src/QrvContactV2Sem.h"
#include "src/QrvContactsCommon.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void readPage(const WexObject& reply)
{
    WexObject page;
    bool more = false;
    WexObject nextKey;
    if (!QrvContactV2Sem::readPage(reply, page, more, nextKey))
        return;
    if (!page.isArray())
        std::abort();
    for (size_t i = 0; i < page.size(); ++i) {
        WexObject person;
        // Every element of a list can be read.
        if (page.at(i, person) != WexErrNone)
            std::abort();
        int64_t rev = 0;
        (void)person.get("_rev", rev);
        QrvContactsCommon::contactIsValid(person);
    }
    if (!more)
        return;
    WexDbQuery::Page key;
    if (key.fromObject(nextKey) != WexErrNone)
        return;
    WexDbQuery query;
    QrvContactsCommon::fillDefaultQueryFields(query);
    query.page(key);
    WexObject sent;
    (void)query.toObject(sent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WexObject reply;
    if (!parseReply(data, size, reply))
        return 0;
    readPage(reply);
    return 0;
}
