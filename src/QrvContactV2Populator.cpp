#include "src/QrvContactV2Populator.h"

#include "platform/core/wex_signal.h"
#include "platform/db/wex_db_query.h"
#include "platform/db/wex_db_service_client.h"
#include "oem/dvk_oem_phonebook.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvContactsCommon.h"
#include "src/QrvLog.h"
#include "src/QrvOemAllocated.h"
#include "src/QrvStringConv.h"
#include "src/QrvWatchdog.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>

namespace {

WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLogContacts;
}

std::atomic<long long> s_countedPersons{-1};

// The most a query reads before it asks no further page (-1: no bound). A
// walk in revision order reads each person once, and once more for each
// edit made while it runs; persons added meanwhile come too. Twice the book
// and 100 more leaves room for all of that in one walk.
long long readBound()
{
    const long long counted = s_countedPersons.load();
    if (counted < 0)
        return -1;
    return counted > (LLONG_MAX - 100) / 2 ? LLONG_MAX : 2 * counted + 100;
}

} // namespace

class QrvContactV2PopulatorPimpl : public WexSignalHandler, public QrvOemAllocated {
public:
    explicit QrvContactV2PopulatorPimpl(QrvContactV2Populator& owner)
        : m_db(QrVoiceCmdServiceApp::getSornaService(), WexDbServiceDefs::ServiceName), m_owner(&owner)
    {
    }

    void getPage(bool modifiedOnly, long long since, const char* name)
    {
        WexDbQuery query;
        QrvContactsCommon::fillDefaultQueryFields(query);
        if (name != nullptr && QrvContactV2Populator::nameClauses(name, query) != WexErrNone) {
            empty();
            return;
        }
        if (m_firstPage) {
            m_firstPage = false;
        } else if (!m_hasNext) {
            empty();
            return;
        } else {
            // A key asked with before is a page already read: the database
            // is answering in a loop, and each reply re-arms the watchdog,
            // so only failing the page ends the query.
            WexDbQuery::Page page;
            if (page.fromObject(m_nextKey) != WexErrNone || !m_followed.insert(page.key().str()).second) {
                uiLog().log(WexLogError, "%s: Error getting next page.", __func__);
                empty();
                return;
            }
            const long long bound = readBound();
            if (bound >= 0 && m_read > bound) {
                uiLog().log(WexLogError, "%s: %lld persons read, more than the book of %lld could give.  No next page.",
                            __func__, m_read, s_countedPersons.load());
                empty();
                return;
            }
            query.page(page);
        }
        if (modifiedOnly && query.where("_rev", WexDbQuery::OpGreaterThan, WexObject(static_cast<int64_t>(since))) !=
                                WexErrNone) {
            empty();
            return;
        }
        // A walk goes in revision order: a person edited after her page was
        // read comes again at its end, so every revision up to the highest
        // one read (the watermark the walk leaves) has been read. In another
        // order a later page's newer revision would lift the watermark over
        // her edit, and no incremental update would ever bring it.
        if (name == nullptr)
            query.order("_rev");
        m_slot.cancel();
        if (m_db.service() == nullptr || m_db.find(m_slot, query, false, false) != WexErrNone) {
            uiLog().log(WexLogError, "%s: db query failure", __func__);
            empty();
        }
    }

    WexErr result(WexObject& response, WexErr err)
    {
        if (err != WexErrNone) {
            const std::string text = std::string("persons db request failed: ") + wexErrText(err);
            uiLog().log(WexLogError, "%s: %s", __func__, text.c_str());
            empty();
            return WexErrNone;
        }
        QrvWatchdog::iAmAlive();
        WexObject results;
        const long long persons = response.get("results", results) == WexErrNone && results.isArray()
                                      ? static_cast<long long>(results.size())
                                      : 0;
        m_read += std::max(persons, 1LL);
        // A null key names no further page, as an absent one does.
        WexObject next;
        m_hasNext = response.get("next", next) == WexErrNone && !next.isNull();
        if (m_hasNext)
            m_nextKey = next;
        if (m_owner != nullptr)
            m_owner->reportResult(response);
        return WexErrNone;
    }

    void detach() { m_owner = nullptr; }

    QrvContactV2Populator::Paging paging() const { return {m_nextKey, m_hasNext, m_firstPage, m_followed, m_read}; }
    void setPaging(const QrvContactV2Populator::Paging& paging)
    {
        m_nextKey = paging.nextKey;
        m_hasNext = paging.hasNext;
        m_firstPage = paging.firstPage;
        m_followed = paging.followed;
        m_read = paging.read;
    }

    WexReplySlot m_slot{this, &QrvContactV2PopulatorPimpl::result};

protected:
    ~QrvContactV2PopulatorPimpl() override = default;

private:
    void empty()
    {
        WexObject nothing;
        if (m_owner != nullptr)
            m_owner->reportResult(nothing);
    }

    WexDbServiceClient m_db;
    QrvContactV2Populator* m_owner;
    WexObject m_nextKey;
    bool m_hasNext = false;
    bool m_firstPage = true;
    std::set<std::string> m_followed;
    long long m_read = 0;
};

QrvContactV2Populator::QrvContactV2Populator() : m_pimpl(wexMakeRefCounted<QrvContactV2PopulatorPimpl>(*this)) {}

QrvContactV2Populator::~QrvContactV2Populator()
{
    if (m_pimpl) {
        m_pimpl->detach();
        m_pimpl->m_slot.cancel();
    }
}

void QrvContactV2Populator::getPage(bool modifiedOnly, long long since, const char* name)
{
    if (m_pimpl) {
        m_pimpl->getPage(modifiedOnly, since, name);
        return;
    }
    // No memory for the reader: "VR" waits for this page, so it hears of
    // none rather than wait for ever.
    uiLog().log(WexLogError, "%s: no page reader (out of memory)", __func__);
    WexObject nothing;
    reportResult(nothing);
}

void QrvContactV2Populator::setCountedPersons(long long persons)
{
    s_countedPersons.store(persons);
}

QrvContactV2Populator::Paging QrvContactV2Populator::paging() const
{
    return m_pimpl ? m_pimpl->paging() : Paging{};
}

void QrvContactV2Populator::setPaging(const Paging& paging)
{
    if (m_pimpl)
        m_pimpl->setPaging(paging);
}

// A display name is kept to the phonebook field's 63 UTF-16 units, so a
// name searched at that length may be the start of a longer one; so may one
// a unit shorter when the cut fell inside a surrogate pair (an emoji) and
// took its first half too, and one more when the cut then ended on a blank,
// which the entry drops.
bool QrvContactV2Populator::mayBeCut(const char* name)
{
    const size_t units = utf16Units(name);
    return units + 3 >= DVK_OEM_PBOOK_TEXT_LENGTH && units < DVK_OEM_PBOOK_TEXT_LENGTH;
}

WexErr QrvContactV2Populator::nameClauses(const char* name, WexDbQuery& query)
{
    // The part a cut ends in is asked as a prefix, or the contact is never
    // found by the name the grammar holds.
    const bool cut = mayBeCut(name);
    const auto clause = [&](const char* property, std::string_view text, bool last) {
        return query.where(property, cut && last ? WexDbQuery::OpPrefix : WexDbQuery::OpEq, WexObject(text),
                           WexDbCollationPrimary);
    };
    if (name[0] == '\t' && name[1] == '\t') {
        // A company search whose found persons are filtered by the company;
        // or the display name of a company whose own name begins with a
        // tab. Both are asked for; the search tells them apart.
        WexObject companies = WexObject::array();
        companies.append(WexObject(std::string_view(name + 2)));
        companies.append(WexObject(std::string_view(name + 1)));
        return query.where(QrvContactsCommon::organizationName, cut ? WexDbQuery::OpPrefix : WexDbQuery::OpEq,
                           companies, WexDbCollationPrimary);
    }
    if (name[0] == '\t')
        return clause(QrvContactsCommon::organizationName, name + 1, true);
    std::string given = name;
    std::string family;
    bool givenWhole = true;
    if (const char* separator = std::strstr(name, QrvContactsCommon::nameSeparator.c_str())) {
        given.assign(name, separator);
        family = separator + QrvContactsCommon::nameSeparator.length();
    } else if (cut && !given.empty() && given.back() == ' ') {
        // Cut inside the separator, or after a blank inside a long given
        // name: the given name starts so.
        while (!given.empty() && given.back() == ' ')
            given.pop_back();
        givenWhole = false;
    } else {
        givenWhole = false;
    }
    // A name of one part ("张伟") is a given name alone; an empty part asks
    // nothing, so " \tF" finds F whatever the given name.
    if (!family.empty()) {
        if (WexErr err = clause("names.familyName", family, true))
            return err;
    }
    if (given.empty())
        return WexErrNone;
    return clause("names.givenName", given, !givenWhole);
}
