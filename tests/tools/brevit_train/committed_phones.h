// The committed phone set, for the trainer's tests: loaded from the
// description's files, and phone ids by name.
#pragma once

#include "tools/brevit_train/description.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

inline PhoneSet committedPhones()
{
    Description d;
    std::string error;
    EXPECT_TRUE(loadDescription(BREVIT_TRAIN_DATA, std::string(BREVIT_TRAIN_DATA) + "/settings-ci.txt", d, error))
        << error;
    return d.phones;
}

// Phone names joined by spaces.
inline std::string phoneNames(const PhoneSet& set, const std::vector<uint16_t>& phones)
{
    std::string out;
    for (uint16_t p : phones)
        out += (out.empty() ? "" : " ") + set.names[p];
    return out;
}

inline std::vector<uint16_t> phoneIds(const PhoneSet& set, std::initializer_list<const char*> names)
{
    std::vector<uint16_t> out;
    for (const char* n : names)
        out.push_back(static_cast<uint16_t>(set.id(n)));
    return out;
}
