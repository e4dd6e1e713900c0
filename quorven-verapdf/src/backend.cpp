/*
 * Puts locating, installing and validating behind a set of replaceable operations and keeps the
 * installation last found or installed in a field guarded by a mutex. Validation runs only against
 * that remembered installation, so a successful locate or install has to come first.
 */
#include <quorven/verapdf/backend.h>

namespace quorven::verapdf {
namespace fs = std::filesystem;

LocalVerapdf::Operations LocalVerapdf::real_operations()
{
    // Lambdas fit here because install_release is overloaded and run_validation has a sixth
    // parameter, which stays at its default, report_cap.
    return Operations {
        .locate = [](std::optional<fs::path> const& configured) { return install::locate_installation(configured); },
        .install = [](install::Progress const& progress) { return install::install_release(progress); },
        .validate
        = [](Installation const& installation, fs::path const& pdf, ValidationProfile const& profile,
              std::chrono::seconds limit,
              process::CancelFlag const& cancel) { return run_validation(installation, pdf, profile, limit, cancel); },
    };
}

LocalVerapdf::LocalVerapdf(Operations operations)
    : m_operations(std::move(operations))
{
}

backend::LocateOutcome LocalVerapdf::locate(std::optional<fs::path> const& configured)
{
    auto outcome = m_operations.locate(configured);
    if (auto* found = std::get_if<Installation>(&outcome)) {
        return backend::Found {remember(std::move(*found))};
    }
    // A search without a result leaves the remembered installation in place, so later validations
    // go on using the earlier one.
    if (std::holds_alternative<locate::JavaMissing>(outcome)) {
        return locate::JavaMissing {};
    }
    return locate::NotFound {};
}

std::expected<std::string, std::string> LocalVerapdf::install(install::Progress const& progress)
{
    auto installed = m_operations.install(progress);
    if (!installed) {
        return std::unexpected(install::install_failure_text(installed.error()));
    }
    return remember(std::move(*installed));
}

std::expected<ValidationReport, backend::ValidateFailure> LocalVerapdf::validate(
    fs::path const& pdf, ValidationProfile const& profile, process::CancelFlag const& cancel)
{
    auto const installation = remembered();
    if (!installation) {
        return std::unexpected(std::string("veraPDF has not been found yet"));
    }
    // Works on the copy that remembered() returned, so the mutex is free during a long run and a
    // concurrent install can replace the stored installation.
    auto report = m_operations.validate(*installation, pdf, profile, backend::validation_limit, cancel);
    if (report) {
        return std::move(*report);
    }
    // Cancelling keeps a type of its own so that the caller can tell it from a failure; other
    // errors are flattened to their display text.
    if (report.error().kind == ValidateErrorKind::Cancelled) {
        return std::unexpected(backend::Cancelled {});
    }
    return std::unexpected(validate_error_text(report.error()));
}

std::string LocalVerapdf::remember(Installation installation)
{
    // Copied first, because the move below empties the argument.
    std::string version = installation.version;
    std::scoped_lock const lock(m_mutex);
    m_installation = std::move(installation);
    return version;
}

std::optional<Installation> LocalVerapdf::remembered() const
{
    std::scoped_lock const lock(m_mutex);
    return m_installation;
}

} // namespace quorven::verapdf
