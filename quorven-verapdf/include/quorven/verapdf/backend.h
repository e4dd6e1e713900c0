#pragma once

// The veraPDF operations of the desktop program behind one object: locate,
// install and validate. The object remembers the installation that the last
// successful locate or install produced, so that a validation needs no
// search of its own. Each operation blocks the job thread that calls it;
// the lock is held only to swap or copy the remembered installation, never
// while a child process runs or a download proceeds.

#include <quorven/verapdf/download.h>
#include <quorven/verapdf/install.h>
#include <quorven/verapdf/installer.h>
#include <quorven/verapdf/process.h>
#include <quorven/verapdf/profile.h>
#include <quorven/verapdf/report.h>
#include <quorven/verapdf/validate.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace quorven::verapdf {

namespace backend {

// An installation was found; it stays inside the backend.
struct Found {
    std::string version;
    friend bool operator==(Found const&, Found const&) = default;
};

using LocateOutcome = std::variant<Found, locate::JavaMissing, locate::NotFound>;

// The validation was cancelled; there is no text to show.
struct Cancelled {
    friend bool operator==(Cancelled, Cancelled) = default;
};

using ValidateFailure = std::variant<Cancelled, std::string>;

// The time limit of a validation started from the desktop program.
inline constexpr std::chrono::seconds validation_limit {300};

} // namespace backend

class VerapdfBackend {
public:
    virtual ~VerapdfBackend() = default;

    // Searches with the path the user configured, if any.
    [[nodiscard]] virtual backend::LocateOutcome locate(std::optional<std::filesystem::path> const& configured) = 0;

    // Installs the pinned release; the version of the new installation, or
    // the text of why it failed.
    [[nodiscard]] virtual std::expected<std::string, std::string> install(install::Progress const& progress) = 0;

    // Validates with the remembered installation.
    [[nodiscard]] virtual std::expected<ValidationReport, backend::ValidateFailure> validate(
        std::filesystem::path const& pdf, ValidationProfile const& profile, process::CancelFlag const& cancel)
        = 0;
};

class LocalVerapdf final : public VerapdfBackend {
public:
    // What the backend runs: the real search, install and validation, or
    // stand-ins in tests.
    struct Operations {
        std::function<LocateOutcome(std::optional<std::filesystem::path> const&)> locate;
        std::function<std::expected<Installation, install::InstallFailure>(install::Progress const&)> install;
        std::function<std::expected<ValidationReport, ValidateError>(Installation const&, std::filesystem::path const&,
            ValidationProfile const&, std::chrono::seconds, process::CancelFlag const&)>
            validate;
    };

    [[nodiscard]] static Operations real_operations();

    explicit LocalVerapdf(Operations operations = real_operations());

    backend::LocateOutcome locate(std::optional<std::filesystem::path> const& configured) override;
    std::expected<std::string, std::string> install(install::Progress const& progress) override;
    std::expected<ValidationReport, backend::ValidateFailure> validate(
        std::filesystem::path const& pdf, ValidationProfile const& profile, process::CancelFlag const& cancel) override;

    // Stores the installation in place of any earlier one and returns its
    // version.
    std::string remember(Installation installation);

    // A copy of the remembered installation.
    [[nodiscard]] std::optional<Installation> remembered() const;

private:
    mutable std::mutex m_mutex;
    std::optional<Installation> m_installation;
    Operations m_operations;
};

} // namespace quorven::verapdf
