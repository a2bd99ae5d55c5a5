// The main of every test binary: each test process gets a fresh temporary
// platform root, so no test sees another's files.
#include "tests/support/temp_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class TempRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_root = std::make_unique<TempRoot>(); }
    void TearDown() override { m_root.reset(); }

private:
    std::unique_ptr<TempRoot> m_root;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    // A death test's child ends without removing what it made: its roots
    // go where the parent's removal finds them.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty())
        TempRoot::nameAfterInheritedRoot();
    ::testing::AddGlobalTestEnvironment(new TempRootEnvironment);
    // Death tests fork; "threadsafe" re-executes the binary, which is what a
    // process with GLib worker threads needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int status = RUN_ALL_TESTS();
    // Threads the tests started may still run ("VR" is never stopped, and
    // GLib's workers and a recorder's may outlive a test), using loggers and
    // other static objects: the program ends as the service does, without
    // destroying them under those threads. The leak check exit would run is
    // run here, while what those threads hold is still reachable.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(status);
}
