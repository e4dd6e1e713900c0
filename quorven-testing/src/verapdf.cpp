#include <quorven/testing/verapdf.h>

#include <quorven/verapdf/install.h>
#include <quorven/verapdf/process.h>

#include <chrono>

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

std::expected<std::string, std::string> verapdf_ua1_report(std::vector<std::string> const& files)
{
    auto const dir = verapdf_dir();
    if (!dir) {
        return std::unexpected("veraPDF not found");
    }
    verapdf::process::Command command {.program = (*dir / "verapdf").native(),
        .args = {"--format", "xml", "--maxfailuresdisplayed", "-1", "--flavour", "ua1"}};
    command.args.insert(command.args.end(), files.begin(), files.end());
    using namespace std::chrono_literals;
    auto output = verapdf::process::run(command, {.time = 600s, .stdout_cap = 1U << 30, .stderr_cap = 1U << 20});
    if (!output) {
        return std::unexpected("veraPDF could not be run");
    }
    if (output->status.code != 0 && output->status.code != 1) {
        return std::unexpected("veraPDF failed: " + output->stderr_bytes);
    }
    return std::move(output->stdout_bytes);
}

} // namespace quorven::testkit
