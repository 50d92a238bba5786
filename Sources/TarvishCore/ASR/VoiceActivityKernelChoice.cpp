/*
 * Builds the list of voice-activity kernels this machine can run, widest instruction set first and
 * the baseline last, so the list is not empty on any build.
 */
#include "TarvishCore/ASR/VoiceActivityKernel.h"

#include "TarvishCore/Support/InstructionSets.h"

namespace tarvish {

std::vector<VoiceActivityKernel> VoiceActivityKernel::available() {
    std::vector<VoiceActivityKernel> kernels;
#ifdef TARVISH_KERNEL_VARIANTS
    if (InstructionSets::avx512()) kernels.push_back({"avx512", voiceactivity::runAvx512});
    if (InstructionSets::avx2()) kernels.push_back({"avx2", voiceactivity::runAvx2});
#endif
    kernels.push_back({"baseline", voiceactivity::runBaseline});
    return kernels;
}

} // namespace tarvish
