// A decoder comes from a model set or user storage: "bdec0/bd0" names its
// kind and option; load it over the archive's vocabulary (when it holds one)
// and a stand-in model, read its saved state (a linear-chain decoder's
// "bpc0" pron cache) from the same archive, set up an utterance, take its
// checksums and delete it. A fast decoder comes from a lexical tree
// ("bdec0/blt0", the model set's layout) and reads a run-time tree saved under
// a second prefix ("bdec1/blt0"); it then runs 20 frames of a real model.
#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_params.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/fast_decoder.h"
#include "tests/support/acoustic_model_image.h"
#include "tests/support/fuzz_archive_image.h"
#include "tests/support/linear_chain_model.h"
#include "tests/support/linear_chain_preset.h"
#include "tests/support/system_engine_context.h"

#include <cstdint>
#include <vector>

namespace {

// The fixture model of two states per phone model, loaded once.
AM* fastModel()
{
    static std::vector<char> image;
    static AM* model = [] {
        SystemEngineContext context;
        return loadAcousticModelImage(acousticModelRecords(linear_chain_fixture::phoneModelSpec(2)), image);
    }();
    return model;
}

void runFastDecoder(DVKTar* tar, Voc* vocabulary)
{
    static BrevitGlobalParameters params =
        vocabulary_fixture::params(linear_chain_fixture::options(linear_chain_fixture::fastPreset())).block();
    BrevitGlobalParameters* previous = gpBrevitGlobalParameters;
    gpBrevitGlobalParameters = &params;
    AM* model = fastModel();
    Decoder* fast = FastDecoder_CreateFromBinFile(tar, "bdec0/", vocabulary, model, 10);
    if (fast != nullptr) {
        Decoder_ReadPSAFile(fast, tar, "bdec1/");
        FastDecoder_SetSearchParameters(fast, 0, 20000, 0, 0, 30000);
        if (Decoder_UttInit(fast, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0) != 0) {
            const int32_t states = AM_GetNumStates(model);
            for (int32_t t = 0; t < 20; ++t) {
                const int32_t side = 0;
                Decoder_ProcessFrame(fast, AM_GetComponentMean(model, (t / 3) % states, 0), &side);
                Decoder_ComputeCRC(fast);
            }
            Decoder_UttFinish(fast, nullptr);
            int32_t scores[4] = {};
            uint32_t words[16] = {};
            Decoder_GetChoicesAndScores(fast, nullptr, nullptr, 4, scores, nullptr, 16, words, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
        }
        Decoder_ComputeCRC(fast);
        Decoder_Delete(fast, 0);
    }
    gpBrevitGlobalParameters = previous;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static BrevitGlobalParameters params =
        vocabulary_fixture::params(linear_chain_fixture::options({{kBrevitParamSavePronCache, 1}})).block();
    static AM model = [] {
        AM m{};
        m.statesPerModel = 1;
        return m;
    }();
    gpBrevitGlobalParameters = &params;
    fastModel();
    return fuzzArchiveImage(data, size, [&](DVKTar* tar) {
        Voc* vocabulary = Voc_LoadFromBinFile(tar, nullptr);
        Decoder* decoder = Decoder_LoadFromBinFile(tar, "bdec0/", vocabulary, &model, nullptr, nullptr);
        if (decoder != nullptr) {
            // The saved pron cache and the search belong to a vocabulary.
            if (vocabulary != nullptr) {
                Decoder_ReadPSAFile(decoder, tar, "bdec0/");
                if (decoder->uttInit != nullptr)
                    Decoder_UttInit(decoder, 0, nullptr, 0, nullptr, 2, 0, 1, 0, 0);
            }
            Decoder_ComputeCRC(decoder);
            Decoder_ComputeCommonCRC(decoder);
            Decoder_Delete(decoder, 0);
        }
        runFastDecoder(tar, vocabulary);
        Voc_Delete(vocabulary);
    });
}
