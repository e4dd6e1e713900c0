/*
 * Drives the qpdf program for tests. One half turns qpdf's cross-reference listing into entries
 * and prints an entry in the same wording, so the parser and the printer must change together. The
 * other half has qpdf encrypt, rewrite or linearize a PDF: each writer builds only the arguments,
 * and a shared helper stores the input, runs qpdf and returns the path of the output. Two smaller
 * queries fetch an encryption key and the data of one stream.
 */
#include <quorven/testing/qpdf.h>

#include <quorven/testing/process.h>

#include <charconv>

namespace quorven::testkit {

namespace {

// Reads a decimal number at the start of `text` and moves past it.
template<typename T>
bool take_number(std::string_view& text, T& value)
{
    // from_chars accepts no leading space or plus sign and reports a number too large for T as an
    // error. In those cases `text` is not moved.
    auto const parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc {}) {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(parsed.ptr - text.data()));
    return true;
}

// Moves past `literal` only on a match. A failed try leaves `text` as it was, which lets
// parse_line test one wording after the other.
bool take_literal(std::string_view& text, std::string_view literal)
{
    if (!text.starts_with(literal)) {
        return false;
    }
    text.remove_prefix(literal.size());
    return true;
}

std::optional<QpdfXrefEntry> parse_line(std::string_view line)
{
    QpdfXrefEntry entry;
    // Each step consumes its part from the left, so the order of the conditions is the grammar.
    // "7/0: uncompressed; offset = 15" gives number 7, generation 0 and offset 15.
    if (!take_number(line, entry.number) || !take_literal(line, "/") || !take_number(line, entry.generation)) {
        return std::nullopt;
    }
    if (take_literal(line, ": uncompressed; offset = ")) {
        if (!take_number(line, entry.offset_or_stream)) {
            return std::nullopt;
        }
    } else if (take_literal(line, ": compressed; stream = ")) {
        entry.compressed = true;
        if (!take_number(line, entry.offset_or_stream) || !take_literal(line, ", index = ")
            || !take_number(line, entry.index)) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // Anything left after the last number makes the whole line invalid.
    if (!line.empty()) {
        return std::nullopt;
    }
    return entry;
}

} // namespace

// One unreadable line discards the whole result, while text without any entries gives an empty
// list and not nullopt.
std::optional<std::vector<QpdfXrefEntry>> parse_qpdf_xref(std::string_view text)
{
    std::vector<QpdfXrefEntry> entries;
    while (!text.empty()) {
        auto const end = text.find('\n');
        auto line = text.substr(0, end);
        // A last line without a newline is still read: substr has taken all of it, and the text is
        // then emptied.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        auto const entry = parse_line(line);
        if (!entry) {
            return std::nullopt;
        }
        entries.push_back(*entry);
    }
    return entries;
}

std::optional<std::vector<QpdfXrefEntry>> qpdf_show_xref(std::filesystem::path const& path)
{
    auto const result = run_tool({"qpdf", "--show-xref", path.string()});
    // Cut output is refused because a shortened line can still parse: "offset = 1234" cut to
    // "offset = 12" would look like a valid entry.
    if (!result || (result->exit_code != 0 && result->exit_code != 3) || result->truncated) {
        return std::nullopt;
    }
    return parse_qpdf_xref(result->out);
}

std::string qpdf_xref_line(QpdfXrefEntry const& entry)
{
    std::string line = std::to_string(entry.number) + "/" + std::to_string(entry.generation) + ": ";
    if (entry.compressed) {
        return line + "compressed; stream = " + std::to_string(entry.offset_or_stream)
            + ", index = " + std::to_string(entry.index);
    }
    return line + "uncompressed; offset = " + std::to_string(entry.offset_or_stream);
}

namespace {

// Appends the options, separated by spaces, to `argv`.
void append_options(std::vector<std::string>& argv, std::string_view options)
{
    // Splits at spaces alone, without any quoting, so an option cannot contain a space. Repeated
    // spaces yield empty pieces, which are skipped.
    while (!options.empty()) {
        auto const end = options.find(' ');
        if (auto const option = options.substr(0, end); !option.empty()) {
            argv.emplace_back(option);
        }
        options.remove_prefix(end == std::string_view::npos ? options.size() : end + 1);
    }
}

// Runs qpdf with `argv` over `plain` written to `dir`; exit status 3,
// success with warnings, counts as success.
std::optional<std::filesystem::path> run_qpdf_writer(
    ScratchDir const& dir, raw::ByteView plain, std::string const& name, std::vector<std::string> argv)
{
    // Name "a" gives "a.in.pdf" for the input and "a.pdf" for the output, so a second call with
    // the same name and folder uses the same two files.
    auto const in = dir.file(name + ".in.pdf");
    auto const out = dir.file(name + ".pdf");
    if (dir.path().empty() || !write_file(in, plain)) {
        return std::nullopt;
    }
    // The file names go last, so `argv` must arrive with the program and its options only.
    argv.insert(argv.end(), {in.string(), out.string()});
    auto const result = run_tool(argv);
    if (!result || (result->exit_code != 0 && result->exit_code != 3)) {
        return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<std::filesystem::path> qpdf_encrypt(ScratchDir const& dir, raw::ByteView plain, std::string const& name,
    std::string const& user, std::string const& owner, int bits, std::string_view options, std::string_view general)
{
    // The passwords are separate arguments and do not pass through append_options, so they may be
    // empty or contain spaces. `options` must stand before the "--" that closes the encryption
    // group; `general` follows it and applies to the whole run.
    std::vector<std::string> argv {"qpdf", "--allow-weak-crypto", "--encrypt", user, owner, std::to_string(bits)};
    append_options(argv, options);
    argv.emplace_back("--");
    append_options(argv, general);
    return run_qpdf_writer(dir, plain, name, std::move(argv));
}

std::optional<std::filesystem::path> qpdf_rewrite(
    ScratchDir const& dir, raw::ByteView plain, std::string const& name, std::string_view options)
{
    std::vector<std::string> argv {"qpdf"};
    append_options(argv, options);
    return run_qpdf_writer(dir, plain, name, std::move(argv));
}

std::optional<std::filesystem::path> qpdf_linearize(ScratchDir const& dir, raw::ByteView plain, std::string const& name)
{
    // The static ID keeps the file identifier from changing between runs, and with object streams
    // disabled the objects are written uncompressed by such streams.
    return run_qpdf_writer(dir, plain, name, {"qpdf", "--linearize", "--static-id", "--object-streams=disable"});
}

std::optional<std::string> qpdf_encryption_key(std::filesystem::path const& path)
{
    auto const result = run_tool({"qpdf", "--show-encryption", "--show-encryption-key", path.string()});
    if (!result || (result->exit_code != 0 && result->exit_code != 3)) {
        return std::nullopt;
    }
    std::string_view const marker = "Encryption key = ";
    auto const at = result->out.find(marker);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    auto const start = at + marker.size();
    // Takes the rest of the marker's line. If no newline follows, the count is still larger than
    // what remains, and substr stops at the end of the output.
    return result->out.substr(start, result->out.find('\n', start) - start);
}

std::optional<std::string> qpdf_filtered_stream(std::filesystem::path const& path, std::uint32_t number)
{
    auto const result
        = run_tool({"qpdf", "--show-object=" + std::to_string(number), "--filtered-stream-data", path.string()});
    // Stricter than the other qpdf calls here: exit status 3, a run with warnings, counts as
    // failure.
    if (!result || result->exit_code != 0) {
        return std::nullopt;
    }
    return result->out;
}

} // namespace quorven::testkit
