#include "TarvishCore/Isolation/ExtractionKernel.h"

namespace tarvish {

std::vector<ExtractionKernel> ExtractionKernel::available() {
    std::vector<ExtractionKernel> kernels;
#ifdef TARVISH_EXTRACTION_KERNEL_VARIANTS
    // The processor's and the system's support both count: the builtin checks that the registers are
    // saved on context switches too.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) kernels.push_back({"avx512", extraction::runAvx512});
    if (__builtin_cpu_supports("x86-64-v3")) kernels.push_back({"avx2", extraction::runAvx2});
#endif
    kernels.push_back({"baseline", extraction::runBaseline});
    return kernels;
}

} // namespace tarvish
