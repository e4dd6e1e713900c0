#pragma once

// Small helpers for the cross-reference tests: a file assembled chunk by
// chunk that remembers where each chunk starts, the fixed-width lines of a
// classic cross-reference table, and the kinds of a list of diagnostics,
// which the lexer's and the parser's tests compare too.

#include <quorven/raw/diagnostic.h>
#include <quorven/raw/object.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::raw::xref_fixtures {

class FileText {
public:
    // Appends `chunk` and returns its offset.
    std::uint64_t add(std::string_view chunk)
    {
        std::uint64_t const at = m_text.size();
        m_text += chunk;
        return at;
    }

    // Appends "N 0 obj\n<body>\nendobj\n" and returns the header's offset.
    std::uint64_t add_object(std::uint32_t number, std::string_view body)
    {
        return add(std::to_string(number) + " 0 obj\n" + std::string(body) + "\nendobj\n");
    }

    [[nodiscard]] std::uint64_t size() const { return m_text.size(); }
    [[nodiscard]] std::string const& text() const { return m_text; }
    [[nodiscard]] ByteView bytes() const { return as_bytes(m_text); }

private:
    std::string m_text;
};

// One 20-byte entry line: ten digits, a space, five digits, a space, the
// keyword and CR LF.
inline std::string entry_line(std::uint64_t field, std::uint32_t generation, char keyword)
{
    char line[32];
    std::snprintf(
        line, sizeof line, "%010llu %05u %c\r\n", static_cast<unsigned long long>(field), generation, keyword);
    return line;
}

// A table with one subsection starting at `first`: each offset is an in-use
// entry (generation 0); with `with_free_head` object 0 comes first as the
// free-list head.
inline std::string table_text(std::uint32_t first, std::vector<std::uint64_t> const& offsets,
    std::string_view trailer_body, bool with_free_head = true)
{
    std::string text = "xref\n";
    std::uint32_t const count = static_cast<std::uint32_t>(offsets.size()) + (with_free_head ? 1u : 0u);
    text += std::to_string(with_free_head ? 0u : first) + " " + std::to_string(count) + "\n";
    if (with_free_head) {
        text += entry_line(0, 65535, 'f');
    }
    for (std::uint64_t offset : offsets) {
        text += entry_line(offset, 0, 'n');
    }
    text += "trailer\n<< " + std::string(trailer_body) + " >>\n";
    return text;
}

inline std::vector<RawDiagnosticKind> kinds(RawDiagnostics const& diagnostics)
{
    std::vector<RawDiagnosticKind> result;
    for (RawDiagnostic const& diagnostic : diagnostics) {
        result.push_back(diagnostic.kind);
    }
    return result;
}

inline std::size_t count_kind(RawDiagnostics const& diagnostics, RawDiagnosticKind kind)
{
    std::size_t count = 0;
    for (RawDiagnostic const& diagnostic : diagnostics) {
        count += diagnostic.kind == kind ? 1 : 0;
    }
    return count;
}

inline RawDiagnostic const* find_kind(RawDiagnostics const& diagnostics, RawDiagnosticKind kind)
{
    for (RawDiagnostic const& diagnostic : diagnostics) {
        if (diagnostic.kind == kind) {
            return &diagnostic;
        }
    }
    return nullptr;
}

} // namespace quorven::raw::xref_fixtures
