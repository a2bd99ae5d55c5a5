// A temporary directory used as $MERROWIND_ROOT, removed with its contents.
#pragma once

#include <string>

class TempRoot {
public:
    // Creates /tmp/mwroot.XXXXXX (only characters the file layer accepts) and,
    // when install is true, exports it as MERROWIND_ROOT.
    explicit TempRoot(bool install = true);
    // Removes the root and every root named after it.
    ~TempRoot();
    // For a process that ends without running destructors (a death test's
    // child): roots made from now on are named after the root
    // MERROWIND_ROOT holds ("/tmp/mwroot.ABCDEF.XXXXXX"), so the parent's
    // removal of that root takes them too.
    static void nameAfterInheritedRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return m_path; }
    // path() joined with an absolute platform path.
    std::string at(const std::string& absolutePath) const { return m_path + absolutePath; }

    // Creates a file (and its parent directories) under the root.
    void writeFile(const std::string& absolutePath, const std::string& content = {}) const;

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
    bool m_installed;
};
