/*
 * Tests how LocalVerapdf remembers an installation and translates outcomes, without running Java
 * or searching the disk. Each test sets answers in a Fakes object, hands its operations to a
 * backend, and then checks both the backend's result and what the fakes recorded. The callbacks
 * point back into the Fakes object, so it has to be declared before the backend and outlive it.
 */
#include <quorven/verapdf/backend.h>

#include <gtest/gtest.h>

#include <atomic>

namespace quorven::verapdf {
namespace {

namespace fs = std::filesystem;

Installation installation(std::string version)
{
    Installation made;
    made.java = "/usr/bin/java";
    // Has to come before the move below, which leaves the parameter's content unspecified. For
    // 1.30.3 the path is /v/1.30.3/verapdf.
    made.launcher = "/v/" + version + "/verapdf";
    made.version = std::move(version);
    return made;
}

// Stand-ins for the search, the install and the validation run, whose
// answers each test sets, and which record what the backend asked.
struct Fakes {
    LocateOutcome located = locate::NotFound {};
    std::expected<Installation, install::InstallFailure> installed = installation("1.30.3");
    std::expected<ValidationReport, ValidateError> validated = ValidationReport {};
    // Empty until a validation runs, so a test can tell that no call was made from a call with
    // some value.
    std::optional<Installation> validated_with = std::nullopt;
    std::optional<std::chrono::seconds> limit = std::nullopt;
    int validations = 0;

    // The lambdas capture this and read the answers when called, so a test can change a field
    // after the backend has been built.
    LocalVerapdf::Operations operations()
    {
        return {
            .locate = [this](std::optional<fs::path> const&) { return located; },
            .install = [this](install::Progress const&) { return installed; },
            .validate =
                [this](Installation const& used, fs::path const&, ValidationProfile const&, std::chrono::seconds time,
                    process::CancelFlag const&) {
                    // Counted before the answer is returned, so failing runs count too.
                    ++validations;
                    validated_with = used;
                    limit = time;
                    return validated;
                },
        };
    }
};

// One continuous sequence in which the order matters: each step relies on the installation that
// the steps before it left in the backend.
TEST(LocalVerapdf, RemembersTheLastSuccess)
{
    Fakes fakes;
    LocalVerapdf backend(fakes.operations());

    // Nothing remembered yet: no run is started.
    auto const early = backend.validate("a.pdf", ValidationProfile {}, nullptr);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), backend::ValidateFailure {std::string("veraPDF has not been found yet")});
    EXPECT_EQ(fakes.validations, 0);

    fakes.located = installation("1.28.2");
    // The found installation is reduced to its version in the answer, while the backend keeps the
    // whole of it for later runs.
    EXPECT_EQ(backend.locate(std::nullopt), backend::LocateOutcome {backend::Found {"1.28.2"}});
    // A failed locate keeps what an earlier one found.
    fakes.located = locate::JavaMissing {};
    EXPECT_EQ(backend.locate(std::nullopt), backend::LocateOutcome {locate::JavaMissing {}});
    fakes.located = locate::NotFound {};
    EXPECT_EQ(backend.locate(std::nullopt), backend::LocateOutcome {locate::NotFound {}});
    ASSERT_TRUE(backend.validate("a.pdf", ValidationProfile {}, nullptr));
    EXPECT_EQ(fakes.validated_with->version, "1.28.2");
    // The test passes no limit of its own, so this pins the 300 seconds that the backend supplies.
    EXPECT_EQ(fakes.limit, std::chrono::seconds(300));

    // A successful install is used by the next validation without a search.
    EXPECT_EQ(backend.install({}), "1.30.3");
    // The search still answers NotFound at this point, so the version checked next can only come
    // from the install.
    ASSERT_TRUE(backend.validate("a.pdf", ValidationProfile {}, nullptr));
    EXPECT_EQ(fakes.validated_with->version, "1.30.3");

    // A failed install keeps it and gives its text.
    fakes.installed = std::unexpected(install::InstallFailure {install::NoDataDirectory {}});
    EXPECT_EQ(backend.install({}), std::unexpected(std::string("there is no per-user data directory to install into")));
    fakes.installed = std::unexpected(
        install::InstallFailure {install::InstallError {.kind = install::InstallErrorKind::JavaMissing}});
    EXPECT_EQ(backend.install({}), std::unexpected(std::string("no Java 11+ runtime found")));
    // Both failed installs above must have left the earlier success in place.
    EXPECT_EQ(backend.remembered()->version, "1.30.3");
}

// Runs one table of fake results through the backend. The installation is set with remember(),
// because validate refuses to start a run without one.
TEST(LocalVerapdf, ValidationOutcomes)
{
    Fakes fakes;
    LocalVerapdf backend(fakes.operations());
    backend.remember(installation("1.30.3"));
    struct Case {
        char const* what;
        std::expected<ValidationReport, ValidateError> run;
        // Empty means the run is expected to succeed.
        std::optional<backend::ValidateFailure> failure;
    };
    auto const failed = [](ValidateErrorKind kind) {
        ValidateError error;
        error.kind = kind;
        // Set for each kind, but of the failures below only the time-out text shows it, as 300s.
        error.limit = std::chrono::seconds(300);
        return std::unexpected(error);
    };
    ValidationReport report;
    report.profile_name = "PDF/UA-1 validation profile";
    Case const cases[] = {
        {"a report", report, std::nullopt},
        {"cancelled", failed(ValidateErrorKind::Cancelled), backend::Cancelled {}},
        {"a time-out", failed(ValidateErrorKind::Timeout),
            std::string("veraPDF did not finish within 300s and was killed")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fakes.validated = c.run;
        // The flag stays false throughout, so the Cancelled outcome comes from the run's error and
        // not from the flag.
        auto const cancel = std::make_shared<std::atomic<bool>>(false);
        auto const outcome = backend.validate("a.pdf", ValidationProfile {}, cancel);
        if (!c.failure) {
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->profile_name, report.profile_name);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), *c.failure);
        }
    }
}

} // namespace
} // namespace quorven::verapdf
