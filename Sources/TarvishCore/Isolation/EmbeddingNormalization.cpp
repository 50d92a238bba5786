// Kept apart from the models' sessions, so that code comparing voice prints (the application's voice
// learning included) does not pull in the ONNX runtime.

#include "TarvishCore/Isolation/IsolationModels.h"

#include <cmath>

namespace tarvish {

std::vector<float> IsolationModels::normalized(std::vector<float> values) {
    if (values.empty()) return values;
    float sum = 0;
    for (float value : values) sum += value * value;
    const float length = std::sqrt(sum) + 1e-9f;
    for (float& value : values) value /= length;
    return values;
}

} // namespace tarvish
