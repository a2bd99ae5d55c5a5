// Prints the phones a model set's synthesis voice says for each line of a
// UTF-8 text file, as its front end builds them: the voice's phone ids
// (1-based, the order of the voice's phone list), "'" before a stressed
// syllable, "|" between syllables and "/" between words; an empty line when
// there is nothing to say. For finding why a name read back is misheard:
// the reading, not the sound.
//
//   brevit_tts_phones MODEL_SET TEXT_FILE
#include "core/brevit/api/brevit.h"
#include "tools/engine_heap.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/runtime/dvk_utf8.h"
#include "core/brevit/synthesis/cep_tts.h"
#include "core/brevit/synthesis/cep_tts_front_end.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string spelt(const CepTTSUnitTree* t)
{
    std::string out;
    for (int32_t w = 1; w <= t->wordCount; ++w) {
        const CepTTSWord& word = t->words[w];
        out += w > 1 ? " / " : "";
        for (int32_t y = word.firstSyllable; y < word.firstSyllable + word.syllableCount; ++y) {
            const CepTTSSyllable& s = t->syllables[y];
            out += y > word.firstSyllable ? " | " : "";
            out += s.stress ? "'" : "";
            for (int32_t k = s.firstPhone; k < s.firstPhone + s.phoneCount; ++k)
                out += (k > s.firstPhone ? " " : "") + std::to_string(t->phones[k]);
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: brevit_tts_phones MODEL_SET TEXT_FILE\n");
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "brevit_tts_phones: cannot read %s\n", argv[2]);
        return 1;
    }
    BrevitAllocator allocator = tool_support::heapAllocator();
    BrevitEngine* engine = nullptr;
    std::error_code ec;
    const std::string set = std::filesystem::absolute(argv[1], ec).string();
    if (Brevit_CreateFromBinFile(ec ? argv[1] : set.c_str(), &allocator, &engine) != EBrevit_OK ||
        engine->synthesis == nullptr) {
        std::fprintf(stderr, "brevit_tts_phones: no synthesis voice in %s\n", argv[1]);
        Brevit_Destroy(engine, nullptr);
        return 1;
    }
    CepTTSFrontEnd* frontEnd = reinterpret_cast<CepTTS*>(engine->synthesis)->frontEnd;
    int status = 0;
    for (std::string line; std::getline(in, line);) {
        std::vector<uint16_t> text(line.size() + 1, 0);
        if (!DVKUTF8_ToUnicode(line.c_str(), static_cast<int32_t>(text.size()), text.data())) {
            std::printf("\n");
            continue;
        }
        std::string phones;
        const EBrevit result = BrevitPriv_Call(engine, [&](BrevitEngine*) -> EBrevit {
            CepTTSUnits* units = CepTTSFrontEnd_UnitsFromText(frontEnd, text.data());
            if (units == nullptr)
                return EBrevit_MemoryError;
            if (units->tree != nullptr)
                phones = spelt(units->tree);
            CepTTSUnits_Delete(units);
            return EBrevit_OK;
        });
        if (result != EBrevit_OK) {
            std::fprintf(stderr, "brevit_tts_phones: the front end failed on \"%s\" (result %d)\n", line.c_str(),
                         result);
            status = 1;
        }
        std::printf("%s\n", phones.c_str());
    }
    Brevit_Destroy(engine, nullptr);
    // Readings cut short by a full disk are no result: the exit says so.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "brevit_tts_phones: cannot write the readings: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}
