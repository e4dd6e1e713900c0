#pragma once

// Stream decoding with the project's own decoders. Decoding never fails on
// bad data: each filter reports how far it got, the chain stops at the first
// filter that cannot finish, and what was produced so far is kept together
// with a note saying why it stopped.

#include <quorven/raw/object.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace quorven::raw {

// Every decoder stops at 256 MiB of output so that a decompression bomb
// cannot exhaust memory.
inline constexpr std::uint64_t max_decoded_size = 268435456;

enum class DecodeNoteKind : std::uint8_t {
    // Not one of the five filters; the chain stops before it.
    UnsupportedFilter,
    // The filter's input ended before its data did.
    Incomplete,
    // The input holds bytes or codes the filter cannot decode.
    Corrupt,
    // The output reached 256 MiB and was cut there.
    TooLarge,
    // The predictor parameters are unusable; the output passes on unchanged.
    PredictorUnusable,
    // The predictor's last row was shorter than a full row.
    ShortRow,
    // The file is encrypted and the stream was not decoded.
    Encrypted,
};

struct DecodeNote {
    DecodeNoteKind kind = DecodeNoteKind::Corrupt;
    // The filter's name; empty for Encrypted.
    Bytes filter;
    friend bool operator==(DecodeNote const&, DecodeNote const&) = default;
};

struct DecodedStream {
    // The result; the raw data when nothing was applied.
    Bytes data;
    // Every name that /Filter lists, including those not applied.
    std::vector<Bytes> filters;
    std::vector<DecodeNote> notes;
    // How many filters ran, counting the one that stopped the chain.
    std::uint64_t applied = 0;
    // True exactly when `notes` is empty.
    bool complete = true;
};

struct StreamOutsideFile {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(StreamOutsideFile, StreamOutsideFile) = default;
};
struct StreamBadFilter {
    friend bool operator==(StreamBadFilter, StreamBadFilter) = default;
};
// The two things that leave a stream undecodable.
using StreamError = std::variant<StreamOutsideFile, StreamBadFilter>;

// "stream data span 10..20 is outside the file", "/Filter is neither a name
// nor an array of names".
std::string stream_error_text(StreamError const& error);

// Turns a dictionary value into an owned value: either following references
// or copying the value as it is.
using ParamResolver = std::function<ObjectValue(ObjectValue const&)>;

namespace filters {

// The resolver that only copies (a reference stays a reference), for callers
// that have no loaded document yet.
ParamResolver copy_resolver();

// The names /Filter lists (none when absent or null).
[[nodiscard]] std::expected<std::vector<Bytes>, StreamError> filter_names(
    Dict const& dict, ParamResolver const& resolve);

// Applies the dictionary's /Filter chain with its /DecodeParms (or /DP) to
// `data`. Fails only with StreamBadFilter.
[[nodiscard]] std::expected<DecodedStream, StreamError> decode_chain(
    ByteView data, Dict const& dict, ParamResolver const& resolve);

// Whether `decoded` holds the stream's decoded data, whole or as far as it
// goes: every filter ran, and only damage, a short input or the size cap
// stopped one. Not so when a filter was skipped, unsupported or encrypted
// data came through undecoded, or a predictor could not be applied.
[[nodiscard]] bool holds_decoded_data(DecodedStream const& decoded);

} // namespace filters
} // namespace quorven::raw
