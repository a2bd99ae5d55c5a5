// The voice's main record arrives in the model set: the input takes the place
// of the test voice's "btt0" in an otherwise whole speaking set. When an
// engine is made from it, "hello world" is spoken to the end under a cap on
// the calls; the engine is destroyed with nothing left allocated.
#include "fuzz/brevit_tts_common.h"
#include "tests/brevit/api/create/linch_stand_in.h"
#include "tests/support/fuzz_save_path.h"
#include "tests/support/speaking_model_set.h"
#include "tests/support/system_engine_context.h"

namespace {

const uint16_t kHelloWorld[] = {u'h', u'e', u'l', u'l', u'o', u' ', u'w', u'o', u'r', u'l', u'd', 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const model_set::Records records = [] {
        fuzzSavePath("x");
        SystemEngineContext context;
        return model_set::records(model_set::speakingSet());
    }();
    model_set::Records set = records;
    set.replace("btt0", std::string(reinterpret_cast<const char*>(data), size));
    std::string image;
    {
        SystemEngineContext context;
        image = model_set::image(set);
    }
    SystemEngineContext context;
    BrevitEngine* engine = fuzzEngineOf(image);
    if (engine == nullptr)
        return 0;
    if (Brevit_StartTTSFromTextU(engine, kHelloWorld, 4, 16000, 100, 0) == EBrevit_OK)
        fuzzSpeakToTheEnd(engine);
    engine->broken = 0;
    Brevit_Destroy(engine, nullptr);
    return 0;
}
