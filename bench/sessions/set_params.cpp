// Writes a copy of a model set with parameter words changed and every other
// sub-file as it was:
//
//   brevit_set_params SET OUT WORD=VALUE...
//
// A signed word (a threshold) is given as a negative number.
#include "tests/support/model_set_writer.h"
#include "tools/brevit_voice/join.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: brevit_set_params SET OUT WORD=VALUE...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    std::map<int, uint32_t> words;
    for (int i = 3; i < argc; ++i) {
        char* end = nullptr;
        const long word = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end != '=' || word < 0)
            return usage();
        char* valueEnd = nullptr;
        const long long value = std::strtoll(end + 1, &valueEnd, 0);
        if (valueEnd == end + 1 || *valueEnd != '\0' || value < INT32_MIN || value > UINT32_MAX)
            return usage();
        words[static_cast<int>(word)] = static_cast<uint32_t>(value);
    }
    model_set::Records set = model_set::parse(model_set::readFile(argv[1]));
    model_set::Record* params = nullptr;
    for (model_set::Record& r : set.list)
        params = r.name == kDVKParamSubFileTag ? &r : params;
    if (params == nullptr || !patchParamWords(params->data, words)) {
        std::fprintf(stderr, "brevit_set_params: %s has no parameter block of the known layout, or no such word\n",
                     argv[1]);
        return 1;
    }
    if (!model_set::writeFile(argv[2], model_set::image(set))) {
        std::fprintf(stderr, "brevit_set_params: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
