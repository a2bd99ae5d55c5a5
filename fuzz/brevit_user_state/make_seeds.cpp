// Writes the seeds of the user-state fuzz target into DIR: the state an
// engine of the committed English set keeps after the suite has built a
// "call" and names grammar and, given readings, adapted to a speaker.
//
//   fuzz_brevit_user_state_seeds DIR [WAV TEXT]...
//
// Each seed is the target's selector byte and then the file: the
// vocabulary half (0), the models half (1) and one whole store (2).
#include "tests/support/fuzz_save_path.h"
#include "tools/brevit_recognize/recognizer.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool seed(const std::string& dir, const char* name, char selector, const std::string& stored)
{
    std::ifstream in(stored, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << selector << bytes;
    return in.good() || in.eof() ? static_cast<bool>(out) : false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: fuzz_brevit_user_state_seeds DIR [WAV TEXT]...\n");
        return 2;
    }
    const std::string dir = argv[1];
    Recognizer recognizer;
    std::string error;
    bool ok = recognizer.load(USER_STATE_MODEL_SET, error) &&
              recognizer.useCallNames({"Ann Lee", "Omar Haddad", "John Smith", "Mary-Jo O'Neil"}, error);
    if (ok && argc > 2) {
        ok = recognizer.startAdaptation(error);
        for (int i = 2; ok && i + 1 < argc; i += 2) {
            std::vector<int16_t> samples;
            bool used = false;
            ok = readWav8k(argv[i], samples, error) && recognizer.adaptOn(samples, argv[i + 1], used, error);
            if (ok && !used)
                std::fprintf(stderr, "%s was not usable for adaptation\n", argv[i]);
        }
        ok = ok && recognizer.endAdaptation(error);
    }
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The engine writes inside a platform root of its own.
    const std::string a = fuzzSavePath("a.dvk"), b = fuzzSavePath("b.dvk"), whole = fuzzSavePath("whole.dvk");
    if (Brevit_SaveToStoragePair(recognizer.engine(), a.c_str(), b.c_str()) != EBrevit_OK ||
        Brevit_SaveToStorage(recognizer.engine(), whole.c_str()) != EBrevit_OK) {
        std::fprintf(stderr, "the engine did not save its state\n");
        return 1;
    }
    ok = seed(dir, "vocabulary_half", 0, b) && seed(dir, "models_half", 1, a) && seed(dir, "whole_store", 2, whole);
    unlink(a.c_str());
    unlink(b.c_str());
    unlink(whole.c_str());
    return ok ? 0 : 1;
}
