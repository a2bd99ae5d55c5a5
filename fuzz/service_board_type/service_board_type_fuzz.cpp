// The properties service's answer to the board type query, any shape, as
// the bring-up reads and stores it: read or refused without harm; a refused
// reply leaves the board type as it was, and what is read is the reply's
// string under the key and is stored as it stands up to a zero byte.
#include "fuzz/reply_input.h"
#include "src/BoardTypeSettingGetter.h"
#include "src/QrvSettings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WexObject reply;
    if (!parseReply(data, size, reply))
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
