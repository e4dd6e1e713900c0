/*
 * Gathers what a PDF's encryption dictionary says about its protection: the handler, cipher, key
 * length and permissions, and the result of trying the empty user password. Small typed readers
 * resolve each entry and treat a missing, null or wrongly typed value alike, as absent.
 * `encryption_facts` drives them, lets `cipher` and `permissions` interpret the numbers, and then
 * takes the file identifier from the newest revision's trailer. The password check comes last
 * because it needs the values collected before it.
 */
#include "states/encrypted.h"

#include <quorven/core/json.h>

#include <fmt/format.h>

#include <limits>
#include <string_view>

namespace quorven::app::states::encrypted {
namespace {

// An entry resolved through references; null counts as missing.
std::optional<raw::ObjectValue> entry(raw::RawDocument const& raw, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* found = dict.get(key);
    if (!found) {
        return std::nullopt;
    }
    raw::ObjectValue value = raw::document::resolve(raw, found->value);
    if (std::holds_alternative<raw::Null>(value)) {
        return std::nullopt;
    }
    return value;
}

// A value that is not a name gives none. The name's bytes need not be UTF-8, so they are converted
// before they are used as text.
std::optional<std::string> name_entry(raw::RawDocument const& raw, raw::Dict const& dict, std::string_view key)
{
    auto const value = entry(raw, dict, key);
    auto const* name = value ? std::get_if<raw::Name>(&*value) : nullptr;
    if (!name) {
        return std::nullopt;
    }
    std::string_view const bytes {reinterpret_cast<char const*>(name->bytes.data()), name->bytes.size()};
    return core::json::to_valid_utf8(bytes);
}

std::optional<std::int64_t> integer_entry(raw::RawDocument const& raw, raw::Dict const& dict, std::string_view key)
{
    auto const value = entry(raw, dict, key);
    auto const* integer = value ? std::get_if<std::int64_t>(&*value) : nullptr;
    return integer ? std::optional {*integer} : std::nullopt;
}

// Values outside 0 to 4294967295 count as absent rather than wrapping round. /P is often negative
// and is therefore read with `integer_entry` instead.
std::optional<std::uint32_t> unsigned_entry(raw::RawDocument const& raw, raw::Dict const& dict, std::string_view key)
{
    auto const integer = integer_entry(raw, dict, key);
    if (!integer || *integer < 0 || *integer > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*integer);
}

std::optional<raw::Bytes> string_entry(raw::RawDocument const& raw, raw::Dict const& dict, std::string_view key)
{
    auto const value = entry(raw, dict, key);
    auto const* string = value ? std::get_if<raw::String>(&*value) : nullptr;
    return string ? std::optional {string->bytes} : std::nullopt;
}

// `key_bits` is 0 when the streams are not encrypted; with an "unknown" algorithm it still carries
// the declared or default length.
struct Cipher {
    std::string algorithm;
    std::uint32_t key_bits = 0;
};

std::string rc4(std::uint32_t bits)
{
    return fmt::format("RC4 {}-bit", bits);
}

// Version 4 names its crypt filter for streams in /StmF and defines it in
// /CF (ISO 32000-1, 7.6.5).
Cipher crypt_filter_cipher(raw::RawDocument const& raw, raw::Dict const& dict, std::optional<std::uint32_t> length)
{
    // Without /StmF the filter is Identity, which leaves streams as they are, so /CF is not
    // consulted.
    std::string const stream_filter = name_entry(raw, dict, "StmF").value_or("Identity");
    if (stream_filter == "Identity") {
        return {"None", 0};
    }
    std::optional<raw::Dict> filter;
    if (auto const filters = entry(raw, dict, "CF")) {
        if (auto const* table = std::get_if<raw::Dict>(&*filters)) {
            if (auto const found = entry(raw, *table, stream_filter)) {
                if (auto const* definition = std::get_if<raw::Dict>(&*found)) {
                    filter = *definition;
                }
            }
        }
    }
    // The dictionary's own /Length, or 128, holds only until the crypt filter gives a length of
    // its own.
    std::uint32_t bits = length.value_or(128);
    if (!filter) {
        return {"unknown", bits};
    }
    // A /Length of 16 gives 128 bits and 32 gives 256, while 40 or 128 is kept as it stands.
    if (auto const filter_length = unsigned_entry(raw, *filter, "Length")) {
        // A crypt filter's /Length is in bytes, though some writers give
        // bits; a value no key length in bytes reaches is taken as bits.
        bits = *filter_length < 33 ? *filter_length * 8 : *filter_length;
    }
    auto const method = name_entry(raw, *filter, "CFM");
    if (method == "V2") {
        return {rc4(bits), bits};
    }
    if (method == "None") {
        return {"None", 0};
    }
    // The AES methods have fixed key sizes, so the length worked out above is ignored for them.
    if (method == "AESV2") {
        return {"AESV2 128-bit", 128};
    }
    if (method == "AESV3") {
        return {"AESV3 256-bit", 256};
    }
    return {"unknown", bits};
}

Cipher cipher(raw::RawDocument const& raw, raw::Dict const& dict, std::optional<std::uint32_t> v)
{
    auto const length = unsigned_entry(raw, dict, "Length");
    // The default of 40 serves the versions handled here. Version 4 is passed `length` itself, so
    // that `crypt_filter_cipher` can tell a missing entry and fall back to 128.
    std::uint32_t const declared = length.value_or(40);
    if (!v) {
        return {"unknown", declared};
    }
    switch (*v) {
    case 1:
        return {rc4(40), 40};
    case 2:
        return {rc4(declared), declared};
    case 3:
        return {"unpublished algorithm", declared};
    case 4:
        return crypt_filter_cipher(raw, dict, length);
    case 5:
        return {"AESV3 256-bit", 256};
    default:
        return {"unknown", declared};
    }
}

// Bits of /P numbered from 1 (ISO 32000-1, table 22). Revision 2 knows
// only the first four; the later ones then follow them.
std::optional<std::array<bool, 8>> permissions(std::optional<std::int32_t> p, std::optional<std::uint32_t> r)
{
    if (!p) {
        return std::nullopt;
    }
    // Shifting is done on the unsigned pattern. A /P of -4 becomes 0xFFFFFFFC, in which bits 1 and
    // 2 are clear and all the later ones set, so every permission is granted; a /P of 4 sets bit 3
    // alone, which is `print`.
    auto const bits = static_cast<std::uint32_t>(*p);
    auto bit = [&](unsigned number) { return ((bits >> (number - 1)) & 1U) != 0; };
    bool const print = bit(3);
    bool const modify = bit(4);
    bool const copy = bit(5);
    bool const annotate = bit(6);
    // In place of bits 9, 10, 11 and 12 stand `annotate`, `copy`, `modify` and `print`, so the
    // order of the array is the same for every revision. With a /P of 4, revision 2 gives true in
    // the first and last places, revision 3 only in the first. A missing revision is read like 3
    // or later.
    if (r && *r < 3) {
        return std::array {print, modify, copy, annotate, annotate, copy, modify, print};
    }
    return std::array {print, modify, copy, annotate, bit(9), bit(10), bit(11), bit(12)};
}

} // namespace

std::optional<EncryptionFacts> encryption_facts(raw::RawDocument const& raw)
{
    if (!raw.encrypt) {
        return std::nullopt;
    }
    raw::Dict const& dict = *raw.encrypt;
    EncryptionFacts facts;
    facts.filter = name_entry(raw, dict, "Filter").value_or("(none)");
    facts.subfilter = name_entry(raw, dict, "SubFilter");
    facts.v = unsigned_entry(raw, dict, "V");
    facts.r = unsigned_entry(raw, dict, "R");
    if (auto const p = integer_entry(raw, dict, "P")) {
        // Keeps the low 32 bits, so that /P written as an unsigned number gives the same result as
        // the signed form: 4294967292 and -4 both end as -4.
        facts.p = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*p) & 0xFFFFFFFFU));
    }
    Cipher const chosen = cipher(raw, dict, facts.v);
    facts.algorithm = chosen.algorithm;
    facts.key_bits = chosen.key_bits;
    facts.permissions = permissions(facts.p, facts.r);
    // Only a boolean false turns this off; a value of another type counts as true. A missing or
    // null entry leaves the field at its initial value.
    if (auto const metadata = entry(raw, dict, "EncryptMetadata")) {
        auto const* flag = std::get_if<bool>(&*metadata);
        facts.encrypt_metadata = !(flag && !*flag);
    }

    // Points into `raw`, and stays null when there is no revision or the last one has no trailer;
    // the reference and the identifier are then not filled in.
    raw::Dict const* trailer = nullptr;
    if (!raw.revisions.empty() && raw.revisions.back().trailer) {
        trailer = &*raw.revisions.back().trailer;
    }
    raw::Bytes id_first;
    if (trailer) {
        // Reads the entry unresolved, because the reference itself is wanted and `entry` would
        // follow it. An encryption dictionary written directly in the trailer sets no reference.
        if (raw::Object const* encrypt = trailer->get("Encrypt"); encrypt && encrypt->as_reference()) {
            facts.encrypt_ref = *encrypt->as_reference();
        }
        // Only the first string of the /ID array is used. If the array is missing or empty, or its
        // first item is no string, `id_first` stays empty and the check below still runs.
        if (auto const id = entry(raw, *trailer, "ID")) {
            if (auto const* array = std::get_if<raw::Array>(&*id); array && !array->empty()) {
                raw::ObjectValue const first = raw::document::resolve(raw, array->front().value);
                if (auto const* string = std::get_if<raw::String>(&first)) {
                    id_first = string->bytes;
                }
            }
        }
    }

    // /O and /U are handed over as raw bytes, absent when missing or not strings, and `filter` is
    // "(none)" when the dictionary names no handler.
    core::crypto::StandardSecurityValues values;
    values.filter = facts.filter;
    values.revision = facts.r;
    values.owner_key = string_entry(raw, dict, "O");
    values.user_key = string_entry(raw, dict, "U");
    values.permissions = facts.p;
    // Revision 2 keys are always 40 bits (ISO 32000-1, 7.6.3.3, algorithm 2).
    values.key_bits = facts.r == 2U ? 40U : facts.key_bits;
    values.id_first = std::move(id_first);
    values.encrypt_metadata = facts.encrypt_metadata;
    facts.user_password = core::crypto::check_empty_user_password(values);
    return facts;
}

} // namespace quorven::app::states::encrypted
