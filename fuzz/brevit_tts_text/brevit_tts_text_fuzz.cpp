// Text to speak comes from the client: the input, taken as UTF-16 code units
// (a terminator added), is spoken to the end by an engine of the test voice,
// at the voice's rate and at half of it. The engine is destroyed with nothing
// left allocated.
#include "fuzz/brevit_tts_common.h"
#include "tests/brevit/api/create/linch_stand_in.h"
#include "tests/support/fuzz_save_path.h"
#include "tests/support/speaking_model_set.h"
#include "tests/support/system_engine_context.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string image = [] {
        fuzzSavePath("x");
        SystemEngineContext context;
        return model_set::image(model_set::speakingSet());
    }();
    SystemEngineContext context;
    BrevitEngine* engine = fuzzEngineOf(image);
    if (engine == nullptr)
        std::abort();  // the writer's own speaking set always makes an engine
    std::vector<uint16_t> text(size / 2 + 1, 0);
    if (size >= 2)
        std::memcpy(text.data(), data, size / 2 * 2);
    for (int32_t rate : {16000, 8000}) {
        if (Brevit_StartTTSFromTextU(engine, text.data(), 4, rate, 100, 0) == EBrevit_OK)
            fuzzSpeakToTheEnd(engine);
    }
    engine->broken = 0;
    Brevit_Destroy(engine, nullptr);
    return 0;
}
