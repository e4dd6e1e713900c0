/*
 * Builds ZIP archives in memory, sound ones and ones damaged in one chosen way, and checks what
 * `extract_entry` makes of them on disk. The first test runs a table of archives: each is written
 * to a scratch directory, one fixed entry is extracted, and either the output bytes or the error
 * is compared with the row. A bit-flipped archive is checked apart from the table because two
 * errors are acceptable for it. The second test covers an archive that does not exist and pins the
 * wording `zip_error_text` gives for each kind of error.
 */
#include <quorven/verapdf/zip.h>

#include <quorven/testing/install_fixtures.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

namespace quorven::verapdf::zip {
namespace {

namespace fs = std::filesystem;
using testkit::ZipArchive;
using testkit::ZipEntry;

// Some bytes that compress, with every byte value in them.
std::string payload(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Since 7 is odd, any 256 consecutive steps within a block of 300 hit every byte value
        // once. The `i / 300` term shifts the pattern by one per block: index 299 gives 2093 &
        // 0xFF = 45, and index 300 gives 2101 & 0xFF = 53, a step of 8 instead of 7. A size below
        // 256 would not hold every value.
        bytes[i] = static_cast<char>((i * 7 + i / 300) & 0xFF);
    }
    return bytes;
}

std::string const wanted = "dir/wanted.jar";

ZipError invalid(char const* what)
{
    return ZipError {.kind = ZipErrorKind::Invalid, .detail = what};
}

TEST(ZipExtract, EntriesAndRefusals)
{
    auto const data = payload(200000);
    auto const deflated = testkit::raw_deflate(data);
    std::string flipped = deflated;
    // Flips a single bit in the middle byte and leaves the stream length unchanged.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    ZipEntry const other {.name = "other.txt", .data = "other"};
    // Puts `other` ahead of the given entry, so the lookup has to pass a non-matching entry before
    // it reaches the one under test.
    auto const one = [&](ZipEntry entry) { return testkit::build_zip({.entries = {other, std::move(entry)}}); };

    // An end-record signature inside the comment is taken as the end
    // record, nearest to the end, and the archive then fails a later check.
    std::string signature_in_comment = "....";
    // An end record without a comment is 22 bytes: 4 of signature and 18 of fields. This tail
    // therefore forms a whole record ending exactly at the end of the file, and its entry count
    // reads 0xFFFF, the zip64 marker the row expects to be refused.
    signature_in_comment += std::string("\x50\x4b\x05\x06", 4) + std::string(18, '\xff');

    struct Case {
        char const* what;
        std::string archive;
        // Empty means the extraction must succeed.
        std::optional<ZipError> error;
    };
    // Several rows sit right at a limit. 65535 is the largest comment a 16-bit length can
    // describe, which puts the end record 65557 bytes before the end of the file. 21 bytes is one
    // less than the smallest end record. An extra directory size of 23 overruns the 22-byte end
    // record by one. 134217729 is one more than `entry_cap`. The row declaring 1000 bytes for
    // 200000 bytes of data also expects `entry_cap` as the reported limit, not 1000.
    std::vector<Case> const cases = {
        {"deflated", one({.name = wanted, .data = data}), std::nullopt},
        {"stored", one({.name = wanted, .data = data, .method = 0}), std::nullopt},
        {"empty stored entry", one({.name = wanted, .data = "", .method = 0}), std::nullopt},
        {"a 65535-byte comment",
            testkit::build_zip({.entries = {{.name = wanted, .data = data}}, .comment = std::string(65535, 'c')}),
            std::nullopt},
        {"21 bytes", std::string(21, '\0'), invalid("too short")},
        {"an end record alone", testkit::build_zip({}), ZipError {.kind = ZipErrorKind::MissingEntry, .name = wanted}},
        {"no end record", std::string(100, 'x'), invalid("no end of central directory")},
        {"signature in the comment",
            testkit::build_zip({.entries = {{.name = wanted, .data = data}}, .comment = signature_in_comment}),
            invalid("zip64 archives are not supported")},
        {"zip64 entry count", testkit::build_zip({.entries = {{.name = wanted, .data = data}}, .count = 0xFFFF}),
            invalid("zip64 archives are not supported")},
        {"directory one byte past the end",
            testkit::build_zip({.entries = {{.name = wanted, .data = data}}, .directory_size_extra = 23}),
            invalid("central directory out of bounds")},
        {"count beyond the directory", testkit::build_zip({.entries = {other}, .count = 2}),
            invalid("truncated central directory")},
        {"other case only", one({.name = "DIR/wanted.jar", .data = data}),
            ZipError {.kind = ZipErrorKind::MissingEntry, .name = wanted}},
        {"leading ./ only", one({.name = "./" + wanted, .data = data}),
            ZipError {.kind = ZipErrorKind::MissingEntry, .name = wanted}},
        {"bzip2", one({.name = wanted, .data = data, .method = 12, .raw = "BZh9"}),
            invalid("unsupported compression method")},
        {"encrypted", one({.name = wanted, .data = data, .flags = 1}), invalid("encrypted entries are not supported")},
        {"declared past the cap", one({.name = wanted, .data = data, .uncompressed_size = 134217729}),
            ZipError {.kind = ZipErrorKind::TooLarge, .name = wanted, .limit = entry_cap}},
        {"stored data shorter than declared",
            one({.name = wanted, .data = data, .method = 0, .uncompressed_size = 200001}),
            invalid("entry size does not match the central directory")},
        {"inflates past its declared size", one({.name = wanted, .data = data, .uncompressed_size = 1000}),
            ZipError {.kind = ZipErrorKind::TooLarge, .name = wanted, .limit = entry_cap}},
        {"CRC mismatch", one({.name = wanted, .data = data, .crc = 0x12345678}),
            ZipError {.kind = ZipErrorKind::CrcMismatch, .name = wanted}},
        {"deflate stream cut short", one({.name = wanted, .data = data, .raw = deflated.substr(0, 1000)}),
            ZipError {.kind = ZipErrorKind::Io, .detail = "incomplete deflate stream"}},
        {"not deflate at all", one({.name = wanted, .data = data, .raw = std::string(64, '\xff')}),
            ZipError {.kind = ZipErrorKind::Io, .detail = "corrupt deflate stream"}},
    };
    testkit::ScratchDir const folder;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const archive = folder.file("archive.zip");
        // Every row reuses the same two names, so a successful row must replace earlier output.
        // The empty entry shows this: it follows rows that wrote 200000 bytes, and the file must
        // then read back as empty.
        auto const output = folder.file("out.jar");
        ASSERT_TRUE(testkit::write_file(archive, c.archive));
        auto const extracted = extract_entry(archive, wanted, output);
        if (!c.error) {
            ASSERT_TRUE(extracted) << zip_error_text(extracted.error());
            // The expected bytes are picked by the row's label, so renaming that row means
            // changing this string too. The `string_view` makes this a comparison of text, not of
            // pointers.
            auto const expected = std::string_view(c.what) == "empty stored entry" ? std::string() : data;
            EXPECT_EQ(testkit::read_text(output), expected);
        } else {
            // Stops the test before `error()` is called on a result that holds none.
            ASSERT_FALSE(extracted);
            EXPECT_EQ(extracted.error(), *c.error) << zip_error_text(extracted.error());
        }
    }

    // A flipped bit is either a corrupt stream or a CRC failure.
    ASSERT_TRUE(testkit::write_file(folder.file("flipped.zip"), one({.name = wanted, .data = data, .raw = flipped})));
    // Which error appears depends on what the compressor placed at the flipped bit: a changed
    // literal still inflates and only the checksum reveals it, while a broken code stops the
    // stream.
    auto const bad = extract_entry(folder.file("flipped.zip"), wanted, folder.file("out.jar"));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().kind == ZipErrorKind::CrcMismatch
        || (bad.error().kind == ZipErrorKind::Io && bad.error().detail == "corrupt deflate stream"))
        << zip_error_text(bad.error());
}

TEST(ZipExtract, MissingFilesAndTexts)
{
    testkit::ScratchDir const folder;
    auto const missing = extract_entry(folder.file("none.zip"), wanted, folder.file("out"));
    ASSERT_FALSE(missing);
    // The text after the colon is the system's own message for a missing file, so this expectation
    // depends on the platform's wording.
    EXPECT_EQ(zip_error_text(missing.error()), "reading archive failed: No such file or directory");

    struct Case {
        ZipError error;
        char const* text;
    };
    // The size in the `TooLarge` text also pins `entry_cap` to 134217728, which is 128 * 1024 *
    // 1024.
    Case const cases[] = {
        {invalid("too short"), "invalid archive: too short"},
        {{.kind = ZipErrorKind::MissingEntry, .name = "a/b.jar"}, "archive has no entry `a/b.jar`"},
        {{.kind = ZipErrorKind::TooLarge, .name = "a", .limit = entry_cap},
            "entry `a` is larger than the allowed 134217728 bytes"},
        {{.kind = ZipErrorKind::CrcMismatch, .name = "a"}, "entry `a` failed its CRC-32 check"},
        {{.kind = ZipErrorKind::Io, .detail = "corrupt deflate stream"},
            "reading archive failed: corrupt deflate stream"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(zip_error_text(c.error), c.text);
    }
}

} // namespace
} // namespace quorven::verapdf::zip
