#pragma once

// Which of the wider x86-64 instruction sets, for which the numeric kernels are built as well, this
// processor can run. The processor's and the system's support both count: the builtins check that the
// registers are saved on context switches too.
namespace tarvish::InstructionSets {

inline bool avx512() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v4");
#else
    return false;
#endif
}

inline bool avx2() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3");
#else
    return false;
#endif
}

} // namespace tarvish::InstructionSets
