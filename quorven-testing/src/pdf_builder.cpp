/*
 * Builds PDF files for tests, well-formed or broken in chosen places, and records where each
 * written part lies. The PdfBuilder setters only store requests, grouped by revision; build() then
 * runs a Writer that appends everything to one string in file order, so that the length of the
 * string is the current offset. For each revision the Writer writes the objects while collecting
 * cross-reference entries, edits those entries, and then writes the section and startxref. The
 * layout queries answer from the last build, so they are of use only after it. Apart from the
 * builder, two functions make small files or streams that expand to many mebibytes of zeros.
 */
#include <quorven/testing/pdf_builder.h>

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace quorven::testkit {

namespace {

// One row of a cross-reference section before it is written: type 0 (free),
// 1 (in use) or 2 (compressed), with the two fields of ISO 32000-1, 7.5.8.3.
struct Entry {
    std::uint32_t number = 0;
    std::uint8_t type = 1;
    // Depends on type: the next free object number for 0, the byte offset for 1, the number of the
    // containing object stream for 2.
    std::uint64_t field2 = 0;
    // The generation for types 0 and 1, the index within the object stream for type 2.
    std::uint64_t field3 = 0;
};

// Moves value by delta and stops at 0 instead of wrapping below it: 3 moved by -5 gives 0.
std::uint64_t shifted(std::uint64_t value, std::int64_t delta)
{
    if (delta < 0) {
        // Negating the smallest int64 would overflow, so 1 is added before the negation and again
        // after it in unsigned arithmetic. For -5 this is 4 + 1 = 5.
        auto const magnitude = static_cast<std::uint64_t>(-(delta + 1)) + 1;
        return magnitude > value ? 0 : value - magnitude;
    }
    return value + static_cast<std::uint64_t>(delta);
}

std::string flate(std::string_view data)
{
    // Goes in as the room available in out and comes back from compress2 as the bytes really used,
    // which the resize below relies on.
    auto bound = compressBound(static_cast<uLong>(data.size()));
    std::string out(bound, '\0');
    auto status = compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<Bytef const*>(data.data()),
        static_cast<uLong>(data.size()), Z_BEST_COMPRESSION);
    if (status != Z_OK) {
        // A test helper with no way to go on: zlib only fails here when out
        // of memory.
        throw std::runtime_error("zlib compress2 failed");
    }
    out.resize(bound);
    return out;
}

// Writes two digits a byte and the end marker, so "A" becomes "41>".
std::string ascii_hex(std::string_view data)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.size() * 2 + 1);
    for (auto c : data) {
        // char may be signed, and a negative value would give a negative index into digits.
        auto const byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    out += '>';
    return out;
}

// Must stay in step with filter_name: write_stream_object takes the bytes from here and the name
// in the dictionary from there.
std::string encode(std::string_view data, StreamEncoding encoding)
{
    switch (encoding) {
    case StreamEncoding::Flate:
        return flate(data);
    case StreamEncoding::AsciiHex:
        return ascii_hex(data);
    case StreamEncoding::None:
        break;
    }
    return std::string(data);
}

std::string_view filter_name(StreamEncoding encoding)
{
    switch (encoding) {
    case StreamEncoding::Flate:
        return "FlateDecode";
    case StreamEncoding::AsciiHex:
        return "ASCIIHexDecode";
    case StreamEncoding::None:
        break;
    }
    return {};
}

// A linear search, which suits the short lists of entry numbers given by a test.
template<typename T>
bool contains(std::vector<T> const& list, T const& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Consecutive runs of object numbers: (first, count) pairs for a table's
// subsections or an /Index array. Equal numbers start a new run, so that a
// listed-twice entry gets a subsection of its own.
std::vector<std::pair<std::uint32_t, std::uint32_t>> runs_of(std::vector<Entry> const& entries)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (auto const& entry : entries) {
        // The sum is made in 64 bits so that a run ending at the highest number does not wrap to
        // 0. Numbers 0 1 2 5 5 6 give (0,3), (5,1) and (5,2).
        if (!runs.empty() && static_cast<std::uint64_t>(runs.back().first) + runs.back().second == entry.number) {
            ++runs.back().second;
        } else {
            runs.emplace_back(entry.number, 1);
        }
    }
    return runs;
}

// Writes the low width bytes of value, highest first, and drops what does not fit: 0x12345 in two
// bytes is 23 45. A width of 0 writes nothing; 8 is the widest a 64-bit value allows.
void put_big_endian(std::string& out, std::uint64_t value, std::uint8_t width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

} // namespace

// One pass of writing the whole file; keeps the state that only lives for
// the length of a build.
class PdfBuilder::Writer {
public:
    Writer(PdfBuilder const& builder, PdfLayout& layout)
        : m_builder(builder)
        , m_layout(layout)
    {
    }

    raw::Bytes run()
    {
        // Looks over all revisions before anything is written, so that a number given out
        // automatically in an early revision cannot clash with one the caller chose for a later
        // one.
        m_next_auto = highest_explicit_number() + 1;
        m_out += m_builder.m_leading_junk;
        // Taken after the leading bytes. Offsets elsewhere still count from the first byte of the
        // file, with those leading bytes included.
        m_layout.header_offset = m_out.size();
        m_out += m_builder.m_header_line;
        m_out += '\n';
        if (m_builder.m_binary_comment) {
            m_out += "%\xE2\xE3\xCF\xD3\n";
        }
        for (std::size_t index = 0; index < m_builder.m_revisions.size(); ++index) {
            write_revision(index);
        }
        // Runs once all sections have offsets. The ten digits replace ten placeholder digits, so
        // nothing behind them moves. A target revision that does not exist makes at() throw
        // std::out_of_range.
        for (auto const& patch : m_forward_prevs) {
            auto const text = fmt::format("{:010}", m_section_offsets.at(patch.second));
            m_out.replace(patch.first, text.size(), text);
        }
        m_out += m_builder.m_trailing;
        // Only ever shortens the file. Of the layout, just file_size follows the cut; the spans
        // keep describing the full text and may end beyond it.
        if (m_builder.m_truncate && *m_builder.m_truncate < m_out.size()) {
            m_out.resize(static_cast<std::size_t>(*m_builder.m_truncate));
        }
        m_layout.file_size = m_out.size();
        return raw::Bytes(m_out.begin(), m_out.end());
    }

private:
    // Reads the numbers handed to the setters. An object that stands only in add_raw text is not
    // seen here.
    std::uint32_t highest_explicit_number() const
    {
        std::uint32_t highest = 0;
        for (auto const& revision : m_builder.m_revisions) {
            for (auto const& item : revision.items) {
                highest = std::max(highest, item.number);
                for (auto const& member : item.members) {
                    highest = std::max(highest, member.number);
                }
            }
            for (auto const& free : revision.free) {
                highest = std::max(highest, free.first);
            }
            if (revision.xref_stream_number) {
                highest = std::max(highest, *revision.xref_stream_number);
            }
        }
        return highest;
    }

    // The number is also noted, so that a /Size written later covers it.
    std::uint32_t allocate_number()
    {
        auto const number = m_next_auto++;
        note_number(number);
        return number;
    }

    // m_highest never goes down, so the default /Size of a later revision still covers the objects
    // of earlier ones.
    void note_number(std::uint32_t number) { m_highest = std::max(m_highest, number); }

    std::uint64_t position() const { return m_out.size(); }

    void write_revision(std::size_t index)
    {
        auto const& revision = m_builder.m_revisions[index];
        // Comes first because put_key, write_table and write_startxref add to the last revision in
        // the layout.
        m_layout.revisions.emplace_back();
        auto& layout = m_layout.revisions.back();
        std::vector<Entry> entries;
        for (auto const& item : revision.items) {
            write_item(index, revision, item, entries);
        }
        // After the items and before the section, so that the numbers of free objects count for
        // /Size as well.
        add_free_entries(index, revision, entries);

        std::optional<std::uint32_t> stream_number;
        if (revision.form != XrefForm::Table) {
            stream_number = revision.xref_stream_number ? *revision.xref_stream_number : allocate_number();
            // Must come before the section is written, since its default /Size is m_highest + 1
            // and has to include the stream itself.
            note_number(*stream_number);
            layout.xref_stream_number = stream_number;
        }
        std::uint64_t section = position();
        switch (revision.form) {
        case XrefForm::Table:
            // A table cannot list compressed objects (ISO 32000-1, 7.5.8.4).
            std::erase_if(entries, [](Entry const& entry) { return entry.type == 2; });
            finish_entries(revision, entries);
            section = write_table(index, revision, entries, std::nullopt);
            break;
        case XrefForm::Hybrid: {
            // As Word writes them: the stream lists the compressed objects,
            // the table lists them as free and lists the stream itself.
            std::vector<Entry> compressed;
            for (auto& entry : entries) {
                if (entry.type == 2) {
                    compressed.push_back(entry);
                    entry = Entry {entry.number, 0, 0, 0};
                }
            }
            auto const stream_start = position();
            entries.push_back(Entry {*stream_number, 1, stream_start, 0});
            // Run on both lists, so requested edits reach the table and the stream alike. A
            // compressed object counts as free in the first list and keeps type 2 in the second,
            // so a link edit changes the one and an index edit the other.
            finish_entries(revision, entries);
            finish_entries(revision, compressed);
            write_xref_stream(index, revision, *stream_number, compressed, TrailerKeys::SizeOnly);
            layout.xref_stream = raw::Span {stream_start, m_last_object_end};
            // The table, and not the stream, is the section that startxref and a later /Prev point
            // to. It leads on to the stream through /XRefStm.
            section = write_table(index, revision, entries, stream_start);
            break;
        }
        case XrefForm::Stream:
            // No object is written, so the section is an empty span. startxref still gets this
            // position, where no section stands.
            if (revision.omit_xref) {
                layout.section = raw::Span {section, section};
                break;
            }
            // The stream lists itself, at the offset where it is about to be written; nothing may
            // be appended between taking section and writing the stream.
            entries.push_back(Entry {*stream_number, 1, section, 0});
            finish_entries(revision, entries);
            write_xref_stream(index, revision, *stream_number, entries, TrailerKeys::All);
            layout.section = raw::Span {section, m_last_object_end};
            break;
        }
        // One offset for each revision, in order, so the index is the revision number. prev_text
        // depends on this.
        m_section_offsets.push_back(section);
        write_startxref(revision, section);
    }

    void write_item(std::size_t index, Revision const& revision, Item const& item, std::vector<Entry>& entries)
    {
        switch (item.kind) {
        case ItemKind::Raw:
            // Goes out unchanged, without a newline, entry or layout record. An object written
            // this way is not listed in the cross-reference section.
            m_out += item.text;
            return;
        case ItemKind::Object: {
            note_number(item.number);
            auto const start = position();
            m_out += fmt::format("{} {} obj\n{}\nendobj", item.number, item.generation, item.text);
            // Recorded before the newline is added, so that the span ends right behind endobj.
            m_layout.objects.push_back(ObjectLayout {
                item.number, item.generation, index, raw::Span {start, position()}, std::nullopt, std::nullopt, 0});
            m_out += '\n';
            entries.push_back(Entry {item.number, 1, start, item.generation});
            return;
        }
        case ItemKind::Stream:
            note_number(item.number);
            write_stream_object(
                index, revision, item.number, item.generation, item.text, item.data, item.stream, entries);
            return;
        case ItemKind::ObjectStream:
            write_object_stream(index, revision, item, entries);
            return;
        }
    }

    void write_object_stream(std::size_t index, Revision const& revision, Item const& item, std::vector<Entry>& entries)
    {
        note_number(item.number);
        std::string pairs;
        std::string bodies;
        std::vector<std::uint64_t> offsets;
        for (auto const& member : item.members) {
            note_number(member.number);
            // Offsets count from the first body and not from the start of the stream. Bodies of 4
            // and 4 bytes have offsets 0 and 5, as a newline follows each.
            offsets.push_back(bodies.size());
            pairs += fmt::format("{} {} ", member.number, bodies.size());
            bodies += member.body;
            bodies += '\n';
        }
        // Replaces the space after the last pair, which needs at least one member. Objects 1 and 2
        // with offsets 0 and 5 give "1 0 2 5" and the newline, so /First is 8.
        pairs.back() = '\n';
        auto const first = pairs.size();
        for (std::size_t i = 0; i < item.members.size(); ++i) {
            // A position in the decoded stream data and not in the file. With /First 8 and offset
            // 5 the member starts at 13. Readers tell such spans apart by container being set.
            auto const start = first + offsets[i];
            ObjectLayout member;
            member.number = item.members[i].number;
            member.revision = index;
            member.span = raw::Span {start, start + item.members[i].body.size()};
            member.container = item.number;
            member.index = static_cast<std::uint32_t>(i);
            m_layout.objects.push_back(member);
            // The entry names the container and the place in it, since a compressed object has no
            // file offset of its own.
            entries.push_back(Entry {item.members[i].number, 2, item.number, i});
        }
        auto const dict = fmt::format(
            "/Type /ObjStm /N {} /First {}{}{}", item.members.size(), first, item.text.empty() ? "" : " ", item.text);
        write_stream_object(index, revision, item.number, item.generation, dict, pairs + bodies, item.stream, entries);
    }

    void write_stream_object(std::size_t index, Revision const& revision, std::uint32_t number,
        std::uint16_t generation, std::string_view dict_entries, std::string_view data, StreamOptions const& options,
        std::vector<Entry>& entries)
    {
        auto encoded = encode(data, options.encoding);
        // Taken before the cuts, so that /Length keeps telling the full encoded size and a cut
        // stream holds less than it declares.
        auto const full_length = encoded.size();
        for (auto const& cut : revision.stream_cuts) {
            // The cut counts encoded bytes. A cut that is not below the present size changes
            // nothing, so of several for one number the smallest holds.
            if (cut.first == number && cut.second < encoded.size()) {
                encoded.resize(static_cast<std::size_t>(cut.second));
            }
        }
        std::optional<std::uint32_t> length_object;
        auto const start = position();
        m_out += fmt::format("{} {} obj\n<<", number, generation);
        if (!dict_entries.empty()) {
            m_out += fmt::format(" {}", dict_entries);
        }
        if (options.encoding != StreamEncoding::None) {
            m_out += fmt::format(" /Filter /{}", filter_name(options.encoding));
        }
        switch (options.length) {
        case LengthMode::Exact:
            m_out += fmt::format(" /Length {}", full_length);
            break;
        case LengthMode::Declared:
            m_out += fmt::format(" /Length {}", options.declared_length);
            break;
        case LengthMode::Indirect:
            // The number is needed in the dictionary now, while the object that holds the length
            // follows behind the stream.
            length_object = allocate_number();
            m_out += fmt::format(" /Length {} 0 R", *length_object);
            break;
        case LengthMode::Omitted:
            break;
        }
        m_out += " >>\nstream";
        // Chosen by the caller, so that unusual line ends can be tried. It is written before
        // data_start is taken and so is not part of the data span.
        m_out += options.eol_after_keyword;
        auto const data_start = position();
        m_out += encoded;
        auto const data_end = position();
        // The newline before endstream belongs neither to the data span nor to /Length.
        m_out += "\nendstream\nendobj";
        m_last_object_end = position();
        m_layout.objects.push_back(ObjectLayout {number, generation, index, raw::Span {start, position()},
            raw::Span {data_start, data_end}, std::nullopt, 0});
        m_out += '\n';
        entries.push_back(Entry {number, 1, start, generation});
        // Written last, so that the stream object stays in one piece. It holds the full length
        // even when the data was cut.
        if (length_object) {
            auto const length_start = position();
            m_out += fmt::format("{} 0 obj\n{}\nendobj", *length_object, full_length);
            m_layout.objects.push_back(ObjectLayout {
                *length_object, 0, index, raw::Span {length_start, position()}, std::nullopt, std::nullopt, 0});
            m_out += '\n';
            entries.push_back(Entry {*length_object, 1, length_start, 0});
        }
    }

    void add_free_entries(std::size_t index, Revision const& revision, std::vector<Entry>& entries)
    {
        for (auto const& free : revision.free) {
            note_number(free.first);
            // The second field stays 0 here; finish_entries fills in the next free number once the
            // entries are sorted.
            entries.push_back(Entry {free.first, 0, 0, free.second});
        }
        if (index == 0) {
            // Object 0 heads the free list of the first section (ISO 32000-1,
            // 7.5.4).
            entries.push_back(Entry {0, 0, 0, 65535});
        }
    }

    // Sorts the entries by number, links the free ones in that order (the
    // last back to 0) and then applies the breaks, so that a break is not
    // undone by the linking.
    static void finish_entries(Revision const& revision, std::vector<Entry>& entries)
    {
        // Written order within one number (an object given twice) is by
        // offset, so that the result never depends on the sort.
        std::sort(entries.begin(), entries.end(), [](Entry const& a, Entry const& b) {
            return std::tie(a.number, a.type, a.field2) < std::tie(b.number, b.type, b.field2);
        });
        // Points into entries, which is fine as long as this loop neither adds nor removes
        // elements. Free numbers 0, 3 and 7 become 0 to 3, 3 to 7 and 7 to 0.
        Entry* previous_free = nullptr;
        for (auto& entry : entries) {
            if (entry.type != 0) {
                continue;
            }
            entry.field2 = 0;
            if (previous_free != nullptr) {
                previous_free->field2 = entry.number;
            }
            previous_free = &entry;
        }
        // Only free entries are changed, and the last link given for a number wins. With 3 and 7
        // free, linking 7 to 3 makes a loop.
        for (auto const& link : revision.free_links) {
            for (auto& entry : entries) {
                if (entry.number == link.first && entry.type == 0) {
                    entry.field2 = link.second;
                }
            }
        }
        for (auto const& shift : revision.offset_shifts) {
            for (auto& entry : entries) {
                if (entry.number == shift.first && entry.type == 1) {
                    // Several shifts for one number add up, each stopping at 0. Only the listed
                    // offset changes; the object stays where it is.
                    entry.field2 = shifted(entry.field2, shift.second);
                }
            }
        }
        for (auto const& [number, index] : revision.compressed_indexes) {
            for (auto& entry : entries) {
                if (entry.number == number && entry.type == 2) {
                    entry.field3 = index;
                }
            }
        }
        // Runs after the linking, so a free entry that is left out is still named by the one
        // before it.
        std::erase_if(entries, [&](Entry const& entry) { return contains(revision.omitted_entries, entry.number); });
        // Copies go to the end, out of number order, and so start a run of their own: 0 to 3 with
        // 2 repeated gives (0,4) and (2,1). An entry omitted above is not found and cannot be
        // repeated.
        for (auto number : revision.duplicated_entries) {
            auto found = std::find_if(
                entries.begin(), entries.end(), [&](Entry const& entry) { return entry.number == number; });
            if (found != entries.end()) {
                entries.push_back(*found);
            }
        }
    }

    // SizeOnly is for the stream of a hybrid section, where the table's trailer carries the other
    // keys.
    enum class TrailerKeys : std::uint8_t { All, SizeOnly };

    // Writes " /Key value" and records the value's span.
    void put_key(std::string_view key, std::string_view value)
    {
        m_out += fmt::format(" /{} ", key);
        // Taken after the key and its space, so that the span covers the value alone.
        auto const start = position();
        m_out += value;
        m_layout.revisions.back().trailer_values.push_back(
            TrailerValueLayout {std::string(key), raw::Span {start, position()}});
    }

    void put_trailer_keys(
        std::size_t index, Revision const& revision, std::uint64_t own_section, std::optional<std::uint64_t> xref_stm)
    {
        if (!revision.omit_size) {
            // The sum is made in 64 bits, so the highest possible number does not wrap. A size set
            // by the caller is written as it is, even when it is wrong for the file.
            put_key("Size", fmt::format("{}", revision.size ? *revision.size : std::int64_t {m_highest} + 1));
        }
        if (revision.root) {
            put_key("Root", fmt::format("{} {} R", revision.root->num, revision.root->generation));
        }
        // Has to be followed at once by put_key: for a later revision prev_text works out the
        // place of the digits from the present position, and any text written in between would
        // make the final patch hit the wrong bytes.
        if (auto prev = prev_text(index, revision, own_section)) {
            put_key("Prev", *prev);
        }
        if (xref_stm) {
            put_key("XRefStm", fmt::format("{}", *xref_stm));
        }
        for (auto const& extra : revision.trailer_extra) {
            put_key(extra.first, extra.second);
        }
    }

    std::optional<std::string> prev_text(std::size_t index, Revision const& revision, std::uint64_t own_section)
    {
        switch (revision.prev) {
        case PrevTarget::Previous:
            // The first revision has nothing before it, so the usual setting writes no /Prev
            // there.
            if (index == 0) {
                return std::nullopt;
            }
            return fmt::format("{}", m_section_offsets.at(index - 1));
        case PrevTarget::Itself:
            return fmt::format("{}", own_section);
        case PrevTarget::Revision: {
            // A negative revision number counts as revision 0.
            auto const target = static_cast<std::size_t>(std::max<std::int64_t>(revision.prev_value, 0));
            if (target < index) {
                return fmt::format("{}", m_section_offsets.at(target));
            }
            // The offset of this section is not in m_section_offsets yet, so it is passed in by
            // the caller.
            if (target == index) {
                return fmt::format("{}", own_section);
            }
            // A newer section is not written yet: leave ten digits that the
            // end of the build fills in, so that no offset moves.
            m_forward_prevs.emplace_back(position() + std::string_view(" /Prev ").size(), target);
            // The key " /Prev " takes 7 bytes, so at position 500 the recorded place of these
            // digits is 507.
            return std::string(10, '0');
        }
        case PrevTarget::Garbage:
            return fmt::format("{}", garbage_offset(index));
        case PrevTarget::Value:
            return fmt::format("{}", revision.prev_value);
        case PrevTarget::Omitted:
            break;
        }
        return std::nullopt;
    }

    // A byte inside the body of the previous revision's first object: no
    // section starts there.
    std::uint64_t garbage_offset(std::size_t index) const
    {
        if (index > 0) {
            for (auto const& object : m_layout.objects) {
                // Compressed members are passed over, because their spans are not file offsets. An
                // object at 100..140 gives 120.
                if (object.revision == index - 1 && !object.container) {
                    return object.span.start + (object.span.end - object.span.start) / 2;
                }
            }
        }
        // Used for the first revision, or when the previous one has no object in the file proper:
        // the second byte of the header line.
        return m_layout.header_offset + 1;
    }

    std::uint64_t write_table(std::size_t index, Revision const& revision, std::vector<Entry> const& entries,
        std::optional<std::uint64_t> xref_stm)
    {
        auto& layout = m_layout.revisions.back();
        auto const start = position();
        // Leaving out the section drops the keyword and the rows but keeps the trailer, so its
        // keys can still be read.
        if (!revision.omit_xref) {
            m_out += "xref\n";
            // Runs on across the subsections: runs_of keeps the order of entries, and its counts
            // add up to their number.
            std::size_t next = 0;
            for (auto const& run : runs_of(entries)) {
                m_out += fmt::format("{} {}\n", run.first, run.second);
                for (std::uint32_t i = 0; i < run.second; ++i, ++next) {
                    auto const& entry = entries[next];
                    auto const entry_start = position();
                    // 10 + 1 + 5 + 1 + 1 = 18 characters, and the line end makes 20, the fixed
                    // size of a table row. The recorded span covers the 18.
                    m_out += fmt::format("{:010} {:05} {}", entry.field2, entry.field3, entry.type == 0 ? 'f' : 'n');
                    layout.entries.push_back(EntryLayout {entry.number, raw::Span {entry_start, position()}});
                    m_out += "\r\n";
                }
            }
        }
        m_out += "trailer\n<<";
        put_trailer_keys(index, revision, start, xref_stm);
        m_out += " >>";
        // Ends behind the closing brackets of the trailer, or is empty when no table was written;
        // start is valid in both cases.
        layout.section = raw::Span {start, revision.omit_xref ? start : position()};
        m_out += '\n';
        return start;
    }

    void write_xref_stream(std::size_t index, Revision const& revision, std::uint32_t number,
        std::vector<Entry> const& entries, TrailerKeys keys)
    {
        auto const& options = revision.stream_options;
        auto const widths = options.widths;
        std::size_t row_width = 0;
        for (auto width : widths) {
            row_width += width;
        }
        std::string rows;
        for (auto const& entry : entries) {
            // With widths 1, 2, 1 an object in use at offset 300 becomes 01 01 2C 00.
            put_big_endian(rows, entry.type, widths[0]);
            put_big_endian(rows, entry.field2, widths[1]);
            put_big_endian(rows, entry.field3, widths[2]);
        }
        // The predictor is a parameter of the Flate filter, so asking for it turns compression on
        // as well.
        auto const use_flate = options.flate || options.predictor;
        if (options.predictor) {
            // PNG Up (ISO 32000-1, 7.4.4.4): each row is a tag byte 2 and the
            // difference to the row above.
            std::string predicted;
            // The first row has none above it and is taken against zeros.
            std::string previous(row_width, '\0');
            for (std::size_t at = 0; at + row_width <= rows.size(); at += row_width) {
                predicted += '\x02';
                for (std::size_t i = 0; i < row_width; ++i) {
                    auto const value = static_cast<unsigned char>(rows[at + i]);
                    auto const above = static_cast<unsigned char>(previous[i]);
                    // The difference wraps at 256. Rows 01 00 0A and 01 00 50 become 02 01 00 0A
                    // and 02 00 00 46.
                    predicted += static_cast<char>(static_cast<unsigned char>(value - above));
                }
                // Keeps the row as it was before prediction, since differences are taken between
                // original values.
                previous = rows.substr(at, row_width);
            }
            rows = predicted;
        }
        auto const data = use_flate ? flate(rows) : rows;

        auto const start = position();
        m_out += fmt::format("{} 0 obj\n<< /Type /XRef", number);
        // A cross-reference stream has no trailer, so the trailer keys go into its own dictionary.
        if (keys == TrailerKeys::All) {
            put_trailer_keys(index, revision, start, std::nullopt);
        } else {
            put_key("Size", fmt::format("{}", revision.size ? *revision.size : std::int64_t {m_highest} + 1));
        }
        // Replaces only the text of /W. The rows are still packed with widths, so a test can make
        // the two disagree.
        if (options.w_text) {
            m_out += fmt::format(" /W {}", *options.w_text);
        } else {
            m_out += fmt::format(" /W [{} {} {}]", widths[0], widths[1], widths[2]);
        }
        auto const runs = runs_of(entries);
        // /Index may be left out only if the reader's default, 0 up to /Size, fits the rows
        // exactly: one run from 0 to the highest number, with /Size neither set nor omitted by the
        // caller.
        auto const covers_all = runs.size() == 1 && runs.front().first == 0 && keys == TrailerKeys::All
            && !revision.size && !revision.omit_size && runs.front().second == m_highest + 1;
        if (options.index_text) {
            m_out += fmt::format(" /Index {}", *options.index_text);
        } else if (options.always_index || !covers_all) {
            m_out += " /Index [";
            for (std::size_t i = 0; i < runs.size(); ++i) {
                // Runs (0,3) and (5,2) are written as [0 3 5 2].
                m_out += fmt::format("{}{} {}", i == 0 ? "" : " ", runs[i].first, runs[i].second);
            }
            m_out += "]";
        }
        if (use_flate) {
            m_out += " /Filter /FlateDecode";
        }
        if (options.predictor) {
            m_out += fmt::format(" /DecodeParms << /Predictor 12 /Columns {} >>", row_width);
        }
        // The size after compression, which is what stands in the file.
        m_out += fmt::format(" /Length {} >>\nstream\n", data.size());
        auto const data_start = position();
        m_out += data;
        auto const data_end = position();
        m_out += "\nendstream\nendobj";
        m_last_object_end = position();
        m_layout.objects.push_back(ObjectLayout {
            number, 0, index, raw::Span {start, position()}, raw::Span {data_start, data_end}, std::nullopt, 0});
        m_out += '\n';
    }

    void write_startxref(Revision const& revision, std::uint64_t section)
    {
        auto& layout = m_layout.revisions.back();
        if (!revision.omit_startxref) {
            // A fixed value wins over a shift. The shift starts from the true offset and stops at
            // 0.
            auto const value
                = revision.startxref_value ? *revision.startxref_value : shifted(section, revision.startxref_shift);
            StartxrefLayout startxref;
            startxref.keyword = position();
            m_out += "startxref\n";
            auto const value_start = position();
            m_out += fmt::format("{}", value);
            // Covers the digits only, so that a test can compare a reported span with the number
            // itself.
            startxref.value_span = raw::Span {value_start, position()};
            startxref.value = value;
            layout.startxref = startxref;
            m_out += '\n';
        }
        if (!revision.omit_eof) {
            auto const eof = position();
            m_out += "%%EOF";
            layout.eof = raw::Span {eof, position()};
            m_out += '\n';
        }
    }

    // Both references must outlive the Writer, which holds for the local one made in build().
    PdfBuilder const& m_builder;
    PdfLayout& m_layout;
    // The file so far. Offsets are taken from its length, so text may only be appended; the
    // patches in run() keep the length.
    std::string m_out;
    std::uint32_t m_next_auto = 1;
    // The highest number written up to now, in contrast to highest_explicit_number, which looks
    // ahead.
    std::uint32_t m_highest = 0;
    // The end of the last stream object without its newline; write_revision takes it as the end of
    // a cross-reference stream just written.
    std::uint64_t m_last_object_end = 0;
    std::vector<std::uint64_t> m_section_offsets;
    // Positions of /Prev placeholders and the revision each names.
    std::vector<std::pair<std::size_t, std::size_t>> m_forward_prevs;
};

PdfBuilder::PdfBuilder()
{
    // There is a first revision from the start, so that a section is written even if
    // begin_revision is never called.
    m_revisions.emplace_back();
}

// A file with one empty page in objects 1 to 3. Further objects can be added from number 4 on.
PdfBuilder PdfBuilder::minimal()
{
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
        .set_root(raw::ObjRef {1, 0});
    return builder;
}

PdfBuilder& PdfBuilder::set_version(std::string_view version)
{
    m_header_line = fmt::format("%PDF-{}", version);
    return *this;
}

PdfBuilder& PdfBuilder::set_leading_junk(std::string_view junk)
{
    m_leading_junk = std::string(junk);
    return *this;
}

// The body is written as given, without a check. Adding a number twice in one revision keeps both
// objects and lists both.
PdfBuilder& PdfBuilder::add_object(std::uint32_t number, std::string_view body, std::uint16_t generation)
{
    Item item;
    item.kind = ItemKind::Object;
    item.number = number;
    item.generation = generation;
    item.text = std::string(body);
    current().items.push_back(std::move(item));
    return *this;
}

// dict_entries should leave out /Length and /Filter unless a second one is wanted, because the
// writer adds them from the options.
PdfBuilder& PdfBuilder::add_stream(std::uint32_t number, std::string_view dict_entries, std::string_view data,
    StreamOptions const& options, std::uint16_t generation)
{
    Item item;
    item.kind = ItemKind::Stream;
    item.number = number;
    item.generation = generation;
    item.text = std::string(dict_entries);
    item.data = std::string(data);
    item.stream = options;
    current().items.push_back(std::move(item));
    return *this;
}

// The writer makes /Type, /N, /First and the table of numbers and offsets, so only the member
// bodies are given here.
PdfBuilder& PdfBuilder::add_object_stream(
    std::uint32_t number, std::vector<CompressedObject> const& members, StreamOptions const& options)
{
    Item item;
    item.kind = ItemKind::ObjectStream;
    item.number = number;
    item.stream = options;
    item.members = members;
    current().items.push_back(std::move(item));
    return *this;
}

PdfBuilder& PdfBuilder::add_free(std::uint32_t number, std::uint16_t generation)
{
    current().free.emplace_back(number, generation);
    return *this;
}

PdfBuilder& PdfBuilder::add_raw(std::string_view bytes)
{
    Item item;
    item.kind = ItemKind::Raw;
    item.text = std::string(bytes);
    current().items.push_back(std::move(item));
    return *this;
}

PdfBuilder& PdfBuilder::set_xref_form(XrefForm form)
{
    current().form = form;
    return *this;
}

PdfBuilder& PdfBuilder::set_xref_stream_options(XrefStreamOptions const& options)
{
    current().stream_options = options;
    return *this;
}

// Has an effect on the section only for the stream and hybrid forms. The number is reserved in any
// case, so automatic numbers start above it.
PdfBuilder& PdfBuilder::set_xref_stream_number(std::uint32_t number)
{
    current().xref_stream_number = number;
    return *this;
}

PdfBuilder& PdfBuilder::set_root(raw::ObjRef root)
{
    current().root = root;
    return *this;
}

PdfBuilder& PdfBuilder::omit_root()
{
    current().root.reset();
    return *this;
}

// Also takes back an earlier omit_size, so the later of the two calls decides.
PdfBuilder& PdfBuilder::set_size(std::int64_t size)
{
    current().size = size;
    current().omit_size = false;
    return *this;
}

PdfBuilder& PdfBuilder::omit_size()
{
    current().omit_size = true;
    return *this;
}

// The value is PDF syntax and is written unchanged behind the standard keys. Nothing stops a key
// from appearing twice.
PdfBuilder& PdfBuilder::add_trailer_entry(std::string_view key, std::string_view value)
{
    current().trailer_extra.emplace_back(std::string(key), std::string(value));
    return *this;
}

// Carries over only the root, the form and the stream options; breaks such as shifts, cuts and
// omissions stay with the old revision. A hybrid section is followed by a plain table unless the
// caller sets the form again.
PdfBuilder& PdfBuilder::begin_revision()
{
    Revision next;
    next.root = current().root;
    next.form = current().form == XrefForm::Hybrid ? XrefForm::Table : current().form;
    next.stream_options = current().stream_options;
    m_revisions.push_back(std::move(next));
    return *this;
}

PdfBuilder& PdfBuilder::shift_xref_offset(std::uint32_t number, std::int64_t delta)
{
    current().offset_shifts.emplace_back(number, delta);
    return *this;
}

PdfBuilder& PdfBuilder::set_compressed_index(std::uint32_t number, std::uint64_t index)
{
    current().compressed_indexes.emplace_back(number, index);
    return *this;
}

// The object itself is still written and still counts for /Size; only its row is missing.
PdfBuilder& PdfBuilder::omit_xref_entry(std::uint32_t number)
{
    current().omitted_entries.push_back(number);
    return *this;
}

PdfBuilder& PdfBuilder::duplicate_xref_entry(std::uint32_t number)
{
    current().duplicated_entries.push_back(number);
    return *this;
}

PdfBuilder& PdfBuilder::link_free_entry(std::uint32_t number, std::uint32_t next)
{
    current().free_links.emplace_back(number, next);
    return *this;
}

// keep counts bytes after encoding, and /Length goes on telling the uncut size.
PdfBuilder& PdfBuilder::cut_stream(std::uint32_t number, std::uint64_t keep)
{
    current().stream_cuts.emplace_back(number, keep);
    return *this;
}

PdfBuilder& PdfBuilder::set_startxref(std::uint64_t value)
{
    current().startxref_value = value;
    return *this;
}

PdfBuilder& PdfBuilder::shift_startxref(std::int64_t delta)
{
    current().startxref_shift = delta;
    return *this;
}

PdfBuilder& PdfBuilder::omit_startxref()
{
    current().omit_startxref = true;
    return *this;
}

PdfBuilder& PdfBuilder::omit_eof()
{
    current().omit_eof = true;
    return *this;
}

// value is a revision index for Revision and the number to write for Value; the other targets
// ignore it.
PdfBuilder& PdfBuilder::set_prev(PrevTarget target, std::int64_t value)
{
    current().prev = target;
    current().prev_value = value;
    return *this;
}

PdfBuilder& PdfBuilder::omit_xref()
{
    current().omit_xref = true;
    return *this;
}

// Adds to what earlier calls gave, whereas set_leading_junk replaces. The bytes come behind the
// last revision and are subject to truncation.
PdfBuilder& PdfBuilder::append_trailing(std::string_view bytes)
{
    m_trailing += bytes;
    return *this;
}

PdfBuilder& PdfBuilder::truncate_at(std::uint64_t size)
{
    m_truncate = size;
    return *this;
}

// The layout is cleared first, so building again does not add to the old records. Pointers and
// references from the layout queries do not survive another build.
raw::Bytes PdfBuilder::build()
{
    m_layout = PdfLayout {};
    Writer writer(*this, m_layout);
    return writer.run();
}

raw::SharedBytes PdfBuilder::build_shared()
{
    return raw::share_bytes(build());
}

ObjectLayout const* PdfBuilder::object_layout(std::uint32_t number, std::optional<std::uint64_t> revision) const
{
    // Searched from the back, so without a revision the copy written last is found. Number 4 in
    // revisions 0 and 1 gives the one in revision 1.
    for (auto it = m_layout.objects.rbegin(); it != m_layout.objects.rend(); ++it) {
        if (it->number == number && (!revision || it->revision == *revision)) {
            return &*it;
        }
    }
    return nullptr;
}

std::optional<std::uint64_t> PdfBuilder::offset_of(std::uint32_t number, std::optional<std::uint64_t> revision) const
{
    auto const* object = object_layout(number, revision);
    // A compressed object has no file offset. If the last copy is compressed the result is empty,
    // even when an earlier copy stands in the file itself.
    if (object == nullptr || object->container) {
        return std::nullopt;
    }
    return object->span.start;
}

std::uint64_t PdfBuilder::xref_offset(std::uint64_t revision) const
{
    return revision_layout(revision).section.start;
}

RevisionLayout const& PdfBuilder::revision_layout(std::uint64_t revision) const
{
    // Throws std::out_of_range for a revision that the last build did not write, and always before
    // the first build.
    return m_layout.revisions.at(static_cast<std::size_t>(revision));
}

std::optional<raw::Span> PdfBuilder::trailer_value_span(std::uint64_t revision, std::string_view key) const
{
    for (auto const& value : revision_layout(revision).trailer_values) {
        // The first record with the key is returned, in the order in which the keys were written.
        if (value.key == key) {
            return value.value_span;
        }
    }
    return std::nullopt;
}

// Uses the same encoder as the builder, so a test can work out the bytes that add_stream will put
// into the file.
raw::Bytes encode_stream_data(std::string_view data, StreamEncoding encoding)
{
    auto const encoded = encode(data, encoding);
    return raw::Bytes(encoded.begin(), encoded.end());
}

// Makes a zlib stream that decodes to head followed by mebibytes MiB of zeros, without compressing
// all of them: one compressed MiB is copied as often as needed. A count of 0 still gives 1 MiB,
// since the first part always holds one.
raw::Bytes zero_padded_flate(std::string_view head, std::size_t mebibytes)
{
    z_stream stream {};
    if (deflateInit(&stream, 9) != Z_OK) {
        throw std::runtime_error("deflateInit failed");
    }
    raw::Bytes const zeros(std::size_t {1} << 20, 0);
    auto deflate_part = [&](raw::Bytes const& part) {
        raw::Bytes out;
        raw::Bytes chunk(std::size_t {1} << 16);
        stream.next_in = const_cast<Bytef*>(part.data());
        stream.avail_in = static_cast<uInt>(part.size());
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            // A sync flush ends the output on a byte boundary, which is what lets the parts be
            // joined by plain copying.
            if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK) {
                throw std::runtime_error("deflate failed");
            }
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
        } while (stream.avail_out == 0);
        return out;
    };
    raw::Bytes first = raw::to_bytes(head);
    first.insert(first.end(), zeros.begin(), zeros.end());
    raw::Bytes out = deflate_part(first);
    // Must come after the first part, which carries the zlib header. Whatever this part refers
    // back to is zeros, and zeros also stand before each later copy, so the copies decode alike.
    raw::Bytes const repeated = deflate_part(zeros);
    deflateEnd(&stream);
    uLong adler = adler32(adler32(0, nullptr, 0), first.data(), static_cast<uInt>(first.size()));
    // Starts at 1 because the first part already has one MiB: a count of 3 adds two copies. The
    // checksum is over decoded bytes, so it has to advance with each copy.
    for (std::size_t i = 1; i < mebibytes; ++i) {
        out.insert(out.end(), repeated.begin(), repeated.end());
        adler = adler32(adler, zeros.data(), static_cast<uInt>(zeros.size()));
    }
    // An empty final block. The parts were only flushed and never finished, so a decoder would
    // otherwise wait for more.
    out.push_back(0x03);
    out.push_back(0x00);
    // The zlib trailer holds the checksum with its highest byte first.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return out;
}

namespace {

// ASCII base-85 text of `data` with its "~>" end marker (ISO 32000-1,
// 7.4.3): four bytes a group of five digits, "z" for four zeros.
std::string ascii85(raw::Bytes const& data)
{
    std::string out;
    out.reserve(data.size() / 4 * 5 + 8);
    for (std::size_t at = 0; at < data.size(); at += 4) {
        std::size_t const count = std::min<std::size_t>(4, data.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // A short last group is filled up with zero bytes on the right.
            group = (group << 8) | (i < count ? data[at + i] : 0U);
        }
        // Only a full group may be shortened to "z"; a single zero byte has to become "!!", or it
        // would decode to four.
        if (count == 4 && group == 0) {
            out += 'z';
            continue;
        }
        char digits[5];
        // Division yields the last digit first, so the array is filled from the back.
        for (int i = 4; i >= 0; --i) {
            digits[i] = static_cast<char>('!' + group % 85);
            group /= 85;
        }
        // A group of n bytes needs n + 1 digits; the rest comes from the filling. The single byte
        // 0x41 gives "5l".
        out.append(digits, count + 1);
    }
    out += "~>";
    return out;
}

} // namespace

// Makes a small one-page file in which the stream chosen by padded decodes to its real content
// followed by mebibytes MiB of zeros. The ObjectStreams choice pads three such streams. The page
// stays readable, because the real content comes first and the zeros lie behind what the
// dictionary describes.
raw::Bytes structure_bomb(BombStream padded, BombEncoding encoding, std::size_t mebibytes)
{
    constexpr std::string_view catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    constexpr std::string_view pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    constexpr std::string_view page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>";
    constexpr std::string_view content = "0 0 1 rg 20 20 100 100 re f";

    std::string body = "%PDF-1.7\n";
    // Indexed by object number. The largest case uses numbers up to 8, so nine slots are enough.
    std::vector<std::uint64_t> offsets(9, 0);
    auto object = [&](std::uint32_t number, std::string_view text) {
        // Must be taken before the text is appended, as it is the offset that the cross-reference
        // data will list.
        offsets.at(number) = body.size();
        body += fmt::format("{} 0 obj\n{}\nendobj\n", number, text);
    };
    auto stream = [](std::string_view entries, std::string_view data) {
        return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", entries, data.size(), data);
    };
    // Rows of /W [1 4 1]: the type, the offset or container, the index.
    auto rows = [](std::vector<std::array<std::uint64_t, 3>> const& entries) {
        std::string text;
        for (auto const& [type, second, third] : entries) {
            text += static_cast<char>(type);
            for (int shift = 24; shift >= 0; shift -= 8) {
                text += static_cast<char>((second >> shift) & 0xFF);
            }
            // One byte wide, so 255 is the most it can hold; object 0 has that value in the
            // streams and 65535 in the table.
            text += static_cast<char>(third);
        }
        return text;
    };
    auto padded_data = [&](std::string_view head) {
        raw::Bytes const zlib = zero_padded_flate(head, mebibytes);
        // Filters are listed in decoding order: the text form is undone first, then the
        // compression. This is the reverse of how data is made below.
        std::string const filter
            = encoding == BombEncoding::Flate ? "/Filter /FlateDecode" : "/Filter [/ASCII85Decode /FlateDecode]";
        std::string data = encoding == BombEncoding::Flate ? std::string(zlib.begin(), zlib.end()) : ascii85(zlib);
        return std::pair {filter, std::move(data)};
    };

    if (padded == BombStream::ObjectStream || padded == BombStream::ObjectStreams) {
        // Object 5 holds the three, or objects 5, 6 and 7 one each.
        std::vector<std::array<std::uint64_t, 3>> entries {{0, 0, 255}};
        std::vector<std::pair<std::string, std::string>> containers;
        for (auto const& [number, text] : {std::pair {1U, catalog}, std::pair {2U, pages}, std::pair {3U, page}}) {
            if (containers.empty() || padded == BombStream::ObjectStreams) {
                containers.emplace_back();
            }
            auto& [header, members] = containers.back();
            // With one container this gives stream 5 and indexes 0, 1, 2; with three it gives
            // streams 5, 6, 7 and index 0 in each.
            entries.push_back({2, 4 + containers.size(), padded == BombStream::ObjectStream ? number - 1U : 0U});
            // The size before the body is added is that body's offset. For the single container
            // the header is "1 0 2 34 3 76 ", so /First is 14.
            header += fmt::format("{} {} ", number, members.size());
            members += fmt::format("{}\n", text);
        }
        object(4, stream("", content));
        // The rows carry no numbers, so entries must be pushed in number order, each at the
        // position equal to its object number.
        entries.push_back({1, offsets[4], 0});
        for (std::size_t i = 0; i < containers.size(); ++i) {
            auto const& [header, members] = containers[i];
            auto const [filter, data] = padded_data(header + members);
            auto const count = padded == BombStream::ObjectStream ? 3 : 1;
            object(static_cast<std::uint32_t>(5 + i),
                stream(fmt::format("/Type /ObjStm /N {} /First {} {}", count, header.size(), filter), data));
            entries.push_back({1, offsets[5 + i], 0});
        }
        std::uint64_t const xref = body.size();
        // The stream lists itself as the last row. That makes its number one less than the count,
        // and the count is /Size.
        entries.push_back({1, xref, 0});
        object(static_cast<std::uint32_t>(entries.size() - 1),
            stream(fmt::format("/Type /XRef /Size {} /W [1 4 1] /Root 1 0 R", entries.size()), rows(entries)));
        body += fmt::format("startxref\n{}\n%%EOF\n", xref);
        return raw::to_bytes(body);
    }

    object(1, catalog);
    object(2, pages);
    object(3, page);
    object(4, stream("", content));
    std::uint64_t const xref = body.size();
    if (padded == BombStream::XrefStream) {
        std::vector<std::array<std::uint64_t, 3>> entries {{0, 0, 255}};
        for (std::uint32_t number = 1; number <= 4; ++number) {
            entries.push_back({1, offsets[number], 0});
        }
        entries.push_back({1, xref, 0});
        // /Size 6 without /Index covers the six rows, which take 36 bytes; the zeros come after
        // them.
        auto const [filter, data] = padded_data(rows(entries));
        object(5, stream(fmt::format("/Type /XRef /Size 6 /W [1 4 1] /Root 1 0 R {}", filter), data));
        body += fmt::format("startxref\n{}\n%%EOF\n", xref);
        return raw::to_bytes(body);
    }
    // The remaining case is a hybrid file. The padded stream lists only itself as object 5, and
    // the table below lists 0 to 4.
    auto const [filter, data] = padded_data(rows({{1, xref, 0}}));
    object(5, stream(fmt::format("/Type /XRef /Size 6 /Index [5 1] /W [1 4 1] {}", filter), data));
    std::uint64_t const table = body.size();
    body += "xref\n0 5\n0000000000 65535 f \n";
    for (std::uint32_t number = 1; number <= 4; ++number) {
        // The space and newline at the end bring the row to 20 bytes.
        body += fmt::format("{:010} 00000 n \n", offsets[number]);
    }
    // startxref leads to the table, and the padded stream is reached only through /XRefStm.
    body += fmt::format("trailer\n<< /Size 6 /Root 1 0 R /XRefStm {} >>\nstartxref\n{}\n%%EOF\n", xref, table);
    return raw::to_bytes(body);
}

} // namespace quorven::testkit
