#include <quorven/raw/document.h>

#include "document/checks.h"
#include "document/lookup.h"
#include "document/object_stream.h"
#include "header.h"
#include "scan.h"
#include "xref/chain.h"
#include "xref/startxref.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <sched.h>

namespace quorven::raw::document {
namespace {

// Which entry counts when a section lists a number more than once: the
// first, except that a free entry gives way to a later in-use or compressed
// one (a hybrid file lists an object as free in its table and as compressed
// in its stream).
void build_index(RawDocument& raw, RawDiagnostics& diagnostics)
{
    raw.index.assign(raw.revisions.size(), {});
    for (std::size_t r = 0; r < raw.revisions.size(); ++r) {
        Revision const& revision = raw.revisions[r];
        auto& by_number = raw.index[r].by_number;
        by_number.reserve(revision.entries.size());
        for (std::uint64_t position = 0; position < revision.entries.size(); ++position) {
            XrefEntry const& entry = revision.entries[static_cast<std::size_t>(position)];
            auto [slot, inserted] = by_number.try_emplace(entry.number, position);
            if (inserted) {
                continue;
            }
            XrefEntry const& earlier = revision.entries[static_cast<std::size_t>(slot->second)];
            if (earlier.is_free() && !entry.is_free()) {
                slot->second = position;
            } else if (earlier.is_free() == entry.is_free()) {
                diagnostics.push_back({RawDiagnosticKind::XrefDuplicateEntry, payload::ObjectNumber {entry.number},
                    entry.span.value_or(revision.section_span())});
            }
        }
        auto& counting = raw.index[r].counting;
        counting.assign(revision.entries.size(), false);
        for (auto const& [number, position] : by_number) {
            counting[static_cast<std::size_t>(position)] = true;
        }
    }
}

// /Encrypt of the newest trailer, directly or through a reference.
struct EncryptValue {
    Dict dict;
    // The object holding it, when the trailer refers to one.
    std::optional<ObjRef> object;
    // The value's span in the trailer.
    Span span;
};

std::optional<EncryptValue> find_encrypt(RawDocument const& raw)
{
    auto const& trailer = raw.revisions.back().trailer;
    if (!trailer) {
        return std::nullopt;
    }
    Object const* value = trailer->get("Encrypt");
    if (!value) {
        return std::nullopt;
    }
    ObjectValue resolved = resolve(raw, value->value);
    std::optional<ObjRef> object;
    if (auto const* reference = value->as_reference()) {
        object = *reference;
    }
    if (auto* dict = std::get_if<Dict>(&resolved)) {
        return EncryptValue {std::move(*dict), object, value->span};
    }
    if (auto* stream = stream_of(resolved)) {
        return EncryptValue {std::move(stream->dict), object, value->span};
    }
    return std::nullopt;
}

// The first string of the newest trailer's /ID, empty when there is none.
Bytes first_id(RawDocument const& raw)
{
    auto const& trailer = raw.revisions.back().trailer;
    Object const* id = trailer ? trailer->get("ID") : nullptr;
    if (!id) {
        return {};
    }
    ObjectValue const ids = resolve(raw, id->value);
    auto const* array = std::get_if<Array>(&ids);
    if (!array || array->empty()) {
        return {};
    }
    ObjectValue first = resolve(raw, array->front().value);
    auto* string = std::get_if<String>(&first);
    return string ? std::move(string->bytes) : Bytes {};
}

// Opens an encrypted file with the empty user password, before any stream
// is decoded; when that fails, one finding says why nothing can be read.
void open_encryption(RawDocument& raw, EncryptValue const& encrypt, RawDiagnostics& diagnostics)
{
    auto opened
        = security::open_with_empty_password(encrypt.dict, first_id(raw), encrypt.object, reference_resolver(raw));
    if (opened) {
        raw.decryption = std::move(*opened);
        return;
    }
    diagnostics.push_back({RawDiagnosticKind::EncryptedContentUnreadable,
        payload::Text {std::move(opened.error().detail)}, encrypt.span});
}

// A dictionary of more than `large_dictionary_keys` keys.
struct LargeDictionary {
    std::uint64_t keys = 0;
    Span span;
};

// Finds the large dictionaries of a value and of every value inside it, at
// any depth, with an explicit stack: values nest up to the parser's depth
// limit.
class LargeDictionaryWalk {
public:
    std::vector<LargeDictionary> from(Object const& value) &&
    {
        m_pending.push_back(&value);
        return std::move(*this).walk();
    }

    std::vector<LargeDictionary> from(Dict const& dict, Span span) &&
    {
        take(dict, span);
        return std::move(*this).walk();
    }

private:
    void take(Dict const& dict, Span span)
    {
        for (DictEntry const& entry : dict.entries) {
            m_pending.push_back(&entry.value);
        }
        if (dict.entries.size() > large_dictionary_keys) {
            m_found.push_back({dict.entries.size(), span});
        }
    }

    std::vector<LargeDictionary> walk() &&
    {
        while (!m_pending.empty()) {
            Object const* current = m_pending.back();
            m_pending.pop_back();
            if (auto const* dict = std::get_if<Dict>(&current->value)) {
                take(*dict, current->span);
            } else if (auto const* stream = current->as_stream()) {
                take(stream->dict, current->span);
            } else if (auto const* array = current->as_array()) {
                for (Object const& item : *array) {
                    m_pending.push_back(&item);
                }
            }
        }
        return std::move(m_found);
    }

    std::vector<Object const*> m_pending;
    std::vector<LargeDictionary> m_found;
};

// Every entry of a dictionary takes a key and a value of a byte or more each,
// apart from the other entries: a value whose span is shorter than this holds
// no large dictionary at any depth, and is not walked.
constexpr std::uint64_t min_large_dictionary_span = 2 * (large_dictionary_keys + 1);

// The large dictionaries of `value`, walked only when it is long enough to
// hold one.
std::vector<LargeDictionary> large_dictionaries_of(Object const& value, Span span)
{
    if (span.end < span.start || span.end - span.start < min_large_dictionary_span) {
        return {};
    }
    return LargeDictionaryWalk {}.from(value);
}

// The large dictionaries that a reader of the newest revision parses, and
// the too-many-dict-keys finding once their keys pass the budget.
class LargeDictionaries {
public:
    // `owner` is the object holding them, nothing for a trailer; `place`,
    // when given, is the span that stands for all of them (an object
    // stream's, whose members' spans are no file offsets).
    void add(std::vector<LargeDictionary> const& found, std::optional<ObjRef> owner, std::optional<Span> place = {})
    {
        for (LargeDictionary const& dictionary : found) {
            ++m_found.dictionaries;
            m_found.keys += dictionary.keys;
            if (dictionary.keys > m_found.largest) {
                m_found.largest = dictionary.keys;
                m_found.object = owner;
                m_span = place.value_or(dictionary.span);
            }
        }
    }

    void report(RawDiagnostics& diagnostics) const
    {
        if (m_found.keys > max_large_dictionary_keys) {
            diagnostics.push_back({RawDiagnosticKind::TooManyDictKeys, m_found, m_span});
        }
    }

private:
    payload::DictKeys m_found;
    Span m_span;
};

// Whether each counting entry is the one the newest revision sees for its
// number, by revision and position; with one revision, every one is.
class NewestEntries {
public:
    explicit NewestEntries(RawDocument const& raw)
    {
        if (raw.revisions.size() < 2) {
            return;
        }
        m_newest.resize(raw.revisions.size());
        std::unordered_set<std::uint32_t> seen;
        for (std::size_t r = raw.revisions.size(); r-- > 0;) {
            m_newest[r].assign(raw.revisions[r].entries.size(), false);
            for (auto const& [number, position] : raw.index[r].by_number) {
                if (seen.insert(number).second) {
                    m_newest[r][static_cast<std::size_t>(position)] = true;
                }
            }
        }
    }

    [[nodiscard]] bool is_newest(std::uint64_t revision, std::uint64_t position) const
    {
        return m_newest.empty() || m_newest[static_cast<std::size_t>(revision)][static_cast<std::size_t>(position)];
    }

private:
    std::vector<std::vector<bool>> m_newest;
};

// One object of the pass over every object: an entry that counts, with what
// reading it found.
struct PassItem {
    enum class Kind : std::uint8_t {
        // A compressed entry, checked against its container.
        Member,
        // An in-use entry whose object is parsed here.
        InFile,
        // An in-use entry at an offset that an earlier item parsed.
        Repeat,
    };
    Kind kind = Kind::InFile;
    std::uint64_t revision = 0;
    std::uint64_t position = 0;
    std::uint64_t at = 0;
    ObjRef owner;
    bool newest = false;
    // What reading it found.
    RawDiagnostics diagnostics;
    std::vector<LargeDictionary> large;
    std::optional<Span> stream_span;
    std::optional<Span> container;
    std::optional<IndirectObject> object;
};

// Whether the names among the tokens of `bytes` from `start` come to more
// than `large_dictionary_keys` before the first structural keyword (before
// the end of the data, when `to_structure` is false). Every key of a
// dictionary is a name and no value the parser reads runs past a structural
// keyword, so a value with fewer names holds no large dictionary at any
// depth.
bool names_pass_large(ByteView bytes, std::uint64_t start, bool to_structure)
{
    Lexer lexer {bytes, start};
    std::uint64_t names = 0;
    for (;;) {
        lexer::TokenShape const token = lexer::skip_token(lexer);
        switch (token.kind) {
        case TokenKind::End:
            return false;
        case TokenKind::Name:
            if (++names > large_dictionary_keys) {
                return true;
            }
            break;
        case TokenKind::Keyword:
            if (to_structure
                && is_structural_keyword(as_text(bytes.subspan(token.span.start, token.span.end - token.span.start)))) {
                return false;
            }
            break;
        default:
            break;
        }
    }
}

// What the pass reads its items with.
struct PassReading {
    std::vector<LengthResolver> resolvers;
    // Whether the objects read are kept for the caller.
    bool keep = false;
    BodyReading bodies = BodyReading::Parsed;
    // With `LargeDictionaries`: the offsets of the object streams whose data
    // has enough names to hold a large dictionary.
    std::unordered_set<std::uint64_t> large_containers;
};

// Whether reading `item` can find anything the pass keeps: with every body
// read, always; otherwise only where a large dictionary may be.
bool worth_reading(RawDocument const& raw, PassReading const& reading, XrefEntry const& entry, PassItem const& item)
{
    if (reading.bodies == BodyReading::Parsed) {
        return true;
    }
    if (item.kind == PassItem::Kind::Member) {
        auto const* compressed = entry.compressed();
        auto const offset
            = compressed ? object_stream::container_offset(raw, compressed->stream, item.revision) : std::nullopt;
        return offset && reading.large_containers.contains(*offset);
    }
    auto const header = parse_object_header(raw.data(), item.at);
    return header && names_pass_large(raw.data(), header->end, true);
}

// Reads one item; touches nothing but the item, so that items are read on
// any thread.
void read_item(RawDocument const& raw, PassReading const& reading, PassItem& item)
{
    std::uint64_t const r = item.revision;
    Revision const& revision = raw.revisions[static_cast<std::size_t>(r)];
    XrefEntry const& entry = revision.entries[static_cast<std::size_t>(item.position)];
    bool const keep = reading.keep;
    if (item.kind == PassItem::Kind::Repeat || !worth_reading(raw, reading, entry, item)) {
        return;
    }
    if (item.kind == PassItem::Kind::Member) {
        auto member = object_stream::check_member(raw, entry, r, revision.section_span(), item.diagnostics);
        if (member && item.newest) {
            item.large = large_dictionaries_of(member->object, member->object.span);
            item.container = member->container;
            if (keep) {
                Span const span = member->object.span;
                item.object = IndirectObject {std::move(member->object), member->location, item.owner, span, r};
            }
        }
        return;
    }
    auto parsed
        = parse_indirect_object(raw.data(), item.at, reading.resolvers[static_cast<std::size_t>(r)], item.diagnostics);
    if (!parsed) {
        return;
    }
    auto const* stream = parsed->object.as_stream();
    if (stream) {
        item.stream_span = Span {stream->data_start, stream->data_end};
    }
    item.large = large_dictionaries_of(parsed->object, parsed->span);
    // The length of a stream of an older revision is looked up there, where
    // the newest one may differ.
    if (keep && item.newest && (r + 1 == raw.revisions.size() || !stream)) {
        item.object = in_file_object(raw, std::move(*parsed), item.at, r);
    }
}

// Items read at once: a bound on what the pass holds beside the document.
constexpr std::size_t pass_batch = 16384;
// Fewer items than this are read on the loading thread alone.
constexpr std::size_t parallel_pass_items = 2048;
// Threads that read a batch, at most.
constexpr unsigned max_pass_threads = 8;

// The processors this process may run on, as its affinity mask (which
// taskset and container limits narrow) gives them; at least 1.
unsigned usable_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
    }
    return std::max(std::thread::hardware_concurrency(), 1U);
}

// Reads the items, on several threads when there are many.
void read_items(RawDocument const& raw, PassReading const& reading, std::span<PassItem> items)
{
    unsigned const threads = items.size() < parallel_pass_items ? 1 : std::min(usable_processors(), max_pass_threads);
    if (threads == 1) {
        for (PassItem& item : items) {
            read_item(raw, reading, item);
        }
        return;
    }
    std::atomic<std::size_t> next {0};
    constexpr std::size_t chunk = 32;
    auto work = [&] {
        for (;;) {
            std::size_t const start = next.fetch_add(chunk);
            if (start >= items.size()) {
                return;
            }
            for (std::size_t i = start; i < std::min(items.size(), start + chunk); ++i) {
                read_item(raw, reading, items[i]);
            }
        }
    };
    std::vector<std::jthread> workers;
    workers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (std::system_error const&) {
            // No more threads to be had: this one reads what they leave.
            break;
        }
    }
    work();
}

// Parses every located in-use object once, keeping its parser findings, and
// checks every compressed entry against its container. Returns the data
// spans of the streams found, for the unreferenced-object check. The large
// dictionaries of what the newest revision sees go to `large`; so do the
// objects themselves to `kept`, when given, each one that was read as
// `get_object` reads it for the newest revision. The objects are read in
// batches, on several threads, and what they found is taken in file order,
// as one thread would have met it.
std::vector<Span> object_pass(RawDocument const& raw, BodyReading bodies, RawDiagnostics& diagnostics,
    LargeDictionaries& large, std::map<ObjRef, IndirectObject>* kept)
{
    NewestEntries const newest(raw);
    // The large dictionaries of objects parsed for an older revision only,
    // by offset, in case a newer one lists the same place.
    std::unordered_map<std::uint64_t, std::vector<LargeDictionary>> large_by_offset;
    std::vector<Span> stream_spans;
    std::unordered_set<std::uint64_t> parsed_offsets;
    std::size_t located = 0;
    for (RevisionIndex const& index : raw.index) {
        located += index.offsets.size();
    }
    parsed_offsets.reserve(located);
    PassReading reading;
    reading.resolvers.reserve(raw.revisions.size());
    for (std::uint64_t r = 0; r < raw.revisions.size(); ++r) {
        reading.resolvers.push_back(length_resolver(raw, r));
    }
    reading.keep = kept != nullptr;
    reading.bodies = bodies;
    if (bodies == BodyReading::LargeDictionaries) {
        for (auto const& [offset, container] : raw.object_streams) {
            if (names_pass_large(container.data, 0, false)) {
                reading.large_containers.insert(offset);
            }
        }
    }
    std::vector<PassItem> batch;
    auto take_batch = [&] {
        read_items(raw, reading, batch);
        for (PassItem& item : batch) {
            diagnostics.insert(diagnostics.end(), std::make_move_iterator(item.diagnostics.begin()),
                std::make_move_iterator(item.diagnostics.end()));
            switch (item.kind) {
            case PassItem::Kind::Member:
                if (item.container) {
                    large.add(item.large, item.owner, *item.container);
                }
                break;
            case PassItem::Kind::Repeat:
                // Parsed for an older revision that lists the same place.
                if (auto const found = large_by_offset.find(item.at); found != large_by_offset.end() && item.newest) {
                    large.add(found->second, item.owner);
                }
                break;
            case PassItem::Kind::InFile:
                if (item.stream_span) {
                    stream_spans.push_back(*item.stream_span);
                }
                if (item.newest) {
                    large.add(item.large, item.owner);
                } else if (!item.large.empty()) {
                    large_by_offset.emplace(item.at, std::move(item.large));
                }
                break;
            }
            if (kept && item.object) {
                kept->emplace_hint(kept->end(), item.owner, std::move(*item.object));
            }
        }
        batch.clear();
    };
    batch.reserve(pass_batch);
    for (std::uint64_t r = 0; r < raw.revisions.size(); ++r) {
        Revision const& revision = raw.revisions[static_cast<std::size_t>(r)];
        RevisionIndex const& index = raw.index[static_cast<std::size_t>(r)];
        for (std::uint64_t position = 0; position < revision.entries.size(); ++position) {
            XrefEntry const& entry = revision.entries[static_cast<std::size_t>(position)];
            if (!index.counts(position)) {
                continue;
            }
            PassItem item;
            item.revision = r;
            item.position = position;
            item.owner = ObjRef {entry.number, entry.generation};
            item.newest = newest.is_newest(r, position);
            if (entry.compressed()) {
                item.kind = PassItem::Kind::Member;
            } else {
                if (!entry.in_use()) {
                    continue;
                }
                auto const offset = index.offsets.find(entry.number);
                if (offset == index.offsets.end() || !offset->second) {
                    continue;
                }
                item.at = *offset->second;
                item.kind = parsed_offsets.insert(item.at).second ? PassItem::Kind::InFile : PassItem::Kind::Repeat;
            }
            batch.push_back(std::move(item));
            if (batch.size() == pass_batch) {
                take_batch();
            }
        }
    }
    take_batch();
    return stream_spans;
}

} // namespace

namespace {

std::expected<RawDocument, RawLoadError> load_document(
    SharedBytes bytes, BodyReading bodies, std::map<ObjRef, IndirectObject>* kept)
{
    if (!bytes) {
        bytes = share_bytes({});
    }
    ByteView const data {*bytes};
    RawDiagnostics diagnostics;

    auto header = header::find_header(data, diagnostics);
    if (!header) {
        return std::unexpected(header.error());
    }

    RawDocument raw;
    raw.bytes = std::move(bytes);
    raw.header = *header;

    ScannedHeaders const scanned = scan::scan_object_headers(data);
    auto const file_startxref = startxref::find_startxref(data);
    auto chain = chain::read_revisions(data, scanned, file_startxref, diagnostics);
    raw.revisions = std::move(chain.revisions);
    // The entries grew one by one while the sections were read; the
    // revisions keep them for the document's life.
    for (Revision& revision : raw.revisions) {
        revision.entries.shrink_to_fit();
    }
    startxref::check_revision_ends(data, raw.revisions, file_startxref, diagnostics);

    std::vector<std::uint64_t> xref_stream_offsets = std::move(chain.xref_stream_offsets);
    for (Revision const& revision : raw.revisions) {
        if (std::holds_alternative<SectionStream>(revision.kind)) {
            xref_stream_offsets.push_back(revision.start);
        }
        if (revision.capped_xref_stream) {
            raw.capped_streams.push_back({StructureStream::XrefStream, *revision.capped_xref_stream});
        }
    }

    build_index(raw, diagnostics);
    checks::check_object_offsets(raw, scanned, diagnostics);
    if (auto encrypt = find_encrypt(raw)) {
        open_encryption(raw, *encrypt, diagnostics);
        raw.encrypt = std::move(encrypt->dict);
    }
    object_stream::load_object_streams(raw, diagnostics);
    LargeDictionaries large;
    std::vector<Span> stream_spans = object_pass(raw, bodies, diagnostics, large, kept);
    for (Revision const& revision : raw.revisions) {
        if (std::holds_alternative<SectionTable>(revision.kind) && revision.trailer) {
            // The section's span stands for its trailer's, which is not kept.
            large.add(LargeDictionaryWalk {}.from(*revision.trailer, {}), std::nullopt, revision.section_span());
        }
    }
    large.report(diagnostics);
    checks::check_trailers(raw, diagnostics);
    checks::check_free_lists(raw, diagnostics);
    checks::check_trailing_data(data, diagnostics);
    // Without every stream's data, a header inside one would pass for an
    // unreferenced object.
    if (bodies == BodyReading::Parsed) {
        checks::check_unreferenced_objects(raw, scanned, xref_stream_offsets, std::move(stream_spans), diagnostics);
    }

    std::ranges::stable_sort(diagnostics, [](RawDiagnostic const& a, RawDiagnostic const& b) {
        return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
    });
    raw.diagnostics = std::move(diagnostics);
    return raw;
}

} // namespace

std::expected<RawDocument, RawLoadError> load(SharedBytes bytes, BodyReading bodies)
{
    return load_document(std::move(bytes), bodies, nullptr);
}

std::expected<LoadedDocument, RawLoadError> load_keeping_objects(SharedBytes bytes)
{
    LoadedDocument loaded;
    auto raw = load_document(std::move(bytes), BodyReading::Parsed, &loaded.objects);
    if (!raw) {
        return std::unexpected(raw.error());
    }
    loaded.raw = std::move(*raw);
    return loaded;
}

} // namespace quorven::raw::document
