#include "zelkora/core/version.h"

namespace zelkora::core {

const char* programVersion()
{
    return ZELKORA_VERSION;
}

} // namespace zelkora::core
