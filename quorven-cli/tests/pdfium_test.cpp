// Finding, binding and drawing with PDFium, with the real library that the
// setup script fetches copied into scratch folders, and the `compare`
// subcommand run as a child process against it.

#include <quorven/cli/compare_command.h>
#include <quorven/cli/pdfium.h>

#include "cli_run.h"
#include "pdfium_binding.h"
#include "pdfium_fixtures.h"

#include <quorven/testing/corpus.h>
#include <quorven/testing/environment.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <spng.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace quorven::cli {
namespace {

namespace fs = std::filesystem;
using clitest::run_cli;
using pdfium::Candidate;
using testing_support::real_pdfium;
using testkit::ScratchDir;

// load_library's error text and the child's error line both carry this prefix before the actual
// reason. The tests build their expected messages by appending to it, so its wording, the colon
// and the trailing space are all compared exactly.
constexpr char const* loading_context = "loading PDFium; run `bash scripts/setup-pdfium.sh` or pass --pdfium <path>: ";

// A shared library that is not PDFium: the zlib this program runs with.
fs::path other_library()
{
    // dladdr tells which loaded object an address lies in, so the address of a zlib function leads
    // to the file zlib came from, with no path guessed. When the lookup fails the result is an
    // empty path, which RequiredFunctionsAreLookedUp asserts against before opening it.
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&::zlibVersion), &info) == 0 || !info.dli_fname) {
        return {};
    }
    // canonical makes the path absolute and resolves symbolic links, so the result names the real
    // file. It throws when that file does not exist.
    return fs::canonical(info.dli_fname);
}

// What a scratch file is made of.
enum class Content : std::uint8_t {
    Library,
    Text,
    Folder,
    // A symbolic link to "real.so" at the top of the scratch folder.
    Link,
};

// Builds one entry of a scratch folder. Library and Link dereference real_pdfium(), so a test must
// have passed QUORVEN_SKIP_WITHOUT_PDFIUM() before it calls this. The ASSERT inside returns from
// this function only: the failure is recorded, but the calling test goes on.
void make(ScratchDir const& dir, std::string const& name, Content content)
{
    auto const path = dir.file(name);
    // Names such as "p/lib/libpdfium.so" bring their own folders, and neither the copy nor the
    // link below would create them.
    fs::create_directories(path.parent_path());
    switch (content) {
    case Content::Library:
        // Overwriting lets the same name be made twice, as happens to "real.so" when a folder gets
        // more than one link.
        fs::copy_file(*real_pdfium(), path, fs::copy_options::overwrite_existing);
        break;
    case Content::Text:
        ASSERT_TRUE(testkit::write_file(path, std::string_view("not a library\n")));
        break;
    case Content::Folder:
        fs::create_directories(path);
        break;
    case Content::Link:
        // The target is made first, at the top of the scratch folder and outside the folder being
        // searched, so the search can reach it only through the link.
        make(dir, "real.so", Content::Library);
        fs::create_symlink(dir.file("real.so"), path);
        break;
    }
}

// Each row builds its files in a scratch folder of its own, turns its relative names into paths
// there and compares what locate_library returns. A found library is compared by path, a failed
// search by the list of places it reports.
TEST(PdfiumLocateTest, EachRuleOverAScratchFolder)
{
    QUORVEN_SKIP_WITHOUT_PDFIUM();
    using enum Candidate::Kind;
    struct Case {
        char const* name;
        std::vector<std::pair<std::string, Content>> files;
        std::vector<std::pair<Candidate::Kind, std::string>> candidates;
        std::optional<std::string> explicit_path;
        // Relative to the scratch folder; nothing for NotFound.
        std::optional<std::string> found;
    };
    // Given and Default places follow different rules. A Given place may be the file, the folder
    // with the library, or the folder with lib/. A Default place is a folder of version folders,
    // each with its own lib/, which is why neither d/libpdfium.so nor d/lib/libpdfium.so is found.
    // Versions compare as numbers: notes counts as 0 and loses to 0.9, though it sorts after it as
    // text. 01 and 1 are equal, so the path decides and d/1 comes before d/01.
    Case const cases[] = {
        {"a given file with any name", {{"anything.bin", Content::Library}}, {{Given, "anything.bin"}}, {},
            "anything.bin"},
        {"a given folder holding the library", {{"p/libpdfium.so", Content::Library}}, {{Given, "p"}}, {},
            "p/libpdfium.so"},
        {"a given folder holding lib/ with the library", {{"p/lib/libpdfium.so", Content::Library}}, {{Given, "p"}}, {},
            "p/lib/libpdfium.so"},
        {"the folder itself before its lib/",
            {{"p/libpdfium.so", Content::Library}, {"p/lib/libpdfium.so", Content::Library}}, {{Given, "p"}}, {},
            "p/libpdfium.so"},
        {"the other platform's name is accepted", {{"p/lib/libpdfium.dylib", Content::Library}}, {{Given, "p"}}, {},
            "p/lib/libpdfium.dylib"},
        {"the platform's own name first",
            {{"p/libpdfium.dylib", Content::Library}, {"p/libpdfium.so", Content::Library}}, {{Given, "p"}}, {},
            "p/libpdfium.so"},
        {"a symbolic link to the library is followed", {{"p/current", Content::Link}}, {{Given, "p/current"}}, {},
            "p/current"},
        {"a folder named like the library is not the library",
            {{"p/libpdfium.so", Content::Folder}, {"p/lib/libpdfium.so", Content::Library}}, {{Given, "p"}}, {},
            "p/lib/libpdfium.so"},
        {"a missing given place", {}, {{Given, "none"}}, {}, std::nullopt},
        {"a given folder without the library", {{"p/other.so", Content::Library}}, {{Given, "p"}}, {}, std::nullopt},
        {"version folders newest first",
            {{"d/7215/lib/libpdfium.so", Content::Library}, {"d/7300/lib/libpdfium.so", Content::Library},
                {"d/notes/lib/libpdfium.so", Content::Library}},
            {{Default, "d"}}, {}, "d/7300/lib/libpdfium.so"},
        {"a longer version of the same numbers is newer",
            {{"d/7300/lib/libpdfium.so", Content::Library}, {"d/7300.1/lib/libpdfium.so", Content::Library}},
            {{Default, "d"}}, {}, "d/7300.1/lib/libpdfium.so"},
        {"a version folder without the library is passed over",
            {{"d/7300/VERSION", Content::Text}, {"d/7215/lib/libpdfium.so", Content::Library}}, {{Default, "d"}}, {},
            "d/7215/lib/libpdfium.so"},
        {"a name that is no number counts as version 0",
            {{"d/notes/lib/libpdfium.so", Content::Library}, {"d/7300", Content::Folder}}, {{Default, "d"}}, {},
            "d/notes/lib/libpdfium.so"},
        {"version 0 is older than 0.9",
            {{"d/notes/lib/libpdfium.so", Content::Library}, {"d/0.9/lib/libpdfium.so", Content::Library}},
            {{Default, "d"}}, {}, "d/0.9/lib/libpdfium.so"},
        {"equal versions in descending order of path",
            {{"d/01/lib/libpdfium.so", Content::Library}, {"d/1/lib/libpdfium.so", Content::Library}}, {{Default, "d"}},
            {}, "d/1/lib/libpdfium.so"},
        {"a file among the version folders is not one",
            {{"d/9999", Content::Library}, {"d/1/lib/libpdfium.so", Content::Library}}, {{Default, "d"}}, {},
            "d/1/lib/libpdfium.so"},
        {"a default place holds no library at its top",
            {{"d/libpdfium.so", Content::Library}, {"d/lib/libpdfium.so", Content::Library}}, {{Default, "d"}}, {},
            std::nullopt},
        {"a default place that cannot be listed is skipped", {{"p/libpdfium.so", Content::Library}},
            {{Default, "missing"}, {Given, "p"}}, {}, "p/libpdfium.so"},
        {"the first candidate that finds a library wins",
            {{"p/libpdfium.so", Content::Library}, {"d/1/lib/libpdfium.so", Content::Library}},
            {{Given, "none"}, {Default, "d"}, {Given, "p"}}, {}, "d/1/lib/libpdfium.so"},
        {"--pdfium is the only candidate", {{"d/1/lib/libpdfium.so", Content::Library}}, {{Default, "d"}}, "none",
            std::nullopt},
        {"--pdfium naming a folder with lib/", {{"q/lib/libpdfium.so", Content::Library}}, {{Given, "none"}}, "q",
            "q/lib/libpdfium.so"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder left over from an earlier row could satisfy a later search, so the scratch
        // folder lives for one row only.
        ScratchDir const dir("quorven-pdfium-locate");
        for (auto const& [name, content] : c.files) {
            make(dir, name, content);
        }
        std::vector<Candidate> candidates;
        for (auto const& [kind, name] : c.candidates) {
            // The candidates keep the order of the row. That order decides which library wins, and
            // NotFound lists the places in the same order.
            candidates.push_back(Candidate {kind, dir.file(name)});
        }
        // An explicit path goes in beside the candidates and not in their place, so the rows with
        // --pdfium show that locate_library itself sets the candidates aside.
        std::optional<fs::path> const explicit_path
            = c.explicit_path ? std::optional(dir.file(*c.explicit_path)) : std::nullopt;
        auto const found = pdfium::locate_library(candidates, explicit_path);
        if (c.found) {
            ASSERT_TRUE(found.has_value()) << pdfium::error_text(found.error());
            // The path is expected as it was reached, not resolved: the row with the symbolic link
            // expects p/current and not real.so.
            EXPECT_EQ(*found, dir.file(*c.found));
            continue;
        }
        ASSERT_FALSE(found.has_value()) << *found;
        // The candidates themselves are listed, not the files tried.
        pdfium::NotFound expected;
        // With an explicit path the error names that path alone. In the row "--pdfium is the only
        // candidate" the folder d does hold a library, yet only "none" is reported as searched.
        if (explicit_path) {
            expected.searched.push_back(*explicit_path);
        } else {
            for (auto const& candidate : candidates) {
                expected.searched.push_back(candidate.path);
            }
        }
        EXPECT_EQ(found.error(), pdfium::PdfiumEngineError {expected});
    }
}

// candidate_list works on the values it is handed, and the paths in these rows need not exist. The
// test therefore needs neither PDFium nor a scratch folder and has no skip.
TEST(PdfiumLocateTest, CandidateListFromTheEnvironment)
{
    using enum Candidate::Kind;
    // The place below HOME that is expected when neither QUORVEN_DATA_DIR nor XDG_DATA_HOME gives
    // one.
    std::string const home_data = "/home/u/.local/share/quorven/pdfium";
    struct Case {
        char const* name;
        pdfium::SearchPlaces places;
        std::optional<fs::path> explicit_path;
        std::vector<Candidate> expected;
    };
    // The order is QUORVEN_PDFIUM, the workspace, then one data directory. Empty and relative
    // values differ: an empty QUORVEN_DATA_DIR falls back to HOME, while a relative one yields no
    // data directory at all, even with HOME set. A relative path is dropped when it comes from
    // QUORVEN_PDFIUM but kept as written when it comes from --pdfium.
    Case const cases[] = {
        {"nothing set", {}, {}, {}},
        {"QUORVEN_PDFIUM names a place", {.pdfium_variable = "/opt/pdfium"}, {}, {{Given, "/opt/pdfium"}}},
        {"empty QUORVEN_PDFIUM counts as unset", {.pdfium_variable = ""}, {}, {}},
        {"\"required\" counts as unset", {.pdfium_variable = "required"}, {}, {}},
        {"a relative QUORVEN_PDFIUM is not searched", {.pdfium_variable = "lib/libpdfium.so"}, {}, {}},
        {"the workspace, then the data directory",
            {.pdfium_variable = "/opt/p",
                .workspace = fs::path("/w/pdfium"),
                .data = {.quorven_data_dir = "/data", .home = "/home/u"}},
            {}, {{Given, "/opt/p"}, {Default, "/w/pdfium"}, {Default, "/data/pdfium"}}},
        {"HOME without QUORVEN_DATA_DIR", {.data = {.home = "/home/u"}}, {}, {{Default, home_data}}},
        {"XDG_DATA_HOME before HOME", {.data = {.xdg_data_home = "/x", .home = "/home/u"}}, {},
            {{Default, "/x/quorven/pdfium"}}},
        {"an empty QUORVEN_DATA_DIR falls back to HOME", {.data = {.quorven_data_dir = "", .home = "/home/u"}}, {},
            {{Default, home_data}}},
        {"a relative data directory is left out", {.data = {.quorven_data_dir = "data", .home = "/home/u"}}, {}, {}},
        {"--pdfium alone, whatever else is set",
            {.pdfium_variable = "/opt/p", .workspace = fs::path("/w"), .data = {.home = "/home/u"}},
            fs::path("rel/lib.so"), {{Given, "rel/lib.so", false}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pdfium::candidate_list(c.places, c.explicit_path), c.expected);
    }

    {
        // The byte 0xFF cannot occur in UTF-8 text. Such a value must read as an unset variable,
        // not as a damaged path. The block ends the change before the next one sets the same
        // variable, since the environment belongs to the whole process.
        testkit::ScopedEnvironment const env({{"QUORVEN_PDFIUM", "/opt/\xff/pdfium"}});
        EXPECT_FALSE(pdfium::current_search_places().pdfium_variable.has_value());
    }
    {
        // HOME is removed on purpose. It is set on most machines, and the last expectation of this
        // block would otherwise depend on who runs the test.
        testkit::ScopedEnvironment const env(
            {{"QUORVEN_PDFIUM", "/opt/p"}, {"QUORVEN_DATA_DIR", "/d"}, {"HOME", std::nullopt}});
        auto const places = pdfium::current_search_places();
        EXPECT_EQ(places.pdfium_variable, "/opt/p");
        EXPECT_EQ(places.data.quorven_data_dir, "/d");
        EXPECT_FALSE(places.data.home.has_value());
    }

    // An empty list has a wording of its own, so the message still reads as a sentence when there
    // was no place to look in.
    EXPECT_EQ(pdfium::error_text(pdfium::NotFound {}), "no PDFium library found (searched nowhere)");
    EXPECT_EQ(pdfium::error_text(pdfium::NotFound {{"/w/pdfium", "/d/pdfium"}}),
        "no PDFium library found (searched /w/pdfium, /d/pdfium)");
}

// library_version is asked about paths, not loaded libraries. It draws on a VERSION file near the
// library and on folder names, so these rows run without PDFium and need no skip.
TEST(PdfiumLocateTest, VersionText)
{
    struct Case {
        char const* name;
        // The library's path in the scratch folder.
        std::string library;
        // Where the VERSION file goes and what it says.
        std::optional<std::pair<std::string, std::string>> version_file;
        std::string expected;
    };
    // A VERSION file counts only when all four keys have a number, and the result is always in the
    // order MAJOR, MINOR, BUILD, PATCH. Otherwise a folder name made of numbers and dots is used,
    // and failing that "unknown". The first usable value of a key wins: " MAJOR = +5 " gives 5 and
    // the later MAJOR=9 is ignored, but MAJOR=x is no number, so the MAJOR=6 after it counts.
    Case const cases[] = {
        {"all four keys", "133/lib/libpdfium.so", {{"133/VERSION", "MAJOR=133\nMINOR=0\nBUILD=6943\nPATCH=1\n"}},
            "133.0.6943.1"},
        {"the file wins over the folder's name", "chromium/lib/libpdfium.so",
            {{"chromium/VERSION", "PATCH=4\nBUILD=3\nMINOR=2\nMAJOR=1\n"}}, "1.2.3.4"},
        {"without PATCH the folder's name", "7300/lib/libpdfium.so",
            {{"7300/VERSION", "MAJOR=133\nMINOR=0\nBUILD=6943\n"}}, "7300"},
        {"a folder named chromium without a full file", "chromium/lib/libpdfium.so",
            {{"chromium/VERSION", "MAJOR=133\n"}}, "unknown"},
        {"no VERSION file, a dotted folder name", "7300.1/lib/libpdfium.so", {}, "7300.1"},
        {"spaces, CR LF, a plus sign, the first line for a key", "v/lib/libpdfium.so",
            {{"v/VERSION", " MAJOR = +5 \r\nMAJOR=9\r\nMINOR=0\r\nBUILD=7\r\nPATCH=8\r\n"}}, "5.0.7.8"},
        {"values that are no number are passed over", "v/lib/libpdfium.so",
            {{"v/VERSION", "MAJOR=x\nMAJOR=6\nMINOR=-1\nMINOR=1\nBUILD=1.5\nBUILD=2\nPATCH=\nPATCH=3\n"}}, "6.1.2.3"},
        {"a library beside its VERSION file", "8000/libpdfium.so",
            {{"8000/VERSION", "MAJOR=1\nMINOR=1\nBUILD=1\nPATCH=1\n"}}, "1.1.1.1"},
        {"a library in a numbered folder of its own", "8000/libpdfium.so", {}, "8000"},
        {"a system library does not read a VERSION two folders up", "usr/lib/x86_64-linux-gnu/libpdfium.so",
            {{"usr/lib/VERSION", "MAJOR=1\nMINOR=2\nBUILD=3\nPATCH=4\n"}}, "unknown"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir const dir("quorven-pdfium-version");
        // The library is an empty file, which shows that the version is found without reading or
        // loading the library.
        ASSERT_TRUE(testkit::write_file(dir.file(c.library), std::string_view("")));
        if (c.version_file) {
            ASSERT_TRUE(testkit::write_file(dir.file(c.version_file->first), c.version_file->second));
        }
        EXPECT_EQ(pdfium::library_version(dir.file(c.library)), c.expected);
    }
    // These two paths have no named folder above the file: the parent is the root in one and empty
    // in the other. Both must end in "unknown" and not in an error.
    EXPECT_EQ(pdfium::library_version("/libpdfium.so"), "unknown");
    EXPECT_EQ(pdfium::library_version("libpdfium.so"), "unknown");
}

// Calls bind directly on handles opened here, so it tests the lookup of functions without the
// search and the once-per-process rule of load_library.
TEST(PdfiumBindingTest, RequiredFunctionsAreLookedUp)
{
    QUORVEN_SKIP_WITHOUT_PDFIUM();
    auto const other = other_library();
    ASSERT_FALSE(other.empty());
    // This library is already in the process, so dlopen returns another reference to it and the
    // dlclose below only gives that reference back. RTLD_LOCAL keeps the symbols of a library
    // opened here from resolving references in libraries loaded later.
    void* const zlib = ::dlopen(other.c_str(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(zlib, nullptr);
    auto const refused = pdfium::binding::bind(zlib);
    ASSERT_FALSE(refused.has_value());
    // The error names the first function that is missing. FailuresAndTheirMessages expects the
    // same words at the end of the command's error line.
    EXPECT_EQ(refused.error(), "the library has no function FPDF_InitLibrary");
    ::dlclose(zlib);

    // The function pointers in the table point into this library and are good only while it stays
    // loaded, so the handle is kept open.
    void* const real = ::dlopen(real_pdfium()->c_str(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(real, nullptr);
    auto const table = pdfium::binding::bind(real);
    ASSERT_TRUE(table.has_value()) << table.error();
    EXPECT_NE(table->close_document, nullptr);
    EXPECT_NE(table->on_after_load_page, nullptr);
    EXPECT_NE(table->on_before_close_page, nullptr);
}

// What a fake PDFium answers, for the reasons of a page that does not load.
unsigned long fake_last_error = 0;
// A plain function has no state of its own to answer from, so the answer sits in fake_last_error,
// which the test sets before each call.
unsigned long fake_get_last_error()
{
    return fake_last_error;
}
// Two pages make 0 and 1 the valid indexes, so the rows can ask for page 1 inside the list and
// page 2 just past it. The document is ignored, which is why the test can pass a null one.
int fake_page_count(pdfium::binding::Document)
{
    return 2;
}

// FPDF_LoadPage sets no error code of its own, so a page that does not load
// is explained by the code when one is set and by the page list otherwise.
TEST(PdfiumBindingTest, ReasonsForAPageThatDoesNotLoad)
{
    struct Case {
        unsigned long code;
        bool page_count;
        std::uint32_t page;
        char const* reason;
    };
    // A code other than 0 decides alone, even for page 0, which is in the list. With code 0 the
    // page count decides: page 2 of 2 is past the end, so the list is blamed, while page 1 is
    // listed, so its object is. Without a page count function, all that can be said is that no
    // code was set.
    Case const cases[] = {
        {1, true, 0, "unknown error"},
        {2, true, 0, "the file cannot be found or opened"},
        {3, true, 0, "the file is not a PDF or is damaged"},
        {4, true, 0, "a password is required or the password is wrong"},
        {5, true, 0, "the security handler is not supported"},
        {6, true, 0, "the page is missing or its content is damaged"},
        {7, true, 0, "error code 7"},
        {0, true, 2, "PDFium's page list has 2 pages"},
        {0, true, 1, "PDFium cannot read the page object"},
        {0, false, 1, "PDFium set no error code"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.reason);
        // Only the two functions that the explanation needs are filled in. The table is new for
        // every row, so nothing carries over from the row before.
        pdfium::binding::FunctionTable table;
        table.get_last_error = fake_get_last_error;
        // A null pointer stands for a library without this function. page_load_failure has to test
        // it before the call, and the last row would crash if it did not.
        table.get_page_count = c.page_count ? fake_page_count : nullptr;
        fake_last_error = c.code;
        EXPECT_EQ(pdfium::binding::page_load_failure(table, nullptr, c.page), c.reason);
    }
}

raw::Bytes square_page()
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 80] /Contents 4 0 R >>")
        .add_stream(4, "", "0 0 1 rg 20 20 40 30 re f 1 0 0 RG 3 w 70 10 m 110 70 l S")
        .set_root(raw::ObjRef {1, 0});
    return builder.build();
}

// The first use races on eight threads, then two compare runs in the same
// process: PDFium is bound and initialised once, and every caller gets the
// same library.
TEST(PdfiumBindingTest, BindsOncePerProcess)
{
    QUORVEN_SKIP_WITHOUT_PDFIUM();
    auto const places = testing_support::real_places();
    // Each thread writes only its own slot, so the array needs no lock.
    std::array<std::shared_ptr<pdfium::LoadedPdfium const>, 8> loaded;
    {
        // The inner block is what joins the threads: the destructor of jthread waits for each one
        // when the vector goes out of scope. Reading the slots before that would race with the
        // threads.
        std::vector<std::jthread> threads;
        for (auto& slot : loaded) {
            threads.emplace_back([&slot, &places] {
                auto result = pdfium::load_library(places, std::nullopt);
                // A failed load leaves the slot null, and the check is made after the join, on the
                // test's own thread, where an ASSERT can end the test.
                if (result) {
                    slot = *result;
                }
            });
        }
    }
    for (auto const& slot : loaded) {
        ASSERT_NE(slot, nullptr);
        // Comparing shared pointers compares addresses, so this demands one shared object and not
        // merely equal contents.
        EXPECT_EQ(slot, loaded[0]);
    }
    EXPECT_EQ(pdfium::bind_count(), 1U);
    EXPECT_EQ(loaded[0]->path, *real_pdfium());
    EXPECT_EQ(loaded[0]->version, pdfium::library_version(*real_pdfium()));

    ScratchDir const dir("quorven-pdfium-once");
    ASSERT_TRUE(testkit::write_file(dir.file("square.pdf"), square_page()));
    // run_compare writes its result to an Output over a descriptor. /dev/null takes it, so the
    // JSON does not mix with the test's own output.
    int const null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null_fd, 0);
    for (int run = 0; run < 2; ++run) {
        Output out(null_fd);
        command::Compare compare;
        compare.file = dir.file("square.pdf");
        compare.output = dir.file("diff.png");
        // Naming the file that is already loaded must be accepted as the same library, on the
        // first run as well as the second.
        compare.pdfium = *real_pdfium();
        auto const result = run_compare(compare, out, false);
        ASSERT_TRUE(result.has_value()) << result.error().full_text();
    }
    ::close(null_fd);
    EXPECT_EQ(pdfium::bind_count(), 1U);

    // Without --pdfium the loaded library is reused without a search; the
    // same file by another path is the same library; another file is not.
    EXPECT_EQ(*pdfium::load_library(pdfium::SearchPlaces {}, std::nullopt), loaded[0]);
    // The link has another path but leads to the same file, so the loaded library has to be
    // recognised by the file and not by the text of its path.
    fs::create_symlink(*real_pdfium(), dir.file("link.so"));
    EXPECT_EQ(*pdfium::load_library(pdfium::SearchPlaces {}, dir.file("link.so")), loaded[0]);
    // The copy has the same bytes but is a separate file, so equal content does not count as the
    // same library. The refusal leaves the loaded library in place, and the bind count stays at 1.
    fs::copy_file(*real_pdfium(), dir.file("copy.so"));
    auto const rebound = pdfium::load_library(pdfium::SearchPlaces {}, dir.file("copy.so"));
    ASSERT_FALSE(rebound.has_value());
    EXPECT_EQ(rebound.error().full_text(),
        std::string(loading_context) + "PDFium is already loaded from " + real_pdfium()->string()
            + " and cannot be rebound to " + dir.file("copy.so").string());
    EXPECT_EQ(pdfium::bind_count(), 1U);
}

TEST(PdfiumRenderTest, DrawsAtTheBuiltInSizeInRgbaOrder)
{
    QUORVEN_SKIP_WITHOUT_PDFIUM();
    // render_page is given no library. It draws with the one loaded for the process, so the load
    // has to come first.
    ASSERT_TRUE(pdfium::load_library(testing_support::real_places(), std::nullopt).has_value());
    auto document = core::load_document("square.pdf", square_page());
    ASSERT_TRUE(document.has_value());
    // At scale 2 the page of 120 by 80 points becomes 240 by 160 pixels.
    auto const pixmap = pdfium::render_page(*document, 0, 2.0F);
    ASSERT_TRUE(pixmap.has_value()) << pdfium::error_text(pixmap.error());
    EXPECT_EQ(pixmap->width, 240U);
    EXPECT_EQ(pixmap->height, 160U);
    // Four bytes a pixel with no padding between rows gives 153600 bytes. The index computed below
    // relies on exactly this layout, so the test stops here if the size is off.
    ASSERT_EQ(pixmap->pixels.size(), 240U * 160U * 4U);
    // Reads a pixel counted from the top left corner. For (80, 90) the index is (90 * 240 + 80) *
    // 4 = 86720. y is widened to size_t first, so the product is not computed in 32 bits.
    auto const at = [&](std::uint32_t x, std::uint32_t y) {
        std::size_t const i = (std::size_t {y} * pixmap->width + x) * 4;
        return std::array<std::uint8_t, 4> {
            pixmap->pixels[i], pixmap->pixels[i + 1], pixmap->pixels[i + 2], pixmap->pixels[i + 3]};
    };
    // The blue square spans x 40..120 and y 60..120 in pixels from the top.
    EXPECT_EQ(at(80, 90), (std::array<std::uint8_t, 4> {0, 0, 255, 255}));
    // Where the page draws nothing the bitmap must be opaque white, not transparent. The blue
    // pixel checked above settles the channel order: in BGRA order its bytes would be 255, 0, 0,
    // 255.
    EXPECT_EQ(at(5, 5), (std::array<std::uint8_t, 4> {255, 255, 255, 255}));

    // The size rules are the built-in renderer's, and so are its errors.
    auto const zero = pdfium::render_page(*document, 0, 0.0F);
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(pdfium::error_text(zero.error()), "scale must be finite and positive");
    // 120 * 1000 by 80 * 1000 pixels would take 38.4 billion bytes. The limit of 16384 pixels per
    // side allows this page a scale of about 136.
    auto const huge = pdfium::render_page(*document, 0, 1000.0F);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(pdfium::error_text(huge.error()), "a 120000 x 80000 pixel bitmap is outside 1..=16384 pixels per side");
    // Page indexes start at 0, so 1 is the first index past the end of a document with one page.
    auto const missing = pdfium::render_page(*document, 1, 1.0F);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(pdfium::error_text(missing.error()), "page 1 does not exist, the document has 1 pages");
}

// A pixel's delta is the largest difference in any of its four channels, alpha included, and it
// differs only when the delta is above the tolerance. Differing pixels are drawn red, the others
// as the grey of our image, or white where ours has no pixel. A pixel that only one image has gets
// delta 255. The mean is taken over all pixels of the result: deltas 0 and 255 give 127.5.
TEST(PixelDiffTest, DeltasColoursAndFigures)
{
    using Pixel = std::array<std::uint8_t, 4>;
    struct Case {
        char const* name;
        std::vector<std::uint8_t> ours;
        std::uint32_t ours_width;
        std::vector<std::uint8_t> theirs;
        std::uint32_t theirs_width;
        std::uint8_t tolerance;
        std::vector<Pixel> expected;
        std::uint64_t differing;
        std::uint8_t max_delta;
        double mean;
    };
    // One row each. The grey of (200, 100, 50) is (59800 + 58700 + 5700) /
    // 1000 = 124.
    Case const cases[] = {
        {"identical images are their luminance", {200, 100, 50, 255, 0, 0, 0, 255}, 2,
            {200, 100, 50, 255, 0, 0, 0, 255}, 2, 48, {{124, 124, 124, 255}, {0, 0, 0, 255}}, 0, 0, 0.0},
        {"48 in every channel still agrees", {200, 100, 50, 255}, 1, {152, 148, 98, 207}, 1, 48, {{124, 124, 124, 255}},
            0, 48, 48.0},
        {"49 in alpha alone differs", {200, 100, 50, 255}, 1, {200, 100, 50, 206}, 1, 48, {{255, 0, 0, 255}}, 1, 49,
            49.0},
        {"tolerance 0 counts any difference", {10, 10, 10, 255}, 1, {10, 11, 10, 255}, 1, 0, {{255, 0, 0, 255}}, 1, 1,
            1.0},
        {"an extra column of PDFium's is red", {200, 100, 50, 255}, 1, {200, 100, 50, 255, 9, 9, 9, 255}, 2, 48,
            {{124, 124, 124, 255}, {255, 0, 0, 255}}, 1, 255, 127.5},
        {"with tolerance 255 PDFium's extra column is white", {200, 100, 50, 255}, 1, {0, 0, 0, 0, 9, 9, 9, 255}, 2,
            255, {{124, 124, 124, 255}, {255, 255, 255, 255}}, 0, 255, 255.0},
        {"an extra column of ours is red", {200, 100, 50, 255, 0, 0, 0, 255}, 2, {200, 100, 50, 255}, 1, 48,
            {{124, 124, 124, 255}, {255, 0, 0, 255}}, 1, 255, 127.5},
        {"with tolerance 255 our extra column is grey", {200, 100, 50, 255, 0, 0, 0, 255}, 2, {200, 100, 50, 255}, 1,
            255, {{124, 124, 124, 255}, {0, 0, 0, 255}}, 0, 255, 127.5},
        {"empty images", {}, 0, {}, 0, 48, {}, 0, 0, 0.0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows of the table give only widths. An image of width 0 has to have height 0 as
        // well, so that its size agrees with its empty pixel data.
        auto const rows = [](std::uint32_t width) { return width == 0 ? 0U : 1U; };
        auto const result = diff::pixel_diff(
            {c.ours, c.ours_width, rows(c.ours_width)}, {c.theirs, c.theirs_width, rows(c.theirs_width)}, c.tolerance);
        // The result covers both images, so the wider one sets its width and no column of either
        // is lost.
        EXPECT_EQ(result.width, std::max(c.ours_width, c.theirs_width));
        // The loop below indexes the pixels by the expected count, so a wrong size has to end the
        // test before it reads past the end.
        ASSERT_EQ(result.pixels.size(), c.expected.size() * 4);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ((Pixel {result.pixels[i * 4], result.pixels[i * 4 + 1], result.pixels[i * 4 + 2],
                          result.pixels[i * 4 + 3]}),
                c.expected[i])
                << "pixel " << i;
        }
        EXPECT_EQ(result.differing, c.differing);
        EXPECT_EQ(result.max_delta, c.max_delta);
        EXPECT_DOUBLE_EQ(result.mean_delta, c.mean);
    }
}

// The compare subcommand as a child process.

// The header of a PNG file: its size, colour type and bit depth.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t colour_type = 0;
    std::uint8_t bit_depth = 0;
};

// Reads only the header, without decoding the image. The result is empty both when the file cannot
// be opened and when its header is not valid PNG, so a caller cannot tell the two apart.
std::optional<PngHeader> png_header(fs::path const& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return std::nullopt;
    }
    spng_ctx* context = spng_ctx_new(0);
    // libspng reads through this FILE but does not own it. The context is therefore freed first
    // and the file closed here afterwards.
    spng_set_png_file(context, file);
    spng_ihdr header {};
    std::optional<PngHeader> found;
    if (spng_get_ihdr(context, &header) == 0) {
        found = PngHeader {header.width, header.height, header.color_type, header.bit_depth};
    }
    spng_ctx_free(context);
    std::fclose(file);
    return found;
}

TEST(CompareCommandTest, WritesTheDifferenceImageAndPrintsItsFigures)
{
    QUORVEN_SKIP_WITHOUT_PDFIUM();
    ScratchDir const dir("quorven-compare");
    auto const pdf = dir.file("square.pdf").string();
    ASSERT_TRUE(testkit::write_file(pdf, square_page()));
    // The library lies in <version>/lib/, so two steps up from the file is the version folder.
    // Given to --pdfium, it makes the command look into lib/ by itself.
    auto const version_folder = real_pdfium()->parent_path().parent_path();
    // QUORVEN_PDFIUM as the file, and --pdfium as the version folder (the
    // library two levels down).
    struct Case {
        char const* name;
        std::optional<std::string> variable;
        std::vector<std::string> extra;
    };
    Case const cases[] = {
        {"QUORVEN_PDFIUM names the file", real_pdfium()->string(), {}},
        {"--pdfium names the version folder", std::nullopt, {"--pdfium", version_folder.string()}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The child process inherits this environment. An empty variable in the row removes
        // QUORVEN_PDFIUM, so a value set on the machine cannot help the --pdfium row along.
        testkit::ScopedEnvironment const env({{"QUORVEN_PDFIUM", c.variable}});
        // The capital extension is deliberate: PNG has to be accepted as the same format as png.
        auto const output = dir.file("diff.PNG").string();
        // Scale 1.5 turns 120 by 80 points into 180 by 120 pixels, the size expected below in both
        // the JSON and the image header.
        std::vector<std::string> args {"compare", pdf, "0", "-o", output, "--scale", "1.5"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto const result = run_cli(args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        auto const json = nlohmann::json::parse(result.out);
        // nlohmann::json keeps an object's members sorted by key, so this list proves which
        // members exist but not the order they were printed in. The check on the raw text further
        // down covers the first printed member.
        std::vector<std::string> keys;
        for (auto const& [key, value] : json.items()) {
            keys.push_back(key);
        }
        EXPECT_EQ(keys,
            (std::vector<std::string> {"differing_fraction", "differing_pixels", "height", "max_channel_delta",
                "mean_delta", "output", "pdfium_version", "width"}));
        EXPECT_TRUE(result.out.starts_with("{\"differing_fraction\":")) << result.out;
        EXPECT_EQ(json["output"], output);
        EXPECT_EQ(json["pdfium_version"], pdfium::library_version(*real_pdfium()));
        EXPECT_EQ(json["width"], 180);
        EXPECT_EQ(json["height"], 120);
        // Anti-aliasing of the two renderers differs at the edges only.
        EXPECT_LT(json["differing_fraction"].get<double>(), 0.02);
        // The fraction is over all 21600 pixels, so 216 differing pixels would give 0.01.
        // Comparing the doubles exactly also demands that the number is printed with enough digits
        // to be read back unchanged.
        EXPECT_EQ(json["differing_fraction"].get<double>(), json["differing_pixels"].get<double>() / (180.0 * 120.0));
        auto const header = png_header(output);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->width, 180U);
        EXPECT_EQ(header->height, 120U);
        EXPECT_EQ(header->colour_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
        EXPECT_EQ(header->bit_depth, 8);
        // pngcheck is an independent reader and checks the whole file, not just its header. It is
        // an extra: on a machine without the tool the test passes on the header alone.
        if (testkit::has_tool("pngcheck")) {
            auto const check = testkit::run_tool({"pngcheck", output});
            ASSERT_TRUE(check.has_value());
            EXPECT_EQ(check->exit_code, 0) << check->out;
        }
    }

    // Pretty output has the same members.
    auto const pretty = run_cli({"--pretty", "compare", pdf, "0", "-o", dir.file("p.png").string(), "--pdfium",
        real_pdfium()->string(), "--tolerance", "255"});
    // No channel can differ by more than 255, so tolerance 255 makes the number of differing
    // pixels exactly 0 whatever the two renderers draw. That is what allows the start of the
    // output to be compared as fixed text.
    ASSERT_EQ(pretty.exit_code, 0) << pretty.err;
    EXPECT_TRUE(pretty.out.starts_with("{\n  \"differing_fraction\": 0.0,\n  \"differing_pixels\": 0,\n"))
        << pretty.out;
}

// Every failure: one error line, the status, and no image written.
TEST(CompareCommandTest, FailuresAndTheirMessages)
{
    QUORVEN_SKIP_WITHOUT_PDFIUM();
    ScratchDir const dir("quorven-compare-errors");
    auto const pdf = dir.file("square.pdf").string();
    ASSERT_TRUE(testkit::write_file(pdf, square_page()));
    auto const real = real_pdfium()->string();
    // The file is named like the library, so the search accepts it and the failure comes from
    // loading it.
    auto const text_file = dir.file("text/libpdfium.so");
    ASSERT_TRUE(testkit::write_file(text_file, std::string_view("not a library\n")));
    auto const zlib = dir.file("zlib/libpdfium.so");
    fs::create_directories(zlib.parent_path());
    // A real shared library under PDFium's name: it loads, and fails only at the lookup of the
    // functions.
    fs::copy_file(other_library(), zlib);
    auto const shared = dir.file("shared/libpdfium.so");
    fs::create_directories(shared.parent_path());
    fs::copy_file(*real_pdfium(), shared);
    // The bits are added to those the copy already has, so it stays readable. Only the permissions
    // set it apart from the library that the other rows use.
    fs::permissions(shared, fs::perms::others_write | fs::perms::group_write, fs::perm_options::add);
    auto const output = dir.file("diff.png").string();

    struct Case {
        char const* name;
        std::optional<std::string> variable;
        std::vector<std::string> args;
        // Status 1 is for a command that was understood but failed, status 2 for arguments that
        // could not be accepted, such as tolerance 256 or the scale "wide".
        int status;
        // The whole line, or its start when `prefix` is set.
        std::string err;
        // Set where the rest of the line is not this test's to fix, such as the system loader's
        // own words about a file that is no library.
        bool prefix = false;
    };
    // The order of the work shows in the messages. Errors about the library carry the loading
    // prefix and do not name the PDF, while those after it begin with the path of the PDF. A scale
    // that neither renderer accepts is reported for MuPDF, which draws first.
    Case const cases[] = {
        {"no library at the given place", std::nullopt, {"--pdfium", dir.file("none").string()}, 1,
            "error: " + std::string(loading_context) + "no PDFium library found (searched " + dir.file("none").string()
                + ")\n"},
        {"a file that is not a library", std::nullopt, {"--pdfium", text_file.string()}, 1,
            "error: " + std::string(loading_context) + "cannot load the PDFium library " + text_file.string() + ": ",
            true},
        {"a library without PDFium's functions", std::nullopt, {"--pdfium", zlib.parent_path().string()}, 1,
            "error: " + std::string(loading_context) + "cannot load the PDFium library " + zlib.string()
                + ": the library has no function FPDF_InitLibrary\n"},
        {"QUORVEN_PDFIUM naming a library others can change", shared.string(), {}, 1,
            "error: " + std::string(loading_context) + "cannot load the PDFium library " + shared.string()
                + ": refusing to load it: the file " + shared.string() + " can be changed by other users\n"},
        {"a page out of range", std::nullopt, {"--pdfium", real, "--page-placeholder"}, 1,
            "error: " + pdf + ": page 3 out of range (document has 1): its only page is 0\n"},
        {"a scale of 0", std::nullopt, {"--pdfium", real, "--scale", "0"}, 1,
            "error: " + pdf + ": rendering page 0 with MuPDF: scale must be finite and positive\n"},
        {"a scale too large for either renderer", std::nullopt, {"--pdfium", real, "--scale", "1000"}, 1,
            "error: " + pdf
                + ": rendering page 0 with MuPDF: a 120000 x 80000 pixel bitmap is outside 1..=16384 pixels per "
                  "side\n"},
        {"a tolerance out of range", std::nullopt, {"--pdfium", real, "--tolerance", "256"}, 2, "error: ", true},
        {"a scale that is no number", std::nullopt, {"--pdfium", real, "--scale", "wide"}, 2, "error: ", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScopedEnvironment const env({{"QUORVEN_PDFIUM", c.variable}});
        std::vector<std::string> args {"compare", pdf, "0", "-o", output};
        for (auto const& arg : c.args) {
            // The page is a positional argument and cannot be appended like an option. This marker
            // never reaches the command: it changes the "0" at index 2 to "3".
            if (arg == "--page-placeholder") {
                args[2] = "3";
            } else {
                args.push_back(arg);
            }
        }
        auto const result = run_cli(args);
        EXPECT_EQ(result.exit_code, c.status);
        // Standard output stays empty on failure, so a script reading it never gets a partial
        // result.
        EXPECT_EQ(result.out, "");
        if (c.prefix) {
            EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
        } else {
            EXPECT_EQ(result.err, c.err);
        }
        // All rows share one output path. That works because none of them may create it, so an
        // image written by mistake also fails the rows after it.
        EXPECT_FALSE(fs::exists(output));
    }

    // The same library named with --pdfium is the user's explicit choice.
    auto const explicit_run = run_cli({"compare", pdf, "0", "-o", output, "--pdfium", shared.string()});
    // This is the file that was refused a moment ago when QUORVEN_PDFIUM named it. The permissions
    // have not changed; only the way it was named has.
    EXPECT_EQ(explicit_run.exit_code, 0) << explicit_run.err;
    // An image extension other than png fails after both renderings.
    auto const jpeg = run_cli({"compare", pdf, "0", "-o", dir.file("diff.jpg").string(), "--pdfium", real});
    // The run has a valid page and library, so the extension is the only thing that can fail it.
    EXPECT_EQ(jpeg.exit_code, 1);
    EXPECT_EQ(jpeg.err,
        "error: writing " + dir.file("diff.jpg").string() + ": unsupported image format `jpg`; only png is written\n");
}

// Files that one renderer opens and the other refuses: a clear message,
// status 1, and no image.
TEST(CompareCommandTest, FilesOnlyOneRendererOpens)
{
    QUORVEN_SKIP_WITHOUT_PDFIUM();
    ScratchDir const dir("quorven-compare-bad");
    auto const real = real_pdfium()->string();

    // The only page is a missing object: the built-in engine draws a blank
    // page, PDFium cannot load it.
    testkit::PdfBuilder missing_kid;
    // /Kids points to object 9, which is never added, while /Count still promises one page. Page 0
    // is therefore in range and fails only when its object is read, which leads to the reason for
    // code 0 and a page within the list.
    missing_kid.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [9 0 R] /Count 1 >>")
        .set_root(raw::ObjRef {1, 0});
    ASSERT_TRUE(testkit::write_file(dir.file("missing-kid.pdf"), missing_kid.build()));
    // The page tree reaches the page past a node whose /Kids holds itself;
    // the built-in engine does not load it.
    testkit::PdfBuilder cycle;
    // Node 4 comes before the real page in /Kids and lists itself as its child. A reader that
    // walks the tree in order enters the loop before it reaches object 3.
    cycle.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 1 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>")
        .add_object(4, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
        .set_root(raw::ObjRef {1, 0});
    ASSERT_TRUE(testkit::write_file(dir.file("cycle.pdf"), cycle.build()));

    struct Case {
        char const* name;
        std::string file;
        std::string err;
    };
    // A vector and not an array, because the rows from the corpus are added only when the corpus
    // is there.
    std::vector<Case> cases {
        {"PDFium refuses the page", dir.file("missing-kid.pdf").string(),
            "rendering page 0 with PDFium: PDFium cannot render the page: page 0 cannot be loaded: PDFium cannot "
            "read the page object\n"},
        {"the built-in engine cannot load the page", dir.file("cycle.pdf").string(),
            "rendering page 0 with MuPDF: the engine could not load page 0: cycle in page tree\n"},
    };
    // The corpus is optional. Without it the two files built above are still compared and the test
    // does not count as skipped.
    if (auto const corpus = testkit::corpus_dir()) {
        std::string const refused
            = "rendering page 0 with PDFium: PDFium cannot open the document: the file is not a PDF or is damaged\n";
        // A trailer without /Root, and one whose dictionary never closes:
        // the built-in engine finds the catalog by scanning the file.
        cases.push_back({"PDFium refuses a trailer without /Root",
            (*corpus / "structure/opf__T04_011_trailer-no-root-key-value-pair.pdf").string(), refused});
        cases.push_back({"PDFium refuses an unterminated trailer",
            (*corpus / "structure/pdfium__trailer_unterminated.pdf").string(), refused});
        // A cross-reference stream with an unknown filter: PDFium rebuilds
        // the table and finds a page, the built-in reader finds none.
        cases.push_back(
            {"the built-in reader finds no page", (*corpus / "structure/pdfdiff__UnknownFilter-xrefstm.pdf").string(),
                "page 0 out of range (document has 0)\n"});
    } else {
        std::printf("corpus not found: only the built file is compared\n");
    }
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const output = dir.file("diff.png");
        auto const result = run_cli({"compare", c.file, "0", "-o", output.string(), "--pdfium", real});
        EXPECT_EQ(result.exit_code, 1);
        // A signal of 0 means that the child ended by itself. Exit code 1 has to come from a
        // reported error and not from a crash inside one of the renderers.
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "error: " + c.file + ": " + c.err);
        EXPECT_FALSE(fs::exists(output));
    }
}

// A content stream that decodes past the raw reader's cap would make PDFium
// run out of memory and end the process: the page is refused before PDFium
// reads it, naming the stream, and a page under the cap is compared.
TEST(CompareCommandTest, ContentPastTheDecodeCapIsNotHandedToPdfium)
{
    QUORVEN_SKIP_WITHOUT_PDFIUM();
    ScratchDir const dir("quorven-compare-cap");
    auto const real = real_pdfium()->string();
    // Makes a compressed stream that decodes to the given number of MiB, beginning with real
    // drawing operators. The bytes are copied into a string, the form in which the builder is
    // given the stream.
    auto const flate = [](std::size_t mebibytes) {
        auto const data = testkit::zero_padded_flate("0 0 1 rg 10 10 50 50 re f ", mebibytes);
        return std::string(data.begin(), data.end());
    };
    // The limit of 268435456 bytes is 256 MiB, so 257 is just past it and 1 well below. The large
    // size runs first: its check that no image exists would fail if the successful run had already
    // written one to the same path.
    for (std::size_t const mebibytes : {257U, 1U}) {
        SCOPED_TRACE(mebibytes);
        testkit::PdfBuilder builder;
        // The page has two content streams and only the second is large. The message has to name 5
        // 0 R, which shows that every stream of the page is looked at and not just the first.
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [4 0 R 5 0 R] >>")
            .add_stream(4, "", "0 1 0 rg 0 0 5 5 re f")
            .add_stream(5, "/Filter /FlateDecode", flate(mebibytes))
            .set_root(raw::ObjRef {1, 0});
        auto const pdf = dir.file("page.pdf");
        ASSERT_TRUE(testkit::write_file(pdf, builder.build()));
        auto const output = dir.file("diff.png");
        auto const result = run_cli({"compare", pdf.string(), "0", "-o", output.string(), "--pdfium", real});
        // Checked for both sizes, since running out of memory would end the child with a signal
        // and not with an error line.
        EXPECT_EQ(result.signal, 0);
        if (mebibytes == 1) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            continue;
        }
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
            "error: " + pdf.string()
                + ": rendering page 0 with PDFium: content stream 5 0 R decodes to 268435456 bytes or more, the "
                  "decoding limit; PDFium would run out of memory on it, so the page is not handed to PDFium\n");
        EXPECT_FALSE(fs::exists(output));
    }
}

// PDFium decodes the cross-reference and object streams whole while it loads
// the file, and keeps the object streams: a file whose structure streams the
// raw reader could not read whole within its bounds is refused before PDFium
// loads it, naming the first such stream, and the same file with short
// streams is compared.
TEST(CompareCommandTest, StructureStreamsPastTheDecodeBoundsAreNotHandedToPdfium)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test, so nothing below it runs in these builds, though it is
    // still compiled.
    GTEST_SKIP() << "inflating gigabytes is too slow under sanitizers";
#endif
    QUORVEN_SKIP_WITHOUT_PDFIUM();
    using testkit::BombEncoding;
    using testkit::BombStream;
    ScratchDir const dir("quorven-compare-structure-cap");
    auto const real = real_pdfium()->string();
    // The part that the single-stream refusals share. 268435456 bytes are 256 MiB, the same limit
    // that applies to content streams, but here the whole file is refused and not just the page.
    std::string const capped = " decodes to 268435456 bytes or more, the decoding limit; PDFium would run out of "
                               "memory on it, so the file is not handed to PDFium";
    struct Case {
        char const* name;
        BombStream padded;
        BombEncoding encoding;
        std::size_t mebibytes;
        // What follows "rendering page 0 with PDFium: "; empty when the
        // page is compared.
        std::string refusal;
    };
    // Two bounds are tested. One stream of 257 MiB breaks the limit of 256 MiB for a single
    // stream. Streams of 172 MiB each stay below that, and two of them add up to 344 MiB, but the
    // third brings the sum to 516 MiB, past the 536870912 bytes (512 MiB) that may be kept. The
    // message therefore names 7 0 R, the third. The rows of 1 MiB use the same structures and must
    // not be refused.
    std::vector<Case> const cases {
        {"object stream, Flate", BombStream::ObjectStream, BombEncoding::Flate, 257, "object stream 5 0 R" + capped},
        {"object stream, ASCII85 then Flate", BombStream::ObjectStream, BombEncoding::Ascii85Flate, 257,
            "object stream 5 0 R" + capped},
        {"cross-reference stream, Flate", BombStream::XrefStream, BombEncoding::Flate, 257,
            "cross-reference stream 5 0 R" + capped},
        {"cross-reference stream, ASCII85 then Flate", BombStream::XrefStream, BombEncoding::Ascii85Flate, 257,
            "cross-reference stream 5 0 R" + capped},
        {"the /XRefStm stream of a table", BombStream::XrefStmStream, BombEncoding::Flate, 257,
            "cross-reference stream 5 0 R" + capped},
        // Each stream under the cap, but the third would take what the
        // load keeps past its bound.
        {"three object streams of 172 MiB", BombStream::ObjectStreams, BombEncoding::Flate, 172,
            "object stream 7 0 R takes the file's decoded object streams past 536870912 bytes, the limit on what is "
            "kept; PDFium would run out of memory on them, so the file is not handed to PDFium"},
        {"object stream of 1 MiB", BombStream::ObjectStream, BombEncoding::Ascii85Flate, 1, ""},
        {"cross-reference stream of 1 MiB", BombStream::XrefStream, BombEncoding::Ascii85Flate, 1, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const pdf = dir.file("bomb.pdf");
        ASSERT_TRUE(testkit::write_file(pdf, testkit::structure_bomb(c.padded, c.encoding, c.mebibytes)));
        auto const output = dir.file("diff.png");
        // Every row writes to the same path, so an image left by an earlier row is removed first.
        // Otherwise a later refusal would seem to have written one. Removing a file that is not
        // there is no error.
        fs::remove(output);
        auto const result = run_cli({"compare", pdf.string(), "0", "-o", output.string(), "--pdfium", real});
        EXPECT_EQ(result.signal, 0);
        if (c.refusal.empty()) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            // Success alone would not show that the file was read correctly. No differing pixels
            // means that both renderers got through the padded structure stream to the same page.
            EXPECT_EQ(nlohmann::json::parse(result.out).at("differing_pixels"), 0) << result.out;
            continue;
        }
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        // The whole line is compared, so the refusal has to name the right kind of stream, its
        // object number and the bound that was passed.
        EXPECT_EQ(result.err, "error: " + pdf.string() + ": rendering page 0 with PDFium: " + c.refusal + "\n");
        EXPECT_FALSE(fs::exists(output));
    }
}

} // namespace
} // namespace quorven::cli
