#pragma once

#include "zelkora/core/reason.h"

namespace zelkora::core {

// A failure of one file, with its reason; what() says it in English.
class JobError : public ReasonError {
  public:
    using ReasonError::ReasonError;
    JobError(ReasonCode code, QStringList args = {}) : ReasonError(Reason(code, std::move(args))) {}
};

} // namespace zelkora::core
