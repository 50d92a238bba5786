#pragma once

#include <optional>
#include <string_view>

namespace tarvish {

// The model of the Anthropic-dialect back-ends; the stored text is the service's model name.
enum class RewriteModel { sonnet, haiku };

std::string_view toString(RewriteModel model);
std::optional<RewriteModel> rewriteModelFromString(std::string_view text);

} // namespace tarvish
