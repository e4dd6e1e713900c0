// Acceptance test against qpdf: corpus files are rewritten by qpdf (once with
// cross-reference streams, once with classic tables) and the entries we read
// from the rewritten file's newest section must be exactly those that
// `qpdf --show-xref` lists. qpdf lists in-use and compressed objects (the
// cross-reference stream itself included) and leaves free ones out.

#include "scan.h"
#include "xref/chain.h"
#include "xref/startxref.h"

#include <quorven/testing/corpus.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace quorven::raw {
namespace {

namespace fs = std::filesystem;

// Runs qpdf with `args` (no shell, so paths need no quoting), its standard
// output into `out` and its standard error discarded. The exit status, or -1
// when it could not be run.
int run_qpdf(std::vector<std::string> args, fs::path const& out)
{
    args.insert(args.begin(), "qpdf");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int const spawned = posix_spawnp(&pid, "qpdf", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string read_text(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// qpdf's text for one entry, keyed by object number.
std::map<std::uint32_t, std::string> qpdf_lines(std::string const& output)
{
    std::map<std::uint32_t, std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        lines[static_cast<std::uint32_t>(std::stoul(line))] = line;
    }
    return lines;
}

// Our entries in qpdf's words: the entry that counts for each number (the
// first, except that a free entry gives way to a later used one).
std::map<std::uint32_t, std::string> our_lines(Revision const& revision)
{
    std::map<std::uint32_t, XrefEntry const*> counting;
    for (XrefEntry const& entry : revision.entries) {
        auto [it, inserted] = counting.try_emplace(entry.number, &entry);
        if (!inserted && it->second->is_free() && !entry.is_free())
            it->second = &entry;
    }
    std::map<std::uint32_t, std::string> lines;
    for (auto const& [number, entry] : counting) {
        std::string const prefix = std::to_string(number) + "/" + std::to_string(entry->generation) + ": ";
        if (auto const* used = entry->in_use())
            lines[number] = prefix + "uncompressed; offset = " + std::to_string(used->offset);
        else if (auto const* packed = entry->compressed())
            lines[number] = prefix + "compressed; stream = " + std::to_string(packed->stream)
                + ", index = " + std::to_string(packed->index);
    }
    return lines;
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "quorven-xref-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        if (!m_path.empty()) {
            std::error_code ignored;
            fs::remove_all(m_path, ignored);
        }
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    [[nodiscard]] fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(XrefQpdfTest, NewestSectionMatchesQpdfShowXref)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    TempDir const temp;
    ASSERT_FALSE(temp.path().empty());
    if (run_qpdf({"--version"}, temp.path() / "version.txt") != 0)
        GTEST_SKIP() << "qpdf is not installed";

    struct Rewrite {
        char const* name;
        std::vector<std::string> options;
        bool streams;
    };
    Rewrite const rewrites[] = {
        {"xref streams", {"--object-streams=generate"}, true},
        {"xref tables", {"--qdf", "--object-streams=disable"}, false},
    };

    std::size_t compared = 0;
    for (testing::CorpusEntry const& entry : testing::corpus_entries()) {
        if (!entry.is_pdf() || entry.has_feature("encryption") || entry.subcategory.starts_with("encrypted"))
            continue;
        for (Rewrite const& rewrite : rewrites) {
            SCOPED_TRACE(entry.file + " (" + rewrite.name + ")");
            fs::path const out = temp.path() / "out.pdf";
            std::vector<std::string> args = rewrite.options;
            args.push_back(entry.path.string());
            args.push_back(out.string());
            int const written = run_qpdf(args, temp.path() / "log.txt");
            // 3 means written with warnings; anything else: qpdf gave up.
            if (written != 0 && written != 3)
                continue;
            if (run_qpdf({"--show-xref", out.string()}, temp.path() / "xref.txt") != 0)
                continue;

            auto const bytes = testing::read_file(out);
            ASSERT_TRUE(bytes.has_value());
            ScannedHeaders const scanned = scan::scan_object_headers(*bytes);
            auto const startxref = startxref::find_startxref(*bytes);
            RawDiagnostics diagnostics;
            chain::ChainResult const chain = chain::read_revisions(*bytes, scanned, startxref, diagnostics);
            EXPECT_TRUE(diagnostics.empty()) << diagnostics.size() << " findings, the first of kind "
                                             << static_cast<int>(diagnostics.front().kind);
            ASSERT_FALSE(chain.revisions.empty());
            Revision const& newest = chain.revisions.back();
            EXPECT_EQ(std::holds_alternative<SectionStream>(newest.kind), rewrite.streams);
            EXPECT_EQ(our_lines(newest), qpdf_lines(read_text(temp.path() / "xref.txt")));
            ++compared;
        }
    }
    EXPECT_GT(compared, 0u);
    std::cout << "compared " << compared << " rewritten files with qpdf\n";
}

} // namespace
} // namespace quorven::raw
