// The properties service's answer to the board type query, any shape, as
// the bring-up reads and stores it: read or refused without harm; a refused
// reply leaves the board type as it was, and what is read is the reply's
// string under the key and is stored as it stands up to a zero byte.
#include "platform/core/wex_logger.h"
#include "src/BoardTypeSettingGetter.h"
#include "src/QrvSettings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        WexLogger::configure("*=9");
        return true;
    }();
    (void)once;
    WexObject reply;
    if (WexObject::parse(std::string_view(reinterpret_cast<const char*>(data), size), reply) != WexErrNone)
        return 0;
    std::string boardType = "before";
    if (BoardTypeSettingGetter::readReply(reply, boardType) != WexErrNone) {
        if (boardType != "before")
            std::abort();
        return 0;
    }
    // Read apart from the getter: the string under the key, nothing else.
    std::string expected;
    if (reply.get("com.orvel.properties.boardType", expected) != WexErrNone || boardType != expected)
        std::abort();
    QrvSettings::setBoardType(boardType.c_str());
    if (QrvSettings::getBoardType().str() != std::string(boardType.c_str()))
        std::abort();
    return 0;
}
