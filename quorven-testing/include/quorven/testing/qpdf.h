#pragma once

// qpdf as a second opinion: its view of a file's cross-reference entries,
// and encrypted copies of fixtures made with its --encrypt.

#include <quorven/raw/object.h>
#include <quorven/testing/scratch_dir.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::testkit {

// One line of `qpdf --show-xref`, which lists the objects in use (free
// entries are left out) with qpdf's own repair applied.
struct QpdfXrefEntry {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    // True for an object stored in an object stream.
    bool compressed = false;
    // The byte offset of an uncompressed object; the number of the object
    // stream that holds a compressed one.
    std::uint64_t offset_or_stream = 0;
    // The place of a compressed object in its stream; 0 otherwise.
    std::uint64_t index = 0;

    bool operator==(QpdfXrefEntry const&) const = default;
};

// The entries of `qpdf --show-xref` output, in its order. Nothing when a
// non-empty line is neither "N/G: uncompressed; offset = X" nor
// "N/G: compressed; stream = S, index = I", so that a change in qpdf's
// wording fails loudly instead of comparing half a table.
[[nodiscard]] std::optional<std::vector<QpdfXrefEntry>> parse_qpdf_xref(std::string_view text);

// Runs `qpdf --show-xref` on the file. Nothing when qpdf could not be run,
// gave up on the file (exit status other than 0 or 3, success with
// warnings) or printed something `parse_qpdf_xref` does not read.
[[nodiscard]] std::optional<std::vector<QpdfXrefEntry>> qpdf_show_xref(std::filesystem::path const& path);

// The entry in qpdf's words, as `qpdf --show-xref` prints it.
[[nodiscard]] std::string qpdf_xref_line(QpdfXrefEntry const& entry);

// Writes `plain` to `dir` and encrypts it into `dir`/`name`.pdf with
// `qpdf --encrypt USER OWNER BITS OPTIONS -- GENERAL`, where `options` holds
// further encryption options separated by spaces (such as "--use-aes=y")
// and `general` other qpdf options (such as "--object-streams=generate").
// Nothing when qpdf fails; exit status 3, success with warnings, counts as
// success.
[[nodiscard]] std::optional<std::filesystem::path> qpdf_encrypt(ScratchDir const& dir, raw::ByteView plain,
    std::string const& name, std::string const& user, std::string const& owner, int bits, std::string_view options,
    std::string_view general = {});

// Writes `plain` to `dir` and rewrites it with `qpdf OPTIONS -- in out` into
// `dir`/`name`.pdf (the unencrypted twin of a `qpdf_encrypt` copy made with
// the same options). Nothing when qpdf fails.
[[nodiscard]] std::optional<std::filesystem::path> qpdf_rewrite(
    ScratchDir const& dir, raw::ByteView plain, std::string const& name, std::string_view options);

// The file key qpdf finds with the empty password, as lower-case hex, from
// `qpdf --show-encryption --show-encryption-key`. Nothing when qpdf could
// not open the file or printed no key.
[[nodiscard]] std::optional<std::string> qpdf_encryption_key(std::filesystem::path const& path);

// The decrypted and decoded data of stream object `number` from
// `qpdf --show-object=N --filtered-stream-data`. Nothing when qpdf could not
// decode it (an image filter, damage) or failed.
[[nodiscard]] std::optional<std::string> qpdf_filtered_stream(std::filesystem::path const& path, std::uint32_t number);

// Writes `plain` to `dir` and linearizes it into `dir`/`name`.pdf with
// `qpdf --linearize --static-id`, keeping classic cross-reference tables
// (no object streams). Nothing when qpdf fails; exit status 3 counts as
// success.
[[nodiscard]] std::optional<std::filesystem::path> qpdf_linearize(
    ScratchDir const& dir, raw::ByteView plain, std::string const& name);

} // namespace quorven::testkit
