/*
 * Makes a uniquely named folder under the app's cache folder, registers it with LeftoverFiles, and
 * deletes it on destruction.
 */
#include "TarvishCore/Support/ScratchFolder.h"

#include "TarvishCore/Platform/StandardFolders.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/UUID.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace tarvish {

namespace fs = std::filesystem;

fs::path ScratchFolder::parent() { return StandardFolders::current().cachesFolder(AppName::folder); }

ScratchFolder::ScratchFolder(const std::string& prefix) {
    const fs::path folder = parent();
    Files::createPrivateDirectory(folder);
    const fs::path path = folder / (prefix + randomUUIDString());
    // Made here and now, never an existing folder taken over.
    if (::mkdir(path.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "create " + path.string());
    path_ = path;
    leftover_ = std::make_unique<LeftoverFiles::Registration>(path_);
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    // leftover_ is destroyed after this body, so the registration lasts until the removal has been
    // tried.
    fs::remove_all(path_, ignored);
}

} // namespace tarvish
