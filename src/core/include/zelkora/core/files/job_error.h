#pragma once

#include <stdexcept>

namespace zelkora::core {

// A failure of one file, in words a user understands.
class JobError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace zelkora::core
