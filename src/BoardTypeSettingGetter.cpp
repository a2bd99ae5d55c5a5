/*
 * Reads one system property for the bring-up and reports completion whether or not the read
 * worked. The bring-up step creates a getter, whose start makes a reference-counted pimpl that
 * sends the request and receives the reply. The pimpl stores the value in QrvSettings and then
 * calls the getter's virtual completion, which passes it on to QrvBringUp. Getter and pimpl point
 * at each other, and the getter's destructor cuts the link back, so the pimpl may outlive it.
 */
#include "src/BoardTypeSettingGetter.h"

#include "platform/bus/wex_service_request.h"
#include "platform/core/wex_errlog.h"
#include "platform/core/wex_signal.h"
#include "src/QrvBringUp.h"
#include "src/QrvBringupSteps.h"
#include "src/QrvLastOutgoingCallGetter.h"
#include "src/QrvLog.h"
#include "src/QrvSettings.h"
#include "src/QrvWorkQueues.h"

#include <memory>

namespace {

WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLog;
}

// Serves twice: as the "key" parameter of the request and as the name of the field that holds the
// value in the reply.
constexpr const char* kBoardTypeKey = "com.orvel.properties.boardType";

// start is called from this constructor and not from the base's, where the completion would still
// be pure virtual.
class BringupBoardType : public BoardTypeSettingGetter {
public:
    explicit BringupBoardType(WexService* service) : BoardTypeSettingGetter(service) { start(); }
    void boardTypeSettingRead() override { QrvBringUp::boardTypeSettingRead(); }
};

class BringupLastCall : public QrvLastOutgoingCallGetter {
public:
    explicit BringupLastCall(WexService* service) : QrvLastOutgoingCallGetter(service) { start(); }
    void outgoingCallGetterdone() override { QrvBringUp::outgoingCallGetterdone(); }
};

// The bring-up's two getters; each kept until the next bring-up replaces it.
class PhoneInfo : public QrvPhoneInfoStep {
public:
    // The new getter is built, and its request sent, before the assignment destroys the old one
    // and detaches its pimpl.
    void readBoardType(WexService* service) override { m_board = std::make_unique<BringupBoardType>(service); }
    void readLastOutgoingCall(WexService* service) override
    {
        m_lastCall = std::make_unique<BringupLastCall>(service);
    }

private:
    std::unique_ptr<BoardTypeSettingGetter> m_board;
    std::unique_ptr<QrvLastOutgoingCallGetter> m_lastCall;
};

} // namespace

template <>
QrvPhoneInfoStep& QrvSeam<QrvPhoneInfoStep>::defaultImpl()
{
    static PhoneInfo impl;
    return impl;
}

// Reference-counted apart from the getter, so that a posted call or a late reply never depends on
// the getter's lifetime.
class BoardTypeSettingGetterPimpl : public WexSignalHandler {
public:
    BoardTypeSettingGetterPimpl(WexService* service, BoardTypeSettingGetter* getter)
        : m_service(service), m_getter(getter)
    {
    }

    void start()
    {
        if (WexErr err = send()) {
            WEX_CHECKED(uiLog(), err);
            // Heard from the loop, not from within the owner's construction;
            // the post holds its own reference.
            ref();
            QrvExecuteInUiThread(refusedOnUi, this, QRV_THREAD_ALWAYS_POST);
        }
    }

    // Each way through ends in finish exactly once, directly or through unknown, so the bring-up
    // gets one completion per reply.
    WexErr Result(WexObject& reply, WexErr err)
    {
        if (err != WexErrNone) {
            uiLog().log(WexLogError, "%s: err=%d", __func__, static_cast<int>(err));
            unknown();
            return WexErrNone;
        }
        std::string boardType;
        if (WexErr e = BoardTypeSettingGetter::readReply(reply, boardType)) {
            WEX_CHECKED(uiLog(), e);
            unknown();
            return e;
        }
        // Stored before finish, so that the completion already finds the new value.
        QrvSettings::setBoardType(boardType.c_str());
        finish();
        return WexErrNone;
    }

    static void refusedOnUi(void* pimpl)
    {
        auto* self = static_cast<BoardTypeSettingGetterPimpl*>(pimpl);
        self->unknown();
        // Gives back the reference taken in start. It must come last, since it may destroy the
        // object. If the getter went away in the meantime, unknown has only logged.
        self->unref();
    }

    // The public getter went away: a late reply reaches nobody.
    void detach() { m_getter = nullptr; }

    WexReplySlot m_slot{this, &BoardTypeSettingGetterPimpl::Result};

protected:
    ~BoardTypeSettingGetterPimpl() override = default;

private:
    WexErr send()
    {
        WexObject params = WexObject::object();
        params.put("key", kBoardTypeKey);
        WexRefCountedPtr<WexServiceRequest> request;
        if (WexErr err = WexServiceRequest::create(m_service, request))
            return err;
        return request->send(m_slot, "com.orvel.preferences", "systemProperties/Get", params, 1);
    }

    // Nothing in a session depends on the board type: one that cannot be
    // read keeps the value it had, and the bring-up goes on instead of
    // waiting for the watchdog.
    void unknown()
    {
        uiLog().log(WexLogWarning, "%s: the board type cannot be read; going on without it", __func__);
        finish();
    }

    void finish()
    {
        // Null after detach, and then the completion is dropped.
        if (m_getter != nullptr)
            m_getter->boardTypeSettingRead();
    }

    WexService* m_service;
    BoardTypeSettingGetter* m_getter;
};

BoardTypeSettingGetter::BoardTypeSettingGetter(WexService* service) : m_service(service) {}

BoardTypeSettingGetter::~BoardTypeSettingGetter()
{
    // Releasing m_pimpl alone would not be enough: the post from start may still hold a reference
    // and would call into a destroyed getter.
    if (m_pimpl)
        m_pimpl->detach();
}

void BoardTypeSettingGetter::start()
{
    m_pimpl = wexMakeRefCounted<BoardTypeSettingGetterPimpl>(m_service, this);
    if (m_pimpl)
        m_pimpl->start();
}

WexErr BoardTypeSettingGetter::readReply(const WexObject& reply, std::string& boardType)
{
    // Read into a local first, so that a failed get can't disturb the caller's string.
    std::string read;
    if (WexErr e = reply.get(kBoardTypeKey, read))
        return e;
    boardType = std::move(read);
    return WexErrNone;
}
