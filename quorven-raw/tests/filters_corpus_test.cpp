// Compares our stream decoding with qpdf's over every stream of the corpus
// that qpdf can decode. qpdf locates the objects (--show-xref) and decodes
// them (--filtered-stream-data); we read each stream with our own parser at
// qpdf's offset and decode it with our filter chain.

#include <quorven/raw/filters.h>
#include <quorven/raw/parser.h>
#include <quorven/testing/corpus.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace quorven::raw {
namespace {

// Per-file bounds that keep the whole run well under two minutes.
constexpr std::size_t max_streams_per_file = 300;
constexpr std::size_t max_qpdf_output = std::size_t {64} << 20;
// How many references a parameter value may pass through before we give up.
constexpr int max_reference_hops = 8;

struct ProcessResult {
    // The exit status, or -1 when qpdf did not exit normally or could not
    // be started.
    int exit_code = -1;
    Bytes output;
    // True when the output passed `max_qpdf_output` and was cut.
    bool cut = false;
};

// Runs qpdf with an argument vector (no shell: the file path from the
// manifest is one argument as it is), collecting standard output and
// discarding standard error.
ProcessResult run_qpdf(std::vector<std::string> const& arguments)
{
    ProcessResult result;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> argv_storage;
    argv_storage.push_back("qpdf");
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argv_storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    int const spawned = posix_spawnp(&pid, "qpdf", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return result;
    }
    std::uint8_t buffer[65536];
    while (true) {
        ssize_t const n = read(pipe_ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        auto const size = static_cast<std::size_t>(n);
        if (result.output.size() + size > max_qpdf_output) {
            result.cut = true;
            kill(pid, SIGKILL);
            break;
        }
        result.output.insert(result.output.end(), buffer, buffer + size);
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

// Objects qpdf reports as stored directly in the file, with their offsets.
std::map<ObjRef, std::uint64_t> uncompressed_objects(std::string const& path)
{
    std::map<ObjRef, std::uint64_t> objects;
    ProcessResult const listing = run_qpdf({"--show-xref", path});
    std::istringstream lines(std::string(as_text(listing.output)));
    std::string line;
    // Lines read "12/0: uncompressed; offset = 4814".
    while (std::getline(lines, line)) {
        std::uint32_t num = 0;
        std::uint32_t generation = 0;
        std::uint64_t offset = 0;
        std::string_view rest = line;
        auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), num);
        if (parsed.ec != std::errc {} || parsed.ptr == rest.data() + rest.size() || *parsed.ptr != '/') {
            continue;
        }
        rest.remove_prefix(static_cast<std::size_t>(parsed.ptr - rest.data()) + 1);
        parsed = std::from_chars(rest.data(), rest.data() + rest.size(), generation);
        if (parsed.ec != std::errc {}) {
            continue;
        }
        rest.remove_prefix(static_cast<std::size_t>(parsed.ptr - rest.data()));
        constexpr std::string_view marker = ": uncompressed; offset = ";
        if (!rest.starts_with(marker)) {
            continue;
        }
        rest.remove_prefix(marker.size());
        if (std::from_chars(rest.data(), rest.data() + rest.size(), offset).ec != std::errc {}) {
            continue;
        }
        objects[ObjRef {num, saturate_u16(generation)}] = offset;
    }
    return objects;
}

// Reads objects of one file at qpdf's offsets, standing in for the loader.
class FileObjects {
public:
    FileObjects(Bytes bytes, std::map<ObjRef, std::uint64_t> offsets)
        : m_bytes(std::move(bytes))
        , m_offsets(std::move(offsets))
    {
    }

    [[nodiscard]] ByteView bytes() const { return m_bytes; }
    [[nodiscard]] std::map<ObjRef, std::uint64_t> const& offsets() const { return m_offsets; }

    std::optional<ParsedObject> parse(ObjRef ref, bool follow_length) const
    {
        auto const found = m_offsets.find(ref);
        if (found == m_offsets.end() || found->second >= m_bytes.size()) {
            return std::nullopt;
        }
        RawDiagnostics diagnostics;
        LengthResolver const lengths = follow_length ? length_resolver() : no_length_resolver();
        return document::parse_indirect_object(m_bytes, found->second, lengths, diagnostics);
    }

    // Follows /Length references; the referenced object is read without
    // following further lengths, so that a cycle cannot recurse.
    LengthResolver length_resolver() const
    {
        return [this](std::uint32_t num, std::uint16_t generation) -> std::optional<std::int64_t> {
            auto const object = parse(ObjRef {num, generation}, false);
            if (!object) {
                return std::nullopt;
            }
            if (auto const* integer = object->object.as_integer()) {
                return *integer;
            }
            return std::nullopt;
        };
    }

    // Follows references (objects in object streams stay unresolved: a
    // reference, which our chain then treats as a wrong kind of value).
    ParamResolver param_resolver() const
    {
        return [this](ObjectValue const& value) -> ObjectValue {
            ObjectValue current = value;
            for (int hop = 0; hop < max_reference_hops; ++hop) {
                auto const* ref = std::get_if<ObjRef>(&current);
                if (ref == nullptr) {
                    return current;
                }
                auto object = parse(*ref, false);
                if (!object) {
                    return current;
                }
                current = std::move(object->object.value);
            }
            return current;
        };
    }

private:
    Bytes m_bytes;
    std::map<ObjRef, std::uint64_t> m_offsets;
};

bool is_supported(Bytes const& name)
{
    static constexpr std::string_view supported[] = {"FlateDecode", "Fl", "LZWDecode", "LZW", "ASCII85Decode", "A85",
        "ASCIIHexDecode", "AHx", "RunLengthDecode", "RL"};
    return std::ranges::find(supported, as_text(name)) != std::end(supported);
}

std::string describe_notes(DecodedStream const& decoded)
{
    static constexpr char const* kinds[] = {"UnsupportedFilter", "Incomplete", "Corrupt", "TooLarge",
        "PredictorUnusable", "ShortRow", "Encrypted"};
    std::string text;
    for (DecodeNote const& note : decoded.notes) {
        if (!text.empty()) {
            text += ", ";
        }
        text += kinds[static_cast<std::size_t>(note.kind)];
        text += " ";
        text += as_text(note.filter);
    }
    return text;
}

struct FileReport {
    std::string file;
    std::size_t compared = 0;
    std::size_t equal = 0;
    // Skipped streams: ours not supported, qpdf could not decode, and so on.
    std::size_t skipped = 0;
    bool capped = false;
    std::vector<std::string> explained;
    std::vector<std::string> unexplained;
    std::string skipped_file;
};

std::string stream_label(std::string const& file, ObjRef ref)
{
    return file + " " + std::to_string(ref.num) + " " + std::to_string(ref.generation);
}

FileReport compare_file(testing::CorpusEntry const& entry)
{
    FileReport report;
    report.file = entry.file;
    std::string const path = entry.path.string();

    // qpdf decrypts; we do not, so encrypted files cannot be compared.
    if (run_qpdf({"--is-encrypted", path}).exit_code == 0) {
        report.skipped_file = "encrypted";
        return report;
    }
    auto bytes = testing::read_file(entry.path);
    if (!bytes) {
        report.skipped_file = "unreadable";
        return report;
    }
    FileObjects const objects(std::move(*bytes), uncompressed_objects(path));
    if (objects.offsets().empty()) {
        report.skipped_file = "qpdf lists no objects";
        return report;
    }
    ParamResolver const resolve = objects.param_resolver();

    for (auto const& [ref, offset] : objects.offsets()) {
        auto const parsed = objects.parse(ref, true);
        if (!parsed) {
            continue;
        }
        Stream const* stream = parsed->object.as_stream();
        if (stream == nullptr) {
            continue;
        }
        if (report.compared + report.skipped >= max_streams_per_file) {
            report.capped = true;
            break;
        }
        auto const names = filters::filter_names(stream->dict, resolve);
        if (!names || names->empty() || !std::ranges::all_of(*names, is_supported)) {
            // Unfiltered streams say nothing about the decoders.
            ++report.skipped;
            continue;
        }
        if (stream->data_start > stream->data_end || stream->data_end > objects.bytes().size()) {
            ++report.skipped;
            continue;
        }
        std::string const object_arg
            = "--show-object=" + std::to_string(ref.num) + "," + std::to_string(ref.generation);
        ProcessResult const theirs
            = run_qpdf({"--decode-level=specialized", object_arg, "--filtered-stream-data", path});
        if (theirs.exit_code != 0 || theirs.cut) {
            ++report.skipped;
            continue;
        }
        ByteView const raw = objects.bytes().subspan(
            static_cast<std::size_t>(stream->data_start), static_cast<std::size_t>(stream->data_end - stream->data_start));
        auto const ours = filters::decode_chain(raw, stream->dict, resolve);
        std::string const label = stream_label(entry.file, ref);
        ++report.compared;
        if (!ours) {
            report.explained.push_back(label + ": our /Filter is unusable: " + stream_error_text(ours.error()));
            continue;
        }
        if (ours->data == theirs.output) {
            ++report.equal;
            continue;
        }
        std::string const sizes
            = " (ours " + std::to_string(ours->data.size()) + " bytes, qpdf " + std::to_string(theirs.output.size()) + ")";
        if (!ours->complete) {
            report.explained.push_back(label + ": ours stopped with " + describe_notes(*ours) + sizes);
            continue;
        }
        // A different raw extent (qpdf settles /Length its own way on a
        // damaged file) explains different decoded bytes.
        ProcessResult const their_raw = run_qpdf({object_arg, "--raw-stream-data", path});
        if (their_raw.exit_code == 0 && !std::ranges::equal(their_raw.output, raw)) {
            report.explained.push_back(label + ": raw data differs (ours " + std::to_string(raw.size())
                + " bytes, qpdf " + std::to_string(their_raw.output.size()) + ")" + sizes);
            continue;
        }
        std::size_t first = 0;
        while (first < ours->data.size() && first < theirs.output.size() && ours->data[first] == theirs.output[first]) {
            ++first;
        }
        report.unexplained.push_back(label + ": complete but different from byte " + std::to_string(first) + sizes);
    }
    return report;
}

TEST(FiltersCorpusTest, DecodingMatchesQpdf)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (run_qpdf({"--version"}).exit_code != 0) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    std::vector<testing::CorpusEntry> entries;
    for (testing::CorpusEntry const& entry : testing::corpus_entries()) {
        if (entry.is_pdf()) {
            entries.push_back(entry);
        }
    }
    ASSERT_FALSE(entries.empty());

    // qpdf runs once per stream; run the files in parallel.
    std::vector<FileReport> reports(entries.size());
    std::atomic<std::size_t> next {0};
    unsigned const thread_count = std::clamp(std::thread::hardware_concurrency(), 2U, 8U);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < entries.size(); i = next++) {
                reports[i] = compare_file(entries[i]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::size_t compared = 0;
    std::size_t equal = 0;
    std::size_t skipped = 0;
    std::vector<std::string> unexplained;
    for (FileReport const& report : reports) {
        compared += report.compared;
        equal += report.equal;
        skipped += report.skipped;
        if (!report.skipped_file.empty()) {
            std::cout << "skipped file " << report.file << ": " << report.skipped_file << "\n";
        }
        if (report.capped) {
            std::cout << "capped at " << max_streams_per_file << " streams: " << report.file << "\n";
        }
        for (std::string const& line : report.explained) {
            std::cout << "differs, explained: " << line << "\n";
        }
        for (std::string const& line : report.unexplained) {
            std::cout << "differs, UNEXPLAINED: " << line << "\n";
            unexplained.push_back(line);
        }
    }
    std::cout << "streams compared " << compared << ", equal " << equal << ", skipped " << skipped << "\n";
    RecordProperty("streams_compared", static_cast<int>(compared));
    RecordProperty("streams_equal", static_cast<int>(equal));
    EXPECT_GT(compared, 0U);
    EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " streams decode completely but differ from qpdf";
}

} // namespace
} // namespace quorven::raw
