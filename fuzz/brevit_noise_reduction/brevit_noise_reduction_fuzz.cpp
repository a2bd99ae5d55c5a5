// The noise-reduction record ("bns0") arrives with the model set: open any
// bytes as an archive image, load its filter bank and the stage the record
// describes, then clean frames of a spectrum taken from the input's own
// bytes across two utterances.
#include "core/brevit/frontend/filter_bank.h"
#include "core/brevit/frontend/spectral_sub_load.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "tests/support/fuzz_archive_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void runStage(DVKTar* tar, const uint8_t* data, size_t size)
{
    FilterBank* bank = FilterBank_LoadFromBinFile(tar, nullptr);
    if (bank == nullptr)
        return;
    if (SpecSub_InstallFromBinFile(tar, nullptr, bank) != 0) {
        const uint32_t bins = bank->bounds[bank->numChannels + 1] + 1;
        std::vector<uint32_t> spectrum(bins);
        std::vector<int16_t> out(static_cast<size_t>(bank->numChannels));
        size_t at = 0;
        for (int32_t frame = 0; frame < 40; ++frame) {
            if (frame == 25)
                FilterBank_StartUtterance(bank);
            for (uint32_t& bin : spectrum) {
                bin = size > 0 ? static_cast<uint32_t>(data[at % size]) << (frame % 17) : 1u;
                at += 5;
            }
            FilterBank_Apply(bank, frame % 9, spectrum.data(), out.data());
        }
    }
    FilterBank_Destroy(bank);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzArchiveImage(data, size, [&](DVKTar* tar) { runStage(tar, data, size); });
}
