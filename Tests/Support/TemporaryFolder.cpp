/*
 * Creates a uniquely named directory for each object and deletes it with its contents on
 * destruction.
 */
#include "Support/TemporaryFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tarvish::testing {

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace tarvish::testing
