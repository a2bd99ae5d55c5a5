// The phone application's call log on the desktop: a call it is launched to
// place becomes an outgoing call in "com.orvel.phonecall:1", as on the
// phone, so a later session's "redial" finds it. The other party's name and
// number type come from the contact holding the number, when one does.
#pragma once

#include "sim/sim_db_store.h"

#include <cstdint>
#include <string>

namespace SimCallLog {

constexpr const char* Kind = "com.orvel.phonecall:1";

// The call-history object of an outgoing call to `number` at `timestampMs`
// (milliseconds since 1970), named after the person of `store` with that
// number, if any: the first with the same digits, else the first with the
// same but for a prefix ("+1 206 555 0101" is "206-555-0101").
nlohmann::json outgoingCall(const SimDbStore& store, const std::string& number, int64_t timestampMs);

} // namespace SimCallLog
