#include <quorven/testing/verapdf.h>

#include <quorven/verapdf/install.h>

#include <cstdlib>

#include <unistd.h>

namespace quorven::testkit {

std::optional<std::filesystem::path> verapdf_dir()
{
    std::filesystem::path folder = QUORVEN_VERAPDF_DIR;
    if (char const* configured = std::getenv("QUORVEN_VERAPDF_DIR"); configured != nullptr && *configured != '\0') {
        folder = configured;
    }
    if (folder.empty() || ::access((folder / "verapdf").c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    return folder;
}

bool java_found()
{
    return verapdf::install::find_java().has_value();
}

} // namespace quorven::testkit
