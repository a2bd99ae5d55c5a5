/*
 * Makes a uniquely named directory under /tmp, can point MERROWIND_ROOT at it, and undoes both on
 * destruction. The constructor saves the old value of the variable and the destructor puts it
 * back, so nested installed roots must end in reverse order of creation. A process-wide flag
 * changes the name pattern, and only for roots constructed after it is set.
 */
#include "tests/support/temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

constexpr char kRootPrefix[] = "/tmp/mwroot.";
bool s_nameAfterInherited = false;

std::string rootPattern()
{
    const char* inherited = std::getenv("MERROWIND_ROOT");
    // rfind at position 0 is a prefix test. An inherited /tmp/mwroot.ABCDEF gives
    // /tmp/mwroot.ABCDEF.XXXXXX; a root elsewhere is ignored.
    if (s_nameAfterInherited && inherited != nullptr && std::string(inherited).rfind(kRootPrefix, 0) == 0)
        return std::string(inherited) + ".XXXXXX";
    return std::string(kRootPrefix) + "XXXXXX";
}

} // namespace

void TempRoot::nameAfterInheritedRoot()
{
    s_nameAfterInherited = true;
}

TempRoot::TempRoot(bool install) : m_installed(install)
{
    std::string pattern = rootPattern();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = name.data();
    if (m_installed) {
        // Copied before setenv, which can invalidate the pointer getenv returned.
        if (const char* old = std::getenv("MERROWIND_ROOT")) {
            m_previous = old;
            m_hadPrevious = true;
        }
        setenv("MERROWIND_ROOT", m_path.c_str(), 1);
    }
}

TempRoot::~TempRoot()
{
    if (m_installed) {
        if (m_hadPrevious)
            setenv("MERROWIND_ROOT", m_previous.c_str(), 1);
        else
            unsetenv("MERROWIND_ROOT");
    }
    // Tested after the variable is restored, so a kept directory does not stay installed.
    if (std::getenv("MERROWIND_KEEP_ROOT") != nullptr)
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
    // Roots that children which died made after this one.
    const std::string named = m_path + ".";
    // Paths are collected first because deleting entries could disturb the iteration.
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(m_path).parent_path(), ec))
        if (entry.path().string().rfind(named, 0) == 0)
            left.push_back(entry.path());
    for (const auto& path : left)
        std::filesystem::remove_all(path, ec);
}

void TempRoot::writeFile(const std::string& absolutePath, const std::string& content) const
{
    std::filesystem::path file(at(absolutePath));
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}
