/*
 * Asks the processor at run time which kernels it can run; the order of the pushes matters,
 * because callers take the first entry as the default.
 */
#include "TarvishCore/Isolation/ExtractionKernel.h"

#include "TarvishCore/Support/InstructionSets.h"

namespace tarvish {

std::vector<ExtractionKernel> ExtractionKernel::available() {
    std::vector<ExtractionKernel> kernels;
#ifdef TARVISH_KERNEL_VARIANTS
    if (InstructionSets::avx512()) kernels.push_back({"avx512", extraction::runAvx512});
    if (InstructionSets::avx2()) kernels.push_back({"avx2", extraction::runAvx2});
#endif
    kernels.push_back({"baseline", extraction::runBaseline});
    return kernels;
}

} // namespace tarvish
