#include <quorven/testing/verapdf.h>

#include <quorven/verapdf/install.h>
#include <quorven/verapdf/process.h>

#include <chrono>

#include <unistd.h>

namespace quorven::testkit {

std::optional<std::filesystem::path> verapdf_dir()
{
    // The search of the programs themselves, without its version probe (a
    // Java start each): the version folders of the data directory's veraPDF
    // folder, newest first, where scripts/setup-verapdf.sh puts its
    // assembly.
    auto const folder = verapdf::install::install_dir();
    if (!folder) {
        return std::nullopt;
    }
    for (auto const& candidate : verapdf::install::versioned_installs(*folder)) {
        if (::access((candidate / "verapdf").c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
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
