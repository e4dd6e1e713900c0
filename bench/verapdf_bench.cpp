// veraPDF on the largest tagged file of the corpus, two ways in the same
// run: the `verapdf` launcher started directly with the arguments that the
// validation passes, and the `validate` subcommand of the built program
// (load, Java and installation discovery, the run, the report, the
// locations). Then what our side adds to veraPDF's own time, each part on
// its own: reading the real report (parsed once beforehand to get it) and
// finding the location of each of its findings in the loaded document.
//
// Skipped, with a message, when Java or the veraPDF installation that
// scripts/setup-verapdf.sh puts into the data directory is missing, or the
// corpus is not found.

#include <quorven/core/document.h>
#include <quorven/core/findings.h>
#include <quorven/verapdf/install.h>
#include <quorven/verapdf/report.h>
#include <quorven/verapdf/validate.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/process.h>
#include <quorven/testing/verapdf.h>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace core = quorven::core;
namespace fs = std::filesystem;
namespace verapdf = quorven::verapdf;

// Each veraPDF run takes many seconds; a few of them are enough.
constexpr int program_iterations = 3;

// Runs a program to its end; a run that fails stops the benchmark.
void program(benchmark::State& state, std::vector<std::string> const& argv)
{
    for (auto _ : state) {
        auto const result = quorven::testkit::run_tool(argv, {.max_output = std::uint64_t {1} << 30});
        // veraPDF exits with 1 for a file that is not compliant.
        if (!result || result->exit_code < 0 || result->exit_code > 1) {
            state.SkipWithError(fmt::format("{} failed: {}", argv[0], result ? result->err : "not started").c_str());
            return;
        }
        state.counters["output_bytes"] = static_cast<double>(result->out.size());
    }
}

void parse(benchmark::State& state, std::string const& xml)
{
    std::size_t findings = 0;
    for (auto _ : state) {
        auto report = verapdf::report::parse_report(xml);
        if (!report) {
            state.SkipWithError(verapdf::report_error_text(report.error()).c_str());
            return;
        }
        findings = report->findings.size();
        benchmark::DoNotOptimize(report->findings.data());
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.counters["report_bytes"] = static_cast<double>(xml.size());
}

void locate(benchmark::State& state, core::Document const* document, verapdf::ValidationReport const* report)
{
    std::size_t located = 0;
    for (auto _ : state) {
        auto const findings = core::resolve_finding_location(*document, report->findings);
        located = static_cast<std::size_t>(std::ranges::count_if(
            findings, [](core::LocatedFinding const& finding) { return finding.target.has_value(); }));
        benchmark::DoNotOptimize(findings.data());
    }
    state.counters["findings"] = static_cast<double>(report->findings.size());
    state.counters["located"] = static_cast<double>(located);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    auto const largest = quorven::testkit::largest_tagged_corpus_pdf();
    auto const home = quorven::testkit::verapdf_dir();
    auto const java = verapdf::install::find_java();
    auto const skipped = [](char const* why) {
        std::fprintf(stderr, "veraPDF benchmarks skipped: %s\n", why);
        benchmark::Shutdown();
        return 0;
    };
    if (!largest) {
        return skipped("corpus not found: set QUORVEN_CORPUS_DIR to the folder that holds MANIFEST.tsv");
    }
    if (!home) {
        return skipped("veraPDF not found in the data directory: run scripts/setup-verapdf.sh");
    }
    if (!java) {
        return skipped("no Java 11 or newer on PATH or in JAVA_HOME");
    }
    auto const installation = verapdf::install::detect_installation(java->path, *home);
    if (!installation) {
        return skipped("the veraPDF folder is not a working installation");
    }

    // The real report and the loaded document, made once before any timing
    // and kept until the end.
    fs::path const pdf = largest->path;
    using namespace std::chrono_literals;
    auto const report = verapdf::run_validation(*installation, pdf, verapdf::ValidationProfile {}, 600s);
    if (!report) {
        std::fprintf(stderr, "veraPDF benchmarks: the first run failed: %s\n",
            verapdf::validate_error_text(report.error()).c_str());
        return 1;
    }
    auto bytes = quorven::testkit::read_file(pdf);
    if (!bytes) {
        std::fprintf(stderr, "veraPDF benchmarks: cannot read %s\n", pdf.c_str());
        return 1;
    }
    auto const document = core::load_document(pdf.native(), std::move(*bytes));
    if (!document) {
        std::fprintf(stderr, "veraPDF benchmarks: cannot load %s: %s\n", pdf.c_str(),
            core::load_error_chain(document.error()).c_str());
        return 1;
    }

    std::string const name = largest->file;
    std::vector<std::string> const direct {(*home / "verapdf").native(), "--format", "xml", "--maxfailuresdisplayed",
        "-1", "--flavour", "ua1", fs::canonical(pdf).native()};
    std::vector<std::string> const validate {QUORVEN_CLI_PATH, "validate", pdf.native(), "--verapdf", home->native()};
    benchmark::RegisterBenchmark(fmt::format("BM_Validate/verapdf-direct/{}", name).c_str(), program, direct)
        ->Iterations(program_iterations)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark(fmt::format("BM_Validate/quorven-validate/{}", name).c_str(), program, validate)
        ->Iterations(program_iterations)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark(fmt::format("BM_ReportParse/{}", name).c_str(), parse, report->xml)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("BM_FindingLocate/{}", name).c_str(), locate, &*document, &*report)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
