// A reply from a platform service as the service's reply targets take it:
// the loggers silenced once per process (the inputs are logged as they are
// read), then the bytes parsed as JSON.
#pragma once

#include "platform/core/wex_logger.h"
#include "platform/core/wex_object.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// False when the bytes are no JSON: nothing to read.
inline bool parseReply(const uint8_t* data, size_t size, WexObject& reply)
{
    static const bool once = [] {
        WexLogger::configure("*=9");
        return true;
    }();
    (void)once;
    return WexObject::parse(std::string_view(reinterpret_cast<const char*>(data), size), reply) == WexErrNone;
}
