// Compares our stream decoding with qpdf's over every stream of the corpus
// that qpdf can decode. qpdf locates the objects (--show-xref) and decodes
// them (--filtered-stream-data); we read each stream with our own parser at
// qpdf's offset and decode it with our filter chain.

#include <quorven/raw/filters.h>
#include <quorven/raw/parser.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorven::raw {
namespace {

// Per-file bounds that keep the whole run well under two minutes.
constexpr std::size_t max_streams_per_file = 300;
constexpr std::size_t max_qpdf_output = std::size_t {64} << 20;
// How many references a parameter value may pass through before we give up.
constexpr int max_reference_hops = 8;

// Runs qpdf with an argument vector (no shell: the file path from the
// manifest is one argument as it is). A qpdf whose output passes
// `max_qpdf_output` is stopped and its result marked truncated; one that
// could not be started gives exit status -1.
testkit::ToolResult run_qpdf(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "qpdf");
    auto result = testkit::run_tool(
        arguments, testkit::ToolOptions {.max_output = max_qpdf_output, .overflow = testkit::OverflowMode::Kill});
    return result ? std::move(*result) : testkit::ToolResult {};
}

// Objects qpdf reports as stored directly in the file, with their offsets.
std::map<ObjRef, std::uint64_t> uncompressed_objects(std::string const& path)
{
    std::map<ObjRef, std::uint64_t> objects;
    auto const listed = testkit::qpdf_show_xref(path);
    if (!listed) {
        return objects;
    }
    for (testkit::QpdfXrefEntry const& entry : *listed) {
        if (!entry.compressed) {
            objects[ObjRef {entry.number, saturate_u16(entry.generation)}] = entry.offset_or_stream;
        }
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
    static constexpr char const* kinds[]
        = {"UnsupportedFilter", "Incomplete", "Corrupt", "TooLarge", "PredictorUnusable", "ShortRow", "Encrypted"};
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

FileReport compare_file(testkit::CorpusEntry const& entry)
{
    FileReport report;
    report.file = entry.file;
    std::string const path = entry.path.string();

    // qpdf decrypts; we do not, so encrypted files cannot be compared.
    if (run_qpdf({"--is-encrypted", path}).exit_code == 0) {
        report.skipped_file = "encrypted";
        return report;
    }
    auto bytes = testkit::read_file(entry.path);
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
        testkit::ToolResult const theirs
            = run_qpdf({"--decode-level=specialized", object_arg, "--filtered-stream-data", path});
        if (theirs.exit_code != 0 || theirs.truncated) {
            ++report.skipped;
            continue;
        }
        ByteView const raw = objects.bytes().subspan(static_cast<std::size_t>(stream->data_start),
            static_cast<std::size_t>(stream->data_end - stream->data_start));
        auto const ours = filters::decode_chain(raw, stream->dict, resolve);
        std::string const label = stream_label(entry.file, ref);
        ++report.compared;
        if (!ours) {
            report.explained.push_back(label + ": our /Filter is unusable: " + stream_error_text(ours.error()));
            continue;
        }
        if (as_text(ours->data) == theirs.out) {
            ++report.equal;
            continue;
        }
        std::string const sizes
            = " (ours " + std::to_string(ours->data.size()) + " bytes, qpdf " + std::to_string(theirs.out.size()) + ")";
        if (!ours->complete) {
            report.explained.push_back(label + ": ours stopped with " + describe_notes(*ours) + sizes);
            continue;
        }
        // A different raw extent (qpdf settles /Length its own way on a
        // damaged file) explains different decoded bytes.
        testkit::ToolResult const their_raw = run_qpdf({object_arg, "--raw-stream-data", path});
        if (their_raw.exit_code == 0 && their_raw.out != as_text(raw)) {
            report.explained.push_back(label + ": raw data differs (ours " + std::to_string(raw.size())
                + " bytes, qpdf " + std::to_string(their_raw.out.size()) + ")" + sizes);
            continue;
        }
        std::size_t first = 0;
        std::string_view const our_text = as_text(ours->data);
        while (first < our_text.size() && first < theirs.out.size() && our_text[first] == theirs.out[first]) {
            ++first;
        }
        report.unexplained.push_back(label + ": complete but different from byte " + std::to_string(first) + sizes);
    }
    return report;
}

TEST(FiltersCorpusTest, DecodingMatchesQpdf)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    std::vector<testkit::CorpusEntry> entries;
    for (testkit::CorpusEntry const& entry : testkit::corpus_entries()) {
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
