// A language pack arrives from a download or a damaged flash: the bring-up
// decides from its files whether the pack is installed. The first input
// byte picks which of the English pack's four files the rest replaces (the
// others are sound); the check must answer as the pack's rule says — every
// file present, and each but the model set beginning with the service's
// version and holding at least one byte after it — and never read past
// what it was given.
#include "fuzz/fuzz_root.h"
#include "platform/core/wex_logger.h"
#include "platform/core/wex_root.h"
#include "src/QrvFileSystem.h"
#include "src/QrvLangPackDownloadMonitor.h"
#include "src/QrvLangSettingGetter.h"
#include "src/QrvWorkQueues.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kFiles[] = {"img_enus.bin", "lvr_enus.bin", "prm_enus.bin", "str_enus.bin"};

void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        std::abort();
}

std::string packDir()
{
    static const std::string dir = [] {
        useFuzzRoot();
        WexLogger::configure("*=9");
        QrvWorkQueuesInit();
        // English, as the preferences say it.
        auto getter = wexMakeRefCounted<QrvLangSettingGetter>(nullptr);
        WexObject reply;
        WexObject::parse(R"({"locale":{"languageCode":"en","countryCode":"US"},"enableVoiceCommand":true})",
                         reply);
        getter->Result(reply, WexErrNone);
        if (QrvLangSettingGetter::getCurrentLanguageFileString() != "enus")
            std::abort();
        const std::string pack = wexRootPath(QrvFileSystem::QRV_LANGPACK_ROM_DIR);
        std::filesystem::create_directories(pack);
        return pack;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string dir = packDir();
    const char* version = QrvLangPackDownloadMonitor::packVersion;
    const size_t versionLength = std::strlen(version);
    const std::string sound = std::string(version) + " and the rest of a sound file";
    for (const char* name : kFiles)
        writeFile(dir + "/" + name, reinterpret_cast<const uint8_t*>(sound.data()), sound.size());
    const size_t which = data[0] % 4;
    const uint8_t* content = data + 1;
    const size_t length = size - 1;
    writeFile(dir + "/" + kFiles[which], content, length);

    const bool expected = std::strncmp(kFiles[which], "lvr_", 4) == 0
                              ? length > 0
                              : length > versionLength && std::memcmp(content, version, versionLength) == 0;
    if (QrvLangPackDownloadMonitor::languagePacksInstalledInDir(dir) != expected)
        std::abort();
    return 0;
}
