#pragma once

#include "TarvishCore/Support/UserFacingError.h"

#include <string>

namespace tarvish {

// Why a recognizer could not be created.
class ASRError : public UserFacingError {
public:
    enum class Kind {
        modelMissing, // payload: the missing file's path
        initFailed,   // payload: the engine's name
    };

    static ASRError modelMissing(const std::string& path);
    static ASRError initFailed(const std::string& engine);

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }

private:
    ASRError(Kind kind, std::string payload, const std::string& description);

    Kind kind_;
    std::string payload_;
};

} // namespace tarvish
