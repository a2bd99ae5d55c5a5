// The location choices name their prompts by gate command; the English
// suite data must speak each of them. A prompt the table lacks fails the
// whole prompt list, and the session then ends as out of memory: "call
// David Wilson work" for a contact with only a mobile number did.
#include "vcmbase_gen/common/dvk_gen_vcm_common.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace {

std::set<int32_t> describedPrompts()
{
    std::set<int32_t> ids;
    std::ifstream in(std::string(VOICE_DATA_DIR) + "/prompts.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#' && line.find('|') != std::string::npos)
            ids.insert(std::stoi(line.substr(0, line.find('|'))));
    return ids;
}

TEST(LocationChoicePrompts, EveryGatesQuestionAndConfirmationIsSpoken)
{
    const std::set<int32_t> described = describedPrompts();
    ASSERT_GT(described.size(), 100u);
    for (const dvk_gen_vcm_GateRow* row = dvk_gen_vcm_locationChoiceIds; row->gateCmd != 0; ++row) {
        EXPECT_TRUE(described.count(row->values[1])) << "gate " << row->gateCmd << " question " << row->values[1];
        EXPECT_TRUE(described.count(row->values[2])) << "gate " << row->gateCmd << " confirmation " << row->values[2];
    }
}

}  // namespace
