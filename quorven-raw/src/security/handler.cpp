// The standard security handler opened with the empty user password, and
// the decryption of strings and streams object by object.

#include <quorven/raw/security.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

namespace quorven::raw::security {
namespace {

// The password padding string of ISO 32000-1, 7.6.3.3, algorithm 2 step a.
constexpr std::array<std::uint8_t, 32> password_padding {
    0x28,
    0xBF,
    0x4E,
    0x5E,
    0x4E,
    0x75,
    0x8A,
    0x41,
    0x64,
    0x00,
    0x4E,
    0x56,
    0xFF,
    0xFA,
    0x01,
    0x08, //
    0x2E,
    0x2E,
    0x00,
    0xB6,
    0xD0,
    0x68,
    0x3E,
    0x80,
    0x2F,
    0x0C,
    0xA9,
    0xFE,
    0x64,
    0x53,
    0x69,
    0x7A,
};

void append(Bytes& out, ByteView bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

KeyError malformed(std::string reason)
{
    return {KeyFailure::Malformed, std::move(reason)};
}

std::string length_fault(std::string_view key, std::size_t size, std::size_t expected)
{
    return fmt::format("/{} is {} bytes long, {} expected", key, size, expected);
}

// Algorithm 2 with the empty password: the file key of `key_length` bytes.
Bytes rc4_file_key(KeyInputs const& inputs, std::size_t key_length)
{
    Bytes input;
    append(input, password_padding);
    append(input, ByteView {inputs.owner}.first(std::min<std::size_t>(inputs.owner.size(), 32)));
    for (std::uint32_t i = 0; i < 4; ++i) {
        input.push_back(static_cast<std::uint8_t>(inputs.permissions >> (8U * i)));
    }
    append(input, inputs.id_first);
    if (inputs.revision == 4 && !inputs.encrypt_metadata) {
        append(input, std::array<std::uint8_t, 4> {0xFF, 0xFF, 0xFF, 0xFF});
    }
    Md5Digest digest = md5(input);
    if (inputs.revision >= 3) {
        for (int round = 0; round < 50; ++round) {
            digest = md5(ByteView {digest}.first(key_length));
        }
    }
    return {digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(key_length)};
}

// Algorithms 4 and 5: the value that /U starts with when the empty password
// is the user password.
Bytes rc4_user_value(KeyInputs const& inputs, Bytes const& key)
{
    if (inputs.revision == 2) {
        return rc4(key, password_padding).value_or(Bytes {});
    }
    Bytes input;
    append(input, password_padding);
    append(input, inputs.id_first);
    Md5Digest const digest = md5(input);
    Bytes value = rc4(key, digest).value_or(Bytes {});
    Bytes round_key(key.size());
    for (std::uint8_t round = 1; round <= 19; ++round) {
        for (std::size_t i = 0; i < key.size(); ++i) {
            round_key[i] = static_cast<std::uint8_t>(key[i] ^ round);
        }
        value = rc4(round_key, value).value_or(Bytes {});
    }
    return value;
}

// Algorithm 2.B of ISO 32000-2 for the empty password and no user data
// (the user password's case), or plain SHA-256 for revision 5.
Bytes aes_password_hash(std::uint32_t revision, ByteView salt)
{
    Bytes k = sha2(ShaVariant::Sha256, salt);
    if (revision == 5) {
        return k;
    }
    // At least 64 rounds, then until the last byte of E is at most the round
    // number less 32. Each round's E ends in a byte below 256, so the loop
    // stops by round 288.
    Bytes e;
    for (unsigned round = 0; round < 64 || e.back() > round - 32; ++round) {
        Bytes k1;
        k1.reserve(64 * k.size());
        for (int i = 0; i < 64; ++i) {
            append(k1, k);
        }
        auto encrypted = aes_cbc_encrypt(ByteView {k}.first(16), ByteView {k}.subspan(16, 16), k1);
        if (!encrypted || encrypted->size() < 16) {
            return {};
        }
        e = std::move(*encrypted);
        unsigned sum = 0;
        for (std::size_t i = 0; i < 16; ++i) {
            sum += e[i];
        }
        ShaVariant const variants[] = {ShaVariant::Sha256, ShaVariant::Sha384, ShaVariant::Sha512};
        k = sha2(variants[sum % 3], e);
    }
    k.resize(32);
    return k;
}

std::expected<Bytes, KeyError> rc4_revision_key(KeyInputs const& inputs)
{
    std::size_t const compared = inputs.revision == 2 ? 32 : 16;
    if (inputs.user.size() < compared) {
        return std::unexpected(malformed(length_fault("U", inputs.user.size(), 32)));
    }
    if (inputs.revision != 2 && (inputs.key_length < 5 || inputs.key_length > 16)) {
        return std::unexpected(malformed(fmt::format("a key of {} bytes is not 5 to 16 bytes", inputs.key_length)));
    }
    std::size_t const key_length = inputs.revision == 2 ? 5 : inputs.key_length;
    Bytes key = rc4_file_key(inputs, key_length);
    Bytes const expected = rc4_user_value(inputs, key);
    if (expected.size() != compared || !std::equal(expected.begin(), expected.end(), inputs.user.begin())) {
        return std::unexpected(KeyError {KeyFailure::PasswordRequired, {}});
    }
    return key;
}

std::expected<Bytes, KeyError> aes_revision_key(KeyInputs const& inputs)
{
    if (inputs.user.size() < 48) {
        return std::unexpected(malformed(length_fault("U", inputs.user.size(), 48)));
    }
    if (inputs.user_encrypted.size() < 32) {
        return std::unexpected(malformed(length_fault("UE", inputs.user_encrypted.size(), 32)));
    }
    ByteView const user {inputs.user};
    Bytes const check = aes_password_hash(inputs.revision, user.subspan(32, 8));
    if (check.size() != 32 || !std::equal(check.begin(), check.end(), user.begin())) {
        return std::unexpected(KeyError {KeyFailure::PasswordRequired, {}});
    }
    Bytes const intermediate = aes_password_hash(inputs.revision, user.subspan(40, 8));
    std::array<std::uint8_t, 16> const zero_iv {};
    auto key = aes_cbc_decrypt(intermediate, zero_iv, ByteView {inputs.user_encrypted}.first(32));
    if (!key) {
        return std::unexpected(malformed("/UE cannot be decrypted"));
    }
    return std::move(*key);
}

} // namespace

std::expected<Bytes, KeyError> empty_password_key(KeyInputs const& inputs)
{
    if (inputs.revision >= 2 && inputs.revision <= 4) {
        return rc4_revision_key(inputs);
    }
    if (inputs.revision == 5 || inputs.revision == 6) {
        return aes_revision_key(inputs);
    }
    return std::unexpected(malformed(fmt::format("revision {} is not known", inputs.revision)));
}

namespace {

// The values of one dictionary, resolved.
class Values {
public:
    Values(Dict const& dict, ParamResolver const& resolve)
        : m_dict(dict)
        , m_resolve(resolve)
    {
    }

    [[nodiscard]] ObjectValue get(std::string_view key) const
    {
        Object const* value = m_dict.get(key);
        return value ? m_resolve(value->value) : ObjectValue {Null {}};
    }
    [[nodiscard]] bool has(std::string_view key) const { return !std::holds_alternative<Null>(get(key)); }
    [[nodiscard]] std::optional<std::int64_t> integer(std::string_view key) const
    {
        ObjectValue const value = get(key);
        auto const* number = std::get_if<std::int64_t>(&value);
        return number ? std::optional(*number) : std::nullopt;
    }
    [[nodiscard]] std::optional<Bytes> string(std::string_view key) const
    {
        ObjectValue value = get(key);
        auto* text = std::get_if<String>(&value);
        return text ? std::optional(std::move(text->bytes)) : std::nullopt;
    }
    [[nodiscard]] std::optional<Bytes> name(std::string_view key) const
    {
        ObjectValue value = get(key);
        auto* text = std::get_if<Name>(&value);
        return text ? std::optional(text->bytes.to_vector()) : std::nullopt;
    }
    [[nodiscard]] std::optional<Dict> dict(std::string_view key) const
    {
        ObjectValue value = get(key);
        auto* found = std::get_if<Dict>(&value);
        return found ? std::optional(std::move(*found)) : std::nullopt;
    }

private:
    Dict const& m_dict;
    ParamResolver const& m_resolve;
};

Lock lock(LockReason reason, std::string detail)
{
    return {reason, std::move(detail)};
}

std::string name_text(Bytes const& name)
{
    std::string text(as_text(name));
    // Names are shown as they are; bytes outside printable ASCII would only
    // garble the message.
    std::ranges::replace_if(text, [](char c) { return c < 0x21 || c > 0x7E; }, '?');
    return text;
}

// A crypt filter dictionary's method; nothing for an unknown /CFM.
std::optional<CryptMethod> filter_method(Dict const& filter, ParamResolver const& resolve)
{
    Values const values {filter, resolve};
    auto const method = values.name("CFM");
    if (!method || as_text(*method) == "None") {
        return CryptMethod::Identity;
    }
    std::string_view const text = as_text(*method);
    if (text == "V2") {
        return CryptMethod::Rc4;
    }
    if (text == "AESV2") {
        return CryptMethod::AesV2;
    }
    if (text == "AESV3") {
        return CryptMethod::AesV3;
    }
    return std::nullopt;
}

// /V 4 and 5: the crypt filters of /CF, and the methods /StmF, /StrF and
// /EFF name.
std::optional<Lock> read_crypt_filters(Values const& values, std::int64_t version, ParamResolver const& resolve,
    Decryption& decryption, std::size_t& key_length)
{
    decryption.filters[to_bytes("Identity")] = CryptMethod::Identity;
    if (auto const filters = values.dict("CF")) {
        for (DictEntry const& entry : filters->entries) {
            Bytes const name = entry.key.to_vector();
            if (name == to_bytes("Identity") || decryption.filters.contains(name)) {
                continue;
            }
            ObjectValue const filter = resolve(entry.value.value);
            auto const* dict = std::get_if<Dict>(&filter);
            if (!dict) {
                continue;
            }
            auto const method = filter_method(*dict, resolve);
            if (!method) {
                return lock(LockReason::Unsupported,
                    fmt::format("the method of crypt filter /{} is not supported", name_text(name)));
            }
            bool const fits = version == 4 ? *method != CryptMethod::AesV3 : *method != CryptMethod::Rc4;
            if (!fits) {
                return lock(LockReason::Unsupported,
                    fmt::format("crypt filter /{} uses a method that /V {} does not allow", name_text(name), version));
            }
            decryption.filters.emplace(name, *method);
            if (version == 4 && *method == CryptMethod::AesV2) {
                key_length = 16;
            }
        }
    }
    auto method_of = [&](std::string_view key, CryptMethod fallback) -> std::expected<CryptMethod, Lock> {
        auto const name = values.name(key);
        if (!name) {
            return fallback;
        }
        auto const found = decryption.filters.find(*name);
        if (found == decryption.filters.end()) {
            return std::unexpected(lock(LockReason::Malformed,
                fmt::format("/{} names crypt filter /{}, which /CF does not define", key, name_text(*name))));
        }
        return found->second;
    };
    auto const streams = method_of("StmF", CryptMethod::Identity);
    if (!streams) {
        return streams.error();
    }
    auto const strings = method_of("StrF", CryptMethod::Identity);
    if (!strings) {
        return strings.error();
    }
    auto const embedded = method_of("EFF", *streams);
    if (!embedded) {
        return embedded.error();
    }
    decryption.streams = *streams;
    decryption.strings = *strings;
    decryption.embedded_files = *embedded;
    if (auto const metadata = values.get("EncryptMetadata"); std::get_if<bool>(&metadata)) {
        decryption.encrypt_metadata = std::get<bool>(metadata);
    }
    return std::nullopt;
}

// The key length in bytes of /V 2 and 4: /Length in bits, 40 to 128 in steps
// of 8, 40 when absent (ISO 32000-1, Table 20).
std::expected<std::size_t, Lock> rc4_key_length(Values const& values, std::size_t fallback)
{
    if (!values.has("Length")) {
        return fallback;
    }
    auto const bits = values.integer("Length");
    if (!bits || *bits < 40 || *bits > 128 || *bits % 8 != 0) {
        std::string const shown = bits ? std::to_string(*bits) : std::string("that is not an integer");
        return std::unexpected(
            lock(LockReason::Malformed, fmt::format("/Length {} is not a key length of 40 to 128 bits", shown)));
    }
    return static_cast<std::size_t>(*bits / 8);
}

} // namespace

std::expected<Decryption, Lock> open_with_empty_password(
    Dict const& encrypt, ByteView id_first, std::optional<ObjRef> encrypt_object, ParamResolver const& resolve)
{
    Values const values {encrypt, resolve};
    auto const filter = values.name("Filter");
    if (!filter) {
        return std::unexpected(lock(LockReason::UnknownHandler, "/Encrypt names no security handler"));
    }
    if (as_text(*filter) != "Standard") {
        return std::unexpected(lock(
            LockReason::UnknownHandler, fmt::format("its security handler /{} is not supported", name_text(*filter))));
    }
    auto const version = values.integer("V").value_or(0);
    auto const revision = values.integer("R");
    if (!revision) {
        return std::unexpected(lock(LockReason::Malformed, "/R is missing"));
    }
    bool const rc4_family = (*revision >= 2 && *revision <= 4) && (version == 1 || version == 2 || version == 4);
    bool const aes_family = (*revision == 5 || *revision == 6) && version == 5;
    if (!rc4_family && !aes_family) {
        return std::unexpected(lock(LockReason::Unsupported,
            fmt::format(
                "revision {} with /V {} of the standard security handler is not supported", *revision, version)));
    }

    Decryption decryption;
    decryption.encrypt_object = encrypt_object;
    KeyInputs inputs;
    inputs.revision = static_cast<std::uint32_t>(*revision);
    std::size_t key_length = 5;
    if (version == 2) {
        auto const length = rc4_key_length(values, 5);
        if (!length) {
            return std::unexpected(length.error());
        }
        key_length = *length;
    } else if (version == 4) {
        auto const length = rc4_key_length(values, 16);
        if (!length) {
            return std::unexpected(length.error());
        }
        key_length = *length;
    }
    if (version >= 4) {
        if (auto const failed = read_crypt_filters(values, version, resolve, decryption, key_length)) {
            return std::unexpected(*failed);
        }
    } else {
        decryption.strings = decryption.streams = decryption.embedded_files = CryptMethod::Rc4;
    }
    inputs.key_length = key_length;
    inputs.encrypt_metadata = decryption.encrypt_metadata;

    std::size_t const owner_size = aes_family ? 48 : 32;
    auto owner = values.string("O");
    auto user = values.string("U");
    if (!owner || !user) {
        return std::unexpected(lock(LockReason::Malformed, !owner ? "/O is missing" : "/U is missing"));
    }
    if (owner->size() < owner_size || user->size() < owner_size) {
        bool const short_owner = owner->size() < owner_size;
        return std::unexpected(lock(LockReason::Malformed,
            length_fault(short_owner ? "O" : "U", short_owner ? owner->size() : user->size(), owner_size)));
    }
    inputs.owner = std::move(*owner);
    inputs.user = std::move(*user);
    if (aes_family) {
        auto user_encrypted = values.string("UE");
        if (!user_encrypted) {
            return std::unexpected(lock(LockReason::Malformed, "/UE is missing"));
        }
        inputs.user_encrypted = std::move(*user_encrypted);
    }
    auto const permissions = values.integer("P");
    if (!permissions) {
        return std::unexpected(lock(LockReason::Malformed, "/P is missing"));
    }
    inputs.permissions = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*permissions) & 0xFFFFFFFFU);
    inputs.id_first.assign(id_first.begin(), id_first.end());

    auto key = empty_password_key(inputs);
    if (!key) {
        if (key.error().failure == KeyFailure::PasswordRequired) {
            return std::unexpected(lock(LockReason::PasswordRequired, "the empty user password does not open it"));
        }
        return std::unexpected(lock(LockReason::Malformed, key.error().reason));
    }
    decryption.key = std::move(*key);
    return decryption;
}

Bytes decrypt(Decryption const& decryption, CryptMethod method, ObjRef owner, ByteView data)
{
    if (method == CryptMethod::Identity) {
        return {data.begin(), data.end()};
    }
    Bytes key;
    if (method == CryptMethod::AesV3) {
        key = decryption.key;
    } else {
        // Algorithm 1: the file key, the object number's low three bytes and
        // the generation's two, least significant first, and for AES "sAlT".
        Bytes input = decryption.key;
        for (std::uint32_t i = 0; i < 3; ++i) {
            input.push_back(static_cast<std::uint8_t>(owner.num >> (8U * i)));
        }
        input.push_back(static_cast<std::uint8_t>(owner.generation));
        input.push_back(static_cast<std::uint8_t>(owner.generation >> 8U));
        if (method == CryptMethod::AesV2) {
            append(input, as_bytes("sAlT"));
        }
        Md5Digest const digest = md5(input);
        key.assign(digest.begin(),
            digest.begin()
                + static_cast<std::ptrdiff_t>(std::min<std::size_t>(decryption.key.size() + 5, digest.size())));
    }
    if (method == CryptMethod::Rc4) {
        return rc4(key, data).value_or(Bytes {});
    }
    if (data.size() < 32 || key.size() != (method == CryptMethod::AesV3 ? 32U : 16U)) {
        // Nothing but the initialisation vector, or less.
        return {};
    }
    std::size_t const blocks = (data.size() - 16) / 16 * 16;
    auto plain = aes_cbc_decrypt(key, data.first(16), data.subspan(16, blocks));
    if (!plain) {
        return {};
    }
    std::uint8_t const pad = plain->back();
    if (pad >= 1 && pad <= 16 && pad <= plain->size()
        && std::all_of(plain->end() - pad, plain->end(), [pad](std::uint8_t byte) { return byte == pad; })) {
        plain->resize(plain->size() - pad);
    }
    return std::move(*plain);
}

namespace {

bool is_signature(Dict const& dict)
{
    Object const* type = dict.get("Type");
    return type && (type->is_name("Sig") || type->is_name("DocTimeStamp"));
}

// Values nest at most as deep as the parser allows, so the recursion is
// bounded.
void decrypt_value(Decryption const& decryption, ObjRef owner, ObjectValue& value)
{
    if (auto* string = std::get_if<String>(&value)) {
        string->bytes = decrypt(decryption, decryption.strings, owner, string->bytes);
        return;
    }
    if (auto* array = std::get_if<Array>(&value)) {
        for (Object& item : *array) {
            decrypt_value(decryption, owner, item.value);
        }
        return;
    }
    Dict* dict = std::get_if<Dict>(&value);
    if (!dict) {
        if (auto* stream = stream_of(value)) {
            dict = &stream->dict;
        }
    }
    if (!dict) {
        return;
    }
    bool const signature = is_signature(*dict);
    for (DictEntry& entry : dict->entries) {
        if (signature && entry.key == to_bytes("Contents")) {
            continue;
        }
        decrypt_value(decryption, owner, entry.value.value);
    }
}

} // namespace

void decrypt_strings(Decryption const& decryption, ObjRef owner, ObjectValue& value)
{
    if (decryption.strings == CryptMethod::Identity) {
        return;
    }
    decrypt_value(decryption, owner, value);
}

std::optional<CryptMethod> stream_method(Decryption const& decryption, Dict const& dict, ParamResolver const& resolve)
{
    Object const* type = dict.get("Type");
    if (type && type->is_name("XRef")) {
        return CryptMethod::Identity;
    }
    if (!decryption.encrypt_metadata && type && type->is_name("Metadata")) {
        return CryptMethod::Identity;
    }
    // ISO 32000-1, 7.4.10: a /Crypt filter first in the chain chooses the
    // crypt filter by /Name in its parameters, /Identity when none is named.
    auto const names = filters::filter_names(dict, resolve);
    if (names && !names->empty() && as_text(names->front()) == "Crypt") {
        Bytes name = to_bytes("Identity");
        Object const* parms = dict.get("DecodeParms");
        if (!parms) {
            parms = dict.get("DP");
        }
        if (parms) {
            ObjectValue value = resolve(parms->value);
            if (auto* list = std::get_if<Array>(&value); list && !list->empty()) {
                value = resolve(list->front().value);
            }
            if (auto const* params = std::get_if<Dict>(&value)) {
                if (Object const* named = params->get("Name")) {
                    ObjectValue const resolved = resolve(named->value);
                    if (auto const* filter_name = std::get_if<Name>(&resolved)) {
                        name = filter_name->bytes.to_vector();
                    }
                }
            }
        }
        auto const found = decryption.filters.find(name);
        if (found == decryption.filters.end()) {
            return name == to_bytes("Identity") ? std::optional(CryptMethod::Identity) : std::nullopt;
        }
        return found->second;
    }
    if (type && type->is_name("EmbeddedFile")) {
        return decryption.embedded_files;
    }
    return decryption.streams;
}

} // namespace quorven::raw::security
