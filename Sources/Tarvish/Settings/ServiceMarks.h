#pragma once

#include "TarvishCore/Rewrite/LLMVendor.h"

#include <string>

namespace tarvish::ServiceMarks {

// Which mark stands for a cleanup service. Template marks are monochrome and take the colour of the
// text beside them; the others keep their own colours.
struct Mark {
    std::string name;
    bool isTemplate;
    bool operator==(const Mark&) const = default;
};

Mark claude();
Mark of(LLMVendor vendor);

} // namespace tarvish::ServiceMarks
