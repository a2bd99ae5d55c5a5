/*
 * Fetches the newest outgoing phone call from the database and stores it in QrvSettings as the
 * redial target. The getter starts a reference-counted helper that sends the query, receives the
 * reply and then tells the getter. A refused query, a failed reply and an unreadable one all end
 * the same way, with an empty call stored and the getter still told. The helper can outlive the
 * getter, which detaches itself on destruction.
 */
#include "src/QrvLastOutgoingCallGetter.h"

#include "platform/core/wex_errlog.h"
#include "platform/core/wex_signal.h"
#include "platform/db/wex_db_query.h"
#include "platform/db/wex_db_service_client.h"
#include "src/QrvLog.h"
#include "src/QrvSettings.h"
#include "src/QrvWatchdog.h"
#include "src/QrvWorkQueues.h"

#include <cctype>

namespace {

WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLog;
}

} // namespace

class QrvLastOutgoingCallGetterPimpl : public WexSignalHandler {
public:
    QrvLastOutgoingCallGetterPimpl(WexService* service, QrvLastOutgoingCallGetter* getter)
        : m_db(service, WexDbServiceDefs::ServiceName), m_getter(getter)
    {
    }

    void start()
    {
        if (WexErr err = send()) {
            WEX_CHECKED(uiLog(), err);
            // Heard from the loop, not from within the owner's construction;
            // the post holds its own reference.
            ref();
            // Balanced by the unref in refusedOnUi. Without this reference the getter could be
            // destroyed before the post runs, leaving it a dangling pointer.
            QrvExecuteInUiThread(refusedOnUi, this, QRV_THREAD_ALWAYS_POST);
        }
    }

    WexErr Result(WexObject& reply, WexErr err)
    {
        if (err != WexErrNone) {
            uiLog().log(WexLogError, "%s: err=%d", __func__, static_cast<int>(err));
            unknown();
            return WexErrNone;
        }
        QrvLog::printObject(uiLog(), WexLogDebug, __func__, reply);
        // Stays empty when readReply finds no call, since that counts as success; an empty history
        // therefore stores an empty call through the normal path.
        QrvSettings::OutgoingCall call;
        if (WexErr e = QrvLastOutgoingCallGetter::readReply(reply, call)) {
            WEX_CHECKED(uiLog(), e);
            unknown();
            return e;
        }
        return done(call);
    }

    static void refusedOnUi(void* pimpl)
    {
        auto* self = static_cast<QrvLastOutgoingCallGetterPimpl*>(pimpl);
        // Must come before the unref, which may delete the helper.
        self->unknown();
        self->unref();
    }

    // After this a late reply still updates the settings but no longer calls the destroyed getter.
    void detach() { m_getter = nullptr; }

    WexReplySlot m_slot{this, &QrvLastOutgoingCallGetterPimpl::Result};

protected:
    ~QrvLastOutgoingCallGetterPimpl() override = default;

private:
    WexErr send()
    {
        WexDbQuery query;
        query.from("com.orvel.phonecall:1");
        query.select("to.name");
        query.select("to.addr");
        query.select("to.personAddressType");
        if (WexErr err = query.where("to.service", WexDbQuery::OpEq, WexObject("phone")))
            return err;
        if (WexErr err = query.where("from.service", WexDbQuery::OpEq, WexObject("phone")))
            return err;
        if (WexErr err = query.where("type", WexDbQuery::OpEq, WexObject("outgoing")))
            return err;
        // Descending time order with a limit of one makes the single result the latest call;
        // without the order, the limit would pick an arbitrary one.
        query.order("timestamp");
        query.desc(true);
        if (WexErr err = query.limit(1))
            return err;
        if (WexErr err = m_db.find(m_slot, query, false, false))
            return err;
        // Reached only once the query was accepted; a refused one returns earlier and is handled
        // by start.
        QrvWatchdog::iAmAlive();
        return WexErrNone;
    }

    // A last call that cannot be had is no reason to refuse the session:
    // redial finds no number, as with an empty history, and the bring-up
    // goes on instead of waiting for the watchdog.
    void unknown()
    {
        uiLog().log(WexLogWarning, "%s: the last outgoing call cannot be read; redial has no number", __func__);
        done(QrvSettings::OutgoingCall{});
    }

    WexErr done(const QrvSettings::OutgoingCall& call)
    {
        // Stored before the getter is told, so that whatever continues from the notification
        // already sees the new number.
        QrvSettings::setLastOutgoingCall(call);
        if (m_getter != nullptr)
            m_getter->outgoingCallGetterdone();
        return WexErrNone;
    }

    WexDbServiceClient m_db;
    // Not owned; null once the getter has been destroyed.
    QrvLastOutgoingCallGetter* m_getter;
};

QrvLastOutgoingCallGetter::QrvLastOutgoingCallGetter(WexService* service) : m_service(service) {}

QrvLastOutgoingCallGetter::~QrvLastOutgoingCallGetter()
{
    if (m_pimpl)
        m_pimpl->detach();
}

void QrvLastOutgoingCallGetter::start()
{
    // Kept in a member before the query is sent, so the destructor can detach the helper whenever
    // the getter goes away.
    m_pimpl = wexMakeRefCounted<QrvLastOutgoingCallGetterPimpl>(m_service, this);
    if (m_pimpl)
        m_pimpl->start();
}

// Takes the first recipient of the first result. No results or no recipients is a success that
// leaves the call as the caller passed it. Name and address type are optional, but a recipient
// without an address is an error. The call is assigned only after each read has succeeded, so an
// error never leaves it half filled.
WexErr QrvLastOutgoingCallGetter::readReply(const WexObject& reply, QrvSettings::OutgoingCall& call)
{
    WexObject results;
    if (WexErr e = reply.get("results", results))
        return e;
    if (results.size() == 0) {
        uiLog().log(WexLogWarning, "redial number not found (1)");
        return WexErrNone;
    }
    WexObject first;
    WexObject to;
    if (WexErr e = results.at(0, first))
        return e;
    if (WexErr e = first.get("to", to))
        return e;
    if (to.size() == 0) {
        uiLog().log(WexLogWarning, "redial number not found (2)");
        return WexErrNone;
    }
    WexObject party;
    std::string name;
    std::string addr;
    std::string type;
    if (WexErr e = to.at(0, party))
        return e;
    if (WexErr e = party.getOptional("name", name))
        return e;
    if (WexErr e = party.get("addr", addr))
        return e;
    if (WexErr e = party.getOptional("personAddressType", type))
        return e;
    call = QrvSettings::OutgoingCall{name, addr, QrvLastOutgoingCallGetter::addressType(type)};
    return WexErrNone;
}

// Strips a leading "type_", matched without regard to case, and upper-cases the rest:
// "type_mobile" gives "MOBILE" and a bare "type_" gives an empty string. Text without the prefix
// comes back unchanged, case included, so "mobile" stays "mobile".
std::string QrvLastOutgoingCallGetter::addressType(const std::string& stored)
{
    static const char prefix[] = "type_";
    if (stored.size() < 5)
        return stored;
    for (size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(stored[i])) != prefix[i])
            return stored;
    std::string rest = stored.substr(5);
    for (char& c : rest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return rest;
}
