#pragma once

#include <string>

namespace tarvish {

class Rewriter;

// The cleanup-service page's connection test: one guarded clean-up of a short sample through the
// rewriter's current back-end. Blocks until the exchange ends; returns the one-line result to show.
namespace ConnectionTest {

std::string run(Rewriter& rewriter);

} // namespace ConnectionTest

} // namespace tarvish
