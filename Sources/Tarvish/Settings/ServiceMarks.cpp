/*
 * Gives each cleanup service the name of its mark, which ServiceBadge looks up, and whether it
 * takes the text colour.
 */
#include "Tarvish/Settings/ServiceMarks.h"

namespace tarvish::ServiceMarks {

Mark claude() { return {"claude-color", false}; }

Mark of(LLMVendor vendor) {
    switch (vendor) {
    case LLMVendor::openrouter: return {"openrouter", true};
    case LLMVendor::deepseek: return {"deepseek-color", false};
    case LLMVendor::zhipu: return {"zhipu-color", false};
    case LLMVendor::moonshot: return {"kimi", true};
    case LLMVendor::qwen: return {"qwen-color", false};
    case LLMVendor::doubao: return {"doubao-color", false};
    case LLMVendor::openai: return {"openai", true};
    case LLMVendor::custom: return {"server.rack", true};
    }
    // A value that matches no case gets the custom server's mark.
    return {"server.rack", true};
}

} // namespace tarvish::ServiceMarks
