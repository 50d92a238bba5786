#pragma once

#include "TarvishCore/Support/UserFacingError.h"

namespace tarvish {

// The two failures of voice isolation that reach the user, as their localised descriptions.
class IsolationError : public UserFacingError {
public:
    enum class Kind {
        modelsMissing,      // a model file of the isolation set is not installed
        enrollmentTooShort, // an enrolment held too little speech
    };

    static IsolationError modelsMissing();
    static IsolationError enrollmentTooShort();

    Kind kind() const { return kind_; }

private:
    IsolationError(Kind kind, const std::string& description);

    Kind kind_;
};

} // namespace tarvish
