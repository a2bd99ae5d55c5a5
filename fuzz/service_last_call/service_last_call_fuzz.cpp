// The call history's answer to the redial query, any shape, as the service
// reads it and the phonebook provider hands it to the suite: read or
// refused without harm, and what is read reaches the suite as the name,
// number and kind of number of the reply's first call, each cut to a field.
#include "fuzz/reply_input.h"
#include "oem/dvk_oem_phonebook.h"
#include "src/QrvLastOutgoingCallGetter.h"
#include "src/QrvSettings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The text at results[0].to[0].KEY, read apart from the getter.
std::string firstCall(const WexObject& reply, const char* key)
{
    WexObject results, first, to, party;
    std::string text;
    if (reply.get("results", results) == WexErrNone && results.at(0, first) == WexErrNone &&
        first.get("to", to) == WexErrNone && to.at(0, party) == WexErrNone)
        party.getOptional(key, text);
    return text;
}

size_t length(const dvk_ucs2_Char* text)
{
    size_t n = 0;
    while (n < DVK_OEM_PBOOK_TEXT_LENGTH && text[n] != 0)
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WexObject reply;
    if (!parseReply(data, size, reply))
        return 0;
    QrvSettings::OutgoingCall call{"before", "1", "MOBILE"};
    if (QrvLastOutgoingCallGetter::readReply(reply, call) != WexErrNone)
        return 0;
    // A call read is the first call's number, whatever else the reply holds.
    if (call.addr.str() != "1" && call.addr.str() != firstCall(reply, "addr"))
        std::abort();
    QrvSettings::setLastOutgoingCall(call);
    dvk_ucs2_Char name[DVK_OEM_PBOOK_TEXT_LENGTH];
    dvk_ucs2_Char number[DVK_OEM_PBOOK_TEXT_LENGTH];
    dvk_ucs2_Char location[DVK_OEM_PBOOK_TEXT_LENGTH];
    dvk_oem_pbook_getLastDialedNumber(name, number, location);
    for (const dvk_ucs2_Char* text : {name, number, location})
        if (length(text) >= DVK_OEM_PBOOK_TEXT_LENGTH)
            std::abort();
    return 0;
}
