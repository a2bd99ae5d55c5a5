// Names, numbers and titles cross between the service's UTF-8 and the
// suite's UCS-2 through these conversions. Any bytes as UTF-8 and any units
// as UCS-2: what converts comes back exactly, its UTF-16 length is the
// field length the service counts, and the suite's own decoder reads it the
// same.
#include "core/utils/dvk_ucs2.h"
#include "src/QrvStringConv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

size_t unitsOf(const dvk_ucs2_Char* text) { return static_cast<size_t>(dvk_ucs2_strlen(text)); }

void fromUtf8(const std::string& bytes)
{
    Ch2W wide{WexString(bytes)};
    if (wide.c_str() == nullptr || bytes.find('\0') != std::string::npos)
        return;
    const size_t units = unitsOf(wide.c_str());
    if (utf16Units(bytes) != units)
        std::abort();
    W2Ch back(wide.c_str());
    if (back.c_str() == nullptr || bytes != back.c_str())
        std::abort();
    dvk_ucs2_Char* suite = dvk_ucs2_cvtFromUtf8(bytes.c_str());
    if (suite == nullptr || unitsOf(suite) != units ||
        std::memcmp(suite, wide.c_str(), units * sizeof(dvk_ucs2_Char)) != 0)
        std::abort();
    dvk_ucs2_destroy(&suite);
}

void fromUcs2(const uint8_t* data, size_t size)
{
    std::vector<dvk_ucs2_Char> units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const dvk_ucs2_Char unit = static_cast<dvk_ucs2_Char>(data[i] | data[i + 1] << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    units.push_back(0);
    W2Ch narrow(units.data());
    if (narrow.c_str() == nullptr)
        return;
    Ch2W wide{WexString(narrow.c_str())};
    if (wide.c_str() == nullptr || unitsOf(wide.c_str()) != units.size() - 1 ||
        std::memcmp(wide.c_str(), units.data(), units.size() * sizeof(dvk_ucs2_Char)) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    fromUcs2(data, size);
    return 0;
}
