// A death test's child ends without its destructors: the roots it makes
// must still go when the parent's test ends, or every run leaves them in
// /tmp.
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> rootsNamedAfter(const std::string& root)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root).parent_path()))
        if (entry.path().string().rfind(root + ".", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

TEST(DeathTestChildRoot, GoesWithTheParentsRoot)
{
    std::string parentPath;
    std::vector<std::string> whileParentLives;
    {
        TempRoot parent;
        parentPath = parent.path();
        EXPECT_DEATH(
            {
                TempRoot inChild;
                std::abort();
            },
            "");
        whileParentLives = rootsNamedAfter(parentPath);
    }
    // The child re-runs the test to its statement: its own root, the
    // test's and the statement's, all named after the parent's.
    EXPECT_EQ(whileParentLives.size(), 3u);
    EXPECT_TRUE(rootsNamedAfter(parentPath).empty());
    EXPECT_FALSE(std::filesystem::exists(parentPath));
}

} // namespace
