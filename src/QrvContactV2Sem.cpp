#include "src/QrvContactV2Sem.h"

#include "oem/dvk_oem_copy_field.h"
#include "oem/dvk_oem_phonebook.h"
#include "platform/db/wex_db_query.h"
#include "src/QrvContactV2Populator.h"
#include "src/QrvContactsCommon.h"
#include "src/QrvLog.h"
#include "src/QrvMetaDbInfo.h"
#include "src/QrvSemaphore.h"
#include "src/QrvStringConv.h"
#include "src/QrvWorkQueues.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

WexLogger& log()
{
    return QrvLog::VRthread::qrvLogContacts;
}

std::atomic<bool> s_walkFailed{false};

// "VR" only: the whole answer (one page, nothing after it) of each name
// searched since the book was last walked. The dialog looks the heard name
// up several times over (the choice list, the command, its locations), and
// each asking is a round trip through "UI" and the database; a walk reads
// the book anew, so it forgets them.
std::map<std::string, std::shared_ptr<WexObject>> s_nameSearches;

// "VR" only. Slot 0 is never used; slots are never reused.
std::vector<std::unique_ptr<QrvContactV2Sem>> s_queryMap;

intptr_t slotOf(dvk_oem_pbook_ContactIterator iterator)
{
    return reinterpret_cast<intptr_t>(iterator);
}

dvk_oem_pbook_ContactIterator iteratorOf(intptr_t slot)
{
    return reinterpret_cast<dvk_oem_pbook_ContactIterator>(slot);
}

} // namespace

class QrvContactV2SemPimpl {
public:
    class QrvContactV2PopulatorWrapper : public QrvContactV2Populator {
    public:
        explicit QrvContactV2PopulatorWrapper(QrvContactV2SemPimpl& owner) : m_owner(owner) {}
        void reportResult(WexObject& response) override { m_owner.reportResult(response); }

    private:
        QrvContactV2SemPimpl& m_owner;
    };

    // A modified-only walk asks for the persons above the watermark of its
    // start: every examined person raises the watermark, and a page request
    // with the raised value would skip changed persons of later pages.
    explicit QrvContactV2SemPimpl(bool modifiedOnly)
        : m_modifiedOnly(modifiedOnly), m_since(QrvMetaDbInfo::getMetaDbInfoWatermark())
    {
    }

    bool incr()
    {
        if (!m_page) {
            log().log(WexLogError, "%s: no result yet, so can't do next", __func__);
            return false;
        }
        ++m_position;
        // A page may come back empty and still name a next one: the walk
        // goes on past it, as getCurrent's does.
        while (m_page && m_position >= static_cast<int32_t>(m_page->size()) && m_morePages)
            getNextPage(nullptr);
        return m_page && m_position < static_cast<int32_t>(m_page->size());
    }

    std::shared_ptr<WexObject> getCurrentPerson() { return walk(nullptr, __func__); }

    bool findByName(const char* name)
    {
        if (!m_page) {
            getNextPage(name);
            if (!m_page) {
                log().log(WexLogWarning, "%s: no more pages left in query", __func__);
                return false;
            }
        }
        // The company filter is applied by the caller (it may be cut).
        if (name[0] == '\t' && name[1] == '\t')
            log().log(WexLogInfo, "%s: including company name \"%s\" in search", __func__, name + 2);
        return walk(name, __func__) != nullptr;
    }

    void getNextPage(const char* name)
    {
        if (name != nullptr) {
            m_nameSearch = true;
            m_searchName = name;
        }
        const bool firstPage = !m_populator;
        if (!m_nameSearch) {
            s_nameSearches.clear();
        } else if (firstPage) {
            auto known = s_nameSearches.find(m_searchName);
            if (known != s_nameSearches.end()) {
                m_page = known->second;
                m_position = 0;
                m_morePages = false;
                return;
            }
        }
        QrvExecuteInUiThread(S_getNextPageUI, this, QRV_THREAD_ALWAYS_POST);
        m_semaphore.wait();
        if (m_nameSearch && firstPage && m_page && !m_morePages)
            s_nameSearches[m_searchName] = m_page;
    }

    // Where the query stands, to come back to it after looking further.
    struct Mark {
        std::shared_ptr<WexObject> page;
        int32_t position;
        bool morePages;
        WexObject nextKey;
        bool paged;
        QrvContactV2Populator::Paging paging;
    };

    Mark mark() const
    {
        Mark m{m_page, m_position, m_morePages, m_nextKey, m_populator != nullptr, {}};
        if (m_populator)
            m.paging = m_populator->paging();
        return m;
    }

    void restore(const Mark& m)
    {
        m_page = m.page;
        m_position = m.position;
        m_morePages = m.morePages;
        m_nextKey = m.nextKey;
        if (m.paged && m_populator)
            m_populator->setPaging(m.paging);
    }

    static void S_getNextPageUI(void* self) { static_cast<QrvContactV2SemPimpl*>(self)->getNextPageUI(); }

    void getNextPageUI()
    {
        if (!m_populator)
            m_populator = std::make_unique<QrvContactV2PopulatorWrapper>(*this);
        m_populator->getPage(m_modifiedOnly, m_since, m_nameSearch ? m_searchName.c_str() : nullptr);
    }

    // On "UI".
    void reportResult(WexObject& response)
    {
        m_page = std::make_shared<WexObject>(WexObject::object());
        m_position = 0;
        if (!QrvContactV2Sem::readPage(response, *m_page, m_morePages, m_nextKey)) {
            // Not the end of the list: the database gave no page. A walk
            // that stops here has not seen the whole book.
            if (!m_nameSearch) {
                log().log(WexLogError, "%s: a page of the persons could not be read", __func__);
                s_walkFailed.store(true);
            }
            m_page.reset();
            m_morePages = false;
        }
        m_semaphore.signal();
    }

    ~QrvContactV2SemPimpl()
    {
        // The populator lives on "UI"; the query ends on "VR" with no page
        // request outstanding, so nothing reaches it any more.
        if (m_populator) {
            auto* populator = m_populator.release();
            QrvExecuteInUiThread([](void* p) { delete static_cast<QrvContactV2PopulatorWrapper*>(p); }, populator,
                                 QRV_THREAD_ALWAYS_POST);
        }
    }

private:
    // From the position on: the first valid person. Without a name the
    // watermark is raised for every person examined.
    std::shared_ptr<WexObject> walk(const char* name, const char* caller)
    {
        if (!m_page && name == nullptr) {
            getNextPage(nullptr);
            if (!m_page) {
                log().log(WexLogWarning, "%s: no more pages left in query", caller);
                return nullptr;
            }
        }
        for (;;) {
            while (m_page && m_position < static_cast<int32_t>(m_page->size())) {
                auto person = std::make_shared<WexObject>();
                if (m_page->at(static_cast<size_t>(m_position), *person) != WexErrNone) {
                    log().log(WexLogError, "%s: cannot access person #%d\n", caller, m_position);
                    return nullptr;
                }
                if (name == nullptr) {
                    int64_t rev = 0;
                    if (person->get("_rev", rev) == WexErrNone)
                        QrvMetaDbInfo::updateMetaDbInfoWatermark(rev);
                    else
                        log().log(WexLogWarning, "%s: \"_rev\" field missing", caller);
                }
                if (QrvContactsCommon::contactIsValid(*person)) {
                    log().log(WexLogDebug, name == nullptr ? "%s: valid contact returned" : "%s: found valid contact",
                              caller);
                    return person;
                }
                log().log(WexLogDebug, "%s: contact not valid.  Ignoring", caller);
                ++m_position;
            }
            if (!m_morePages) {
                if (name != nullptr)
                    log().log(WexLogDebug, "%s: no more pages", caller);
                return nullptr;
            }
            m_page.reset();
            if (name != nullptr)
                log().log(WexLogDebug, "%s: getting next page", caller);
            getNextPage(name);
            if (!m_page) {
                if (name != nullptr)
                    log().log(WexLogDebug, "%s: no more pages", caller);
                return nullptr;
            }
        }
    }

    const bool m_modifiedOnly;
    const long long m_since;
    std::shared_ptr<WexObject> m_page;
    int32_t m_position = -1;
    WexObject m_nextKey;
    bool m_morePages = false;
    bool m_nameSearch = false;
    std::string m_searchName;
    QrvSemaphore m_semaphore;
    std::unique_ptr<QrvContactV2PopulatorWrapper> m_populator;
};

QrvContactV2Sem::QrvContactV2Sem(bool modifiedOnly) : m_pimpl(std::make_shared<QrvContactV2SemPimpl>(modifiedOnly)) {}

QrvContactV2Sem::~QrvContactV2Sem() = default;

namespace {

// The query of a live slot; logs an invalid iterator when asked to.
QrvContactV2Sem* lookup(dvk_oem_pbook_ContactIterator iterator, const char* caller, bool zeroIsInvalid)
{
    const intptr_t slot = slotOf(iterator);
    if (slot == 0 && !zeroIsInvalid)
        return nullptr;
    if (slot <= 0 || slot >= static_cast<intptr_t>(s_queryMap.size())) {
        log().log(WexLogError, "%s: Invalid contact iterator %d.  Ignoring request.", caller, static_cast<int>(slot));
        return nullptr;
    }
    return s_queryMap[static_cast<size_t>(slot)].get();
}

// How a person found answers a name: its own entry shows the very name (or,
// for the company search with the filter, its company is the very one); or
// the same but for case and marks; or neither (the search also finds
// longer names for a cut one, and any given name for a name of one part).
enum class Match { Exact, Collated, None };

Match matchOf(const std::string& shown, std::string_view wanted)
{
    if (shown == wanted)
        return Match::Exact;
    // As the database compared them when it found the person.
    return collationKey(shown, WexDbCollationPrimary) == collationKey(std::string(wanted), WexDbCollationPrimary)
               ? Match::Collated
               : Match::None;
}

// The person the iterator is on against `name`: its display name made and
// cut as for the grammar, compared unit for unit as the suite compares the
// names it finds (blanks a cut left at the end aside: the entry drops them).
Match nameMatch(dvk_oem_pbook_ContactIterator iterator, const char* name, bool cut)
{
    dvk_oem_pbook_Entry entry{};
    {
        CopyFieldQuiet quiet;   // a long candidate's cut is expected here
        dvk_oem_pbook_getContactNameEntry(iterator, &entry);
    }
    W2Ch shown(entry.name);
    if (shown.c_str() == nullptr)
        return Match::None;
    std::string_view wanted(name);
    while (cut && !wanted.empty() && wanted.back() == ' ')
        wanted.remove_suffix(1);
    return matchOf(shown.c_str(), wanted);
}

// The company search with the filter (two tabs): the person's company
// against the one asked for, cut as the name was (a long company is asked
// for by the start the field keeps).
Match companyMatch(dvk_oem_pbook_ContactIterator iterator, const char* name, bool cut)
{
    std::shared_ptr<WexObject> person = QrvContactV2Sem::getCurrent(iterator);
    WexObject organization;
    std::string company;
    if (!person || person->get("organization", organization) != WexErrNone ||
        organization.get("name", company) != WexErrNone)
        return person != nullptr ? Match::Exact : Match::None;   // no company to filter by
    if (!cut)
        return matchOf(company, name + 2);
    dvk_ucs2_Char field[DVK_OEM_PBOOK_TEXT_LENGTH];
    {
        CopyFieldQuiet quiet;
        copyField(field, ("\t\t" + company).c_str());
    }
    W2Ch shown(field);
    return shown.c_str() != nullptr ? matchOf(shown.c_str(), name) : Match::None;
}

Match match(dvk_oem_pbook_ContactIterator iterator, const char* name, bool cut)
{
    const Match byName = nameMatch(iterator, name, cut);
    if (byName == Match::Exact || name[0] != '\t' || name[1] != '\t')
        return byName;
    const Match byCompany = companyMatch(iterator, name, cut);
    return byCompany == Match::Exact || byName == Match::None ? byCompany : byName;
}

} // namespace

dvk_oem_pbook_ContactIterator QrvContactV2Sem::getFirst(bool modifiedOnly)
{
    if (s_queryMap.empty())
        s_queryMap.resize(1);
    const intptr_t slot = static_cast<intptr_t>(s_queryMap.size());
    log().log(WexLogNotice, "%s: return %d", __func__, static_cast<int>(slot));
    s_queryMap.push_back(std::make_unique<QrvContactV2Sem>(modifiedOnly));
    return iteratorOf(slot);
}

dvk_oem_pbook_ContactIterator QrvContactV2Sem::getNext(dvk_oem_pbook_ContactIterator iterator, bool)
{
    QrvContactV2Sem* query = lookup(iterator, __func__, true);
    if (query == nullptr)
        return nullptr;
    if (!query->m_pimpl) {
        log().log(WexLogError, "%s: no pimpl available", __func__);
        return nullptr;
    }
    if (query->m_pimpl->incr())
        return iterator;
    s_queryMap[static_cast<size_t>(slotOf(iterator))].reset();
    return nullptr;
}

std::shared_ptr<WexObject> QrvContactV2Sem::getCurrent(dvk_oem_pbook_ContactIterator iterator)
{
    log().log(WexLogDebug, "%s(%d)", __func__, static_cast<int>(slotOf(iterator)));
    QrvContactV2Sem* query = lookup(iterator, __func__, false);
    if (query == nullptr || !query->m_pimpl)
        return nullptr;
    return query->m_pimpl->getCurrentPerson();
}

dvk_oem_pbook_ContactIterator QrvContactV2Sem::findByName(dvk_oem_pbook_ContactIterator iterator, const char* name)
{
    log().log(WexLogDebug, "%s(%d)", __func__, static_cast<int>(slotOf(iterator)));
    QrvContactV2Sem* query = lookup(iterator, __func__, false);
    if (query == nullptr || !query->m_pimpl || name == nullptr || name[0] == 0)
        return nullptr;   // no name is nobody's
    // The search finds every person whose name is the same but for case and
    // marks, and a name that may be cut is asked as a prefix, which also
    // finds the longer names it starts. A person whose own entry shows this
    // very name answers it; only a name that cannot be cut falls back to
    // the first one the same but for case and marks when none does (a cut
    // name would take a neighbour's number).
    const bool cut = QrvContactV2Populator::mayBeCut(name);
    QrvContactV2SemPimpl& pimpl = *query->m_pimpl;
    std::optional<QrvContactV2SemPimpl::Mark> fallback;
    bool found = pimpl.findByName(name);
    while (found) {
        const Match m = match(iterator, name, cut);
        if (m == Match::Exact)
            break;
        if (m == Match::Collated && !cut && !fallback)
            fallback = pimpl.mark();
        found = pimpl.incr() && pimpl.findByName(name);
    }
    if (!found && fallback) {
        pimpl.restore(*fallback);
        found = true;
    }
    if (!found) {
        log().log(WexLogError, "%s: End of list.", __func__);
        return nullptr;
    }
    return iterator;
}

void QrvContactV2Sem::deleteSem(dvk_oem_pbook_ContactIterator) {}

bool QrvContactV2Sem::readPage(const WexObject& response, WexObject& persons, bool& more, WexObject& nextKey)
{
    WexObject results;
    // Only a list is a page: anything else, read as one, would pass for an
    // empty page or for persons that cannot be read, and the walk would go
    // on past persons it never saw.
    if (!response.isObject() || response.get("results", results) != WexErrNone || !results.isArray())
        return false;
    persons = results;
    // A null key names no further page, as an absent one does: followed, it
    // would fail the last page of every walk.
    WexObject next;
    more = response.get("next", next) == WexErrNone && !next.isNull();
    if (more)
        nextKey = next;
    return true;
}

bool QrvContactV2Sem::walkFailed()
{
    return s_walkFailed.load();
}
