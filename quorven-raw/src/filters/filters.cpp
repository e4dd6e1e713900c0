/*
 * Runs stream data through the decoders its dictionary names, each taking the output of the one
 * before. decode_chain gets the names from filter_names and the matching parameters from
 * filter_params, then calls run_filter for each name until one is unknown or ends with a status
 * other than Complete. What was decoded up to then is kept, and notes record why the chain
 * stopped. Values looked up in a dictionary go through the caller's ParamResolver before their
 * type is tested.
 */
#include <quorven/raw/filters.h>

#include "filters/ascii85.h"
#include "filters/asciihex.h"
#include "filters/decode_status.h"
#include "filters/flate.h"
#include "filters/lzw.h"
#include "filters/predictor.h"
#include "filters/runlength.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace quorven::raw {

std::string stream_error_text(StreamError const& error)
{
    if (auto const* outside = std::get_if<StreamOutsideFile>(&error)) {
        return fmt::format("stream data span {}..{} is outside the file", outside->start, outside->end);
    }
    // Every error but StreamOutsideFile gets this text, so a new kind of StreamError needs its own
    // branch above.
    return "/Filter is neither a name nor an array of names";
}

namespace filters {
namespace {

// The first entry with exactly this key, as every dictionary lookup reads.
Object const* first_value(Dict const& dict, std::string_view key)
{
    for (DictEntry const& entry : dict.entries) {
        if (as_text(entry.key) == key) {
            // Points into `dict`, so it is valid only while the dictionary lives unchanged.
            return &entry.value;
        }
    }
    return nullptr;
}

// The parameter dictionary of each filter: /DecodeParms (or /DP) as one
// dictionary for the first filter or as an array parallel to the filters.
// Positions without a dictionary get an empty one.
std::vector<Dict> filter_params(Dict const& dict, ParamResolver const& resolve, std::size_t count)
{
    // Sized to `count` from the start, so that decode_chain can index it by filter on every return
    // path.
    std::vector<Dict> params(count);
    Object const* entry = first_value(dict, "DecodeParms");
    // /DP is read only when /DecodeParms is absent; one that is present but resolves to null still
    // hides it.
    if (entry == nullptr) {
        entry = first_value(dict, "DP");
    }
    if (entry == nullptr || count == 0) {
        return params;
    }
    ObjectValue resolved = resolve(entry->value);
    if (auto* single = std::get_if<Dict>(&resolved)) {
        // A single dictionary goes to the first filter alone, even when there are several.
        params[0] = std::move(*single);
    } else if (auto const* list = std::get_if<Array>(&resolved)) {
        // Surplus items are ignored. With two filters, [null << /Columns 5 >>] leaves params[0]
        // empty and fills params[1].
        for (std::size_t i = 0; i < list->size() && i < count; ++i) {
            ObjectValue item = resolve((*list)[i].value);
            if (auto* item_dict = std::get_if<Dict>(&item)) {
                params[i] = std::move(*item_dict);
            }
        }
    }
    return params;
}

// /EarlyChange is on unless it resolves to the integer 0.
bool early_change(Dict const& params, ParamResolver const& resolve)
{
    Object const* entry = first_value(params, "EarlyChange");
    if (entry == nullptr) {
        return true;
    }
    ObjectValue const value = resolve(entry->value);
    auto const* integer = std::get_if<std::int64_t>(&value);
    return integer == nullptr || *integer != 0;
}

std::optional<DecodeNoteKind> note_for(DecodeStatus status)
{
    switch (status) {
    case DecodeStatus::Complete:
        return std::nullopt;
    case DecodeStatus::Incomplete:
        return DecodeNoteKind::Incomplete;
    case DecodeStatus::Corrupt:
        return DecodeNoteKind::Corrupt;
    case DecodeStatus::TooLarge:
        return DecodeNoteKind::TooLarge;
    }
    // Reached only by a value outside the enumerators, which is treated as damage.
    return DecodeNoteKind::Corrupt;
}

// Runs one named filter; nothing when the name is not one we decode.
std::optional<DecodeResult> run_filter(std::string_view name, ByteView input, Dict const& params,
    ParamResolver const& resolve, ByteView filter, std::vector<DecodeNote>& notes)
{
    if (name == "FlateDecode" || name == "Fl") {
        DecodeResult inflated = flate::decode(input);
        // The predictor takes over the inflated data and its status, so the status decode_chain
        // sees is the one the predictor returns.
        return predictor::apply(std::move(inflated.data), inflated.status, params, resolve, filter, notes);
    }
    if (name == "LZWDecode" || name == "LZW") {
        DecodeResult decoded = lzw::decode(input, early_change(params, resolve));
        return predictor::apply(std::move(decoded.data), decoded.status, params, resolve, filter, notes);
    }
    if (name == "ASCII85Decode" || name == "A85") {
        return ascii85::decode(input);
    }
    if (name == "ASCIIHexDecode" || name == "AHx") {
        return asciihex::decode(input);
    }
    if (name == "RunLengthDecode" || name == "RL") {
        return runlength::decode(input);
    }
    if (name == "Crypt") {
        // ISO 32000-1, 7.4.10: the stream's decryption (document::
        // decode_stream) has done this filter's work already.
        return DecodeResult {Bytes(input.begin(), input.end()), DecodeStatus::Complete};
    }
    return std::nullopt;
}

} // namespace

// Follows nothing: a /Filter given as a reference stays a reference, and filter_names then answers
// StreamBadFilter.
ParamResolver copy_resolver()
{
    return [](ObjectValue const& value) { return value; };
}

// A missing or null /Filter gives an empty list, meaning the data is used as it stands. Within an
// array, one item that is not a name, even null, fails the whole call.
std::expected<std::vector<Bytes>, StreamError> filter_names(Dict const& dict, ParamResolver const& resolve)
{
    std::vector<Bytes> names;
    Object const* entry = first_value(dict, "Filter");
    if (entry == nullptr) {
        return names;
    }
    ObjectValue const resolved = resolve(entry->value);
    if (std::holds_alternative<Null>(resolved)) {
        return names;
    }
    if (auto const* name = std::get_if<Name>(&resolved)) {
        names.push_back(name->bytes.to_vector());
        return names;
    }
    auto const* list = std::get_if<Array>(&resolved);
    if (list == nullptr) {
        return std::unexpected(StreamError {StreamBadFilter {}});
    }
    names.reserve(list->size());
    for (Object const& item : *list) {
        ObjectValue item_value = resolve(item.value);
        auto* item_name = std::get_if<Name>(&item_value);
        if (item_name == nullptr) {
            return std::unexpected(StreamError {StreamBadFilter {}});
        }
        names.push_back(item_name->bytes.to_vector());
    }
    return names;
}

// True when every filter ran and the notes tell only of damage or cut output. A truncated last
// filter passes, but one truncated first of two does not, as `applied` is then 1 of 2. The kinds
// are listed one by one, so a new one counts as not decoded until it is added here.
bool holds_decoded_data(DecodedStream const& decoded)
{
    if (decoded.applied != decoded.filters.size()) {
        return false;
    }
    return std::ranges::all_of(decoded.notes, [](DecodeNote const& note) {
        return note.kind == DecodeNoteKind::Incomplete || note.kind == DecodeNoteKind::Corrupt
            || note.kind == DecodeNoteKind::TooLarge || note.kind == DecodeNoteKind::ShortRow;
    });
}

std::expected<DecodedStream, StreamError> decode_chain(ByteView data, Dict const& dict, ParamResolver const& resolve)
{
    auto names = filter_names(dict, resolve);
    if (!names) {
        return std::unexpected(names.error());
    }
    DecodedStream result;
    result.filters = std::move(*names);
    std::vector<Dict> const params = filter_params(dict, resolve, result.filters.size());
    result.data.assign(data.begin(), data.end());

    for (std::size_t i = 0; i < result.filters.size(); ++i) {
        Bytes const& filter = result.filters[i];
        std::optional<DecodeResult> output
            = run_filter(as_text(filter), result.data, params[i], resolve, filter, result.notes);
        if (!output) {
            // `data` still holds the previous filter's output and `applied` is the index of the
            // filter that could not run: for [/ASCIIHexDecode /DCTDecode] that is 1, with the hex
            // decoding done.
            result.notes.push_back(DecodeNote {DecodeNoteKind::UnsupportedFilter, filter});
            break;
        }
        // Counted even when the filter ended badly, since its partial output replaces the data
        // below.
        result.applied = i + 1;
        result.data = std::move(output->data);
        if (auto const note = note_for(output->status)) {
            result.notes.push_back(DecodeNote {*note, filter});
            break;
        }
    }
    // The predictor is handed the notes list too, so a note added there clears `complete` even if
    // every status was Complete.
    result.complete = result.notes.empty();
    return result;
}

} // namespace filters
} // namespace quorven::raw
