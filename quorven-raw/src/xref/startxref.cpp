/*
 * Finds the byte offset a PDF records after `startxref` and checks how its revisions end.
 * find_startxref searches backwards from the end of the file, and info_at turns a keyword position
 * into a span and a number by way of read_startxref_value. check_revision_ends later gives that
 * result to the newest revision and looks up the others in a sorted list of keyword positions, so
 * the revisions must be known, oldest first, before it runs.
 */
#include "xref/startxref.h"

#include "scan.h"
#include "search.h"

#include <quorven/raw/lexer.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace quorven::raw::startxref {

namespace {

constexpr std::string_view keyword_text = "startxref";
constexpr std::string_view eof_marker = "%%EOF";

std::optional<StartxrefInfo> info_at(ByteView bytes, std::uint64_t keyword)
{
    auto const value = read_startxref_value(bytes, keyword);
    if (!value) {
        return std::nullopt;
    }
    return StartxrefInfo {{keyword, value->end}, value->value};
}

// Every "startxref" that starts a token, in file order. Collected once so
// that a file with thousands of revisions does not search its tail once per
// revision.
std::vector<std::uint64_t> token_keywords(ByteView bytes)
{
    std::vector<std::uint64_t> hits = scan::find_all(bytes, keyword_text);
    std::erase_if(hits, [&](std::uint64_t hit) { return !scan::at_token_start(bytes, hit); });
    return hits;
}

} // namespace

std::optional<StartxrefValue> read_startxref_value(ByteView bytes, std::uint64_t keyword)
{
    Lexer lexer;
    lexer.data = bytes;
    // A keyword position with fewer than nine bytes left puts the lexer at the end of the data,
    // where there is no number to read. The first test keeps the subtraction in the second from
    // wrapping.
    lexer.pos = keyword >= bytes.size() || bytes.size() - keyword < keyword_text.size() ? bytes.size()
                                                                                        : keyword + keyword_text.size();
    Token token = lexer::next_token(lexer);
    while (token.kind == TokenKind::Comment) {
        token = lexer::next_token(lexer);
    }
    if (token.kind != TokenKind::Integer || token.integer < 0) {
        return std::nullopt;
    }
    return StartxrefValue {token.span.end, static_cast<std::uint64_t>(token.integer)};
}

std::optional<StartxrefInfo> find_startxref(ByteView bytes)
{
    std::uint64_t before = bytes.size();
    while (auto const hit = find_backward(bytes, before, keyword_text)) {
        if (scan::at_token_start(bytes, *hit)) {
            return info_at(bytes, *hit);
        }
        // The hit lies inside a longer token, so the search goes on in front of it.
        before = *hit;
    }
    return std::nullopt;
}

void check_revision_ends(ByteView bytes, std::vector<Revision>& revisions,
    std::optional<StartxrefInfo> const& file_startxref, RawDiagnostics& diagnostics)
{
    if (revisions.empty()) {
        return;
    }
    std::unordered_set<std::uint64_t> starts;
    for (Revision const& revision : revisions) {
        starts.insert(revision.start);
    }
    std::optional<std::vector<std::uint64_t>> keywords;

    for (std::size_t i = 0; i < revisions.size(); ++i) {
        Revision& revision = revisions[i];
        bool const newest = i + 1 == revisions.size();
        if (newest && file_startxref) {
            // Already checked against the first section by the chain.
            revision.startxref = file_startxref;
        } else {
            // Filled at the first revision that needs it: a file with one revision and a usable
            // pointer is not searched again.
            if (!keywords) {
                keywords = token_keywords(bytes);
            }
            // The binary search relies on the list being in file order. Two revisions with no
            // keyword between them get the same one.
            auto const next = std::lower_bound(keywords->begin(), keywords->end(), revision.end);
            if (next == keywords->end()) {
                continue;
            }
            revision.startxref = info_at(bytes, *next);
            if (!revision.startxref) {
                // Without a number there is no position from which to look for the marker, so the
                // `%%EOF` check is skipped too.
                continue;
            }
            std::uint64_t const value = revision.startxref->value;
            if (value != 0 && !starts.contains(value)) {
                diagnostics.push_back({RawDiagnosticKind::StartxrefWrong,
                    payload::StartxrefWrong {value, true, revision.start}, revision.startxref->span});
            }
        }

        // For `startxref\n9\n%%EOF` at offset 0 the number ends at 11, the line feed is skipped,
        // and the marker spans 12 to 17.
        std::uint64_t pos = revision.startxref->span.end;
        while (pos < bytes.size() && lexer::is_whitespace(bytes[pos])) {
            ++pos;
        }
        if (pos <= bytes.size() && bytes.size() - pos >= eof_marker.size()
            && as_text(bytes.subspan(pos, eof_marker.size())) == eof_marker) {
            revision.eof = Span {pos, pos + eof_marker.size()};
        } else {
            diagnostics.push_back({RawDiagnosticKind::MissingEof, payload::None {},
                {revision.startxref->span.end, revision.startxref->span.end}});
        }
    }
}

} // namespace quorven::raw::startxref
