/*
 * Holds the process's one UiMemory, built on the first call.
 */
#include "platform/memory.h"

namespace quorven::app::platform {

UiMemory& ui_memory()
{
    static UiMemory memory;
    return memory;
}

} // namespace quorven::app::platform
