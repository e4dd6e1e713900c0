#include "platform/data_dir.h"

#include <quorven/verapdf/data_dir.h>

namespace quorven::app::platform {

std::optional<std::filesystem::path> data_dir()
{
    auto const found = verapdf::data_dir::current();
    if (!found) {
        return std::nullopt;
    }
    // The veraPDF installs go to the "verapdf" child; its parent is ours.
    std::filesystem::path const parent = (*found / "verapdf").parent_path();
    if (parent.empty()) {
        return std::nullopt;
    }
    return parent;
}

} // namespace quorven::app::platform
