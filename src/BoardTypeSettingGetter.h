// The board type from the platform's system properties ("com.orvel.preferences"
// "systemProperties/Get"), stored in QrvSettings; then the completion. A
// board type that cannot be read (logged) leaves the stored one and still
// completes. "UI" only.
#pragma once

#include "platform/bus/wex_service.h"
#include "platform/core/wex_ref_counted.h"

#include <string>

class BoardTypeSettingGetterPimpl;

class BoardTypeSettingGetter {
public:
    // Sends the request at once.
    explicit BoardTypeSettingGetter(WexService* service);
    virtual ~BoardTypeSettingGetter();
    BoardTypeSettingGetter(const BoardTypeSettingGetter&) = delete;
    BoardTypeSettingGetter& operator=(const BoardTypeSettingGetter&) = delete;

    // The board type is stored.
    virtual void boardTypeSettingRead() = 0;

    // The board type of the properties service's reply, into `boardType`;
    // a reply without it as a string gives an error and leaves it as it is.
    static WexErr readReply(const WexObject& reply, std::string& boardType);

protected:
    // Separate from the constructor: the reply may only reach a complete object.
    void start();

private:
    WexService* m_service;
    WexRefCountedPtr<BoardTypeSettingGetterPimpl> m_pimpl;
};
