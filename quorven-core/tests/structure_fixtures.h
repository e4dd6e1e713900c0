#pragma once

// Tag trees and captured pages built field by field, for the tests of the
// views over them.

#include <quorven/core/document.h>
#include <quorven/core/tags.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::core::fixtures {

// Elements are added in document order (a parent before its kids); each gets
// object number 100 + its index.
class TreeBuilder {
public:
    TreeBuilder() { m_tree.root = TagRoot {}; }

    std::size_t add(std::string type, std::optional<std::size_t> parent = std::nullopt)
    {
        std::size_t const index = m_tree.elements.size();
        StructElem element;
        element.role = type;
        element.standard_type = std::move(type);
        element.parent = parent;
        element.object = raw::ObjRef {static_cast<std::uint32_t>(100 + index), 0};
        if (parent) {
            element.effective_page = m_tree.elements[*parent].effective_page;
            m_tree.elements[*parent].kids.emplace_back(StructKidElement {static_cast<std::uint32_t>(index)});
        } else {
            m_tree.root->kids.emplace_back(StructKidElement {static_cast<std::uint32_t>(index)});
        }
        m_tree.element_index[element.object] = index;
        m_tree.elements.push_back(std::move(element));
        return index;
    }

    StructElem& operator[](std::size_t index) { return m_tree.elements[index]; }

    // A marked-content kid on page `page`.
    void mcid(std::size_t element, std::int32_t mcid, std::uint32_t page = 0,
        std::optional<raw::ObjRef> stream = std::nullopt)
    {
        m_tree.elements[element].kids.emplace_back(StructKidMarkedContent {mcid, page, stream, std::nullopt});
    }

    void attribute(std::size_t element, StructAttribute attribute)
    {
        attribute.owner = "Table";
        std::vector<StructAttribute> attributes = m_tree.elements[element].attributes;
        attributes.push_back(std::move(attribute));
        m_tree.elements[element].attributes = std::move(attributes);
    }

    [[nodiscard]] TagTree const& tree() const { return m_tree; }
    [[nodiscard]] TagTree take() { return std::move(m_tree); }

private:
    TagTree m_tree;
};

inline raw::ObjRef object_of(std::size_t index)
{
    return raw::ObjRef {static_cast<std::uint32_t>(100 + index), 0};
}

// A document of `pages` captured pages and no engine, holding `tags`.
inline Document document_with(TagTree tags, std::size_t pages)
{
    Document document {"fixture.pdf", {}, {}, {}, {}, {}, {}, EngineError {}, {}};
    document.pages.resize(pages);
    for (std::size_t page = 0; page < pages; ++page) {
        CapturedPage captured;
        captured.page = static_cast<std::uint32_t>(page);
        document.captured.push_back(std::move(captured));
    }
    document.tags = std::move(tags);
    return document;
}

// Adds a marked-content sequence for `mcid` on the page, opened by operator
// `begin`, with the box it painted (none when `box` is absent) and one glyph
// item per character of `text` (each glyph's box a slice of `box`).
inline void add_sequence(Document& document, std::uint32_t page, std::int32_t mcid, std::uint32_t begin,
    std::optional<capture::Box> box, std::string const& text = {}, std::optional<raw::ObjRef> form = std::nullopt)
{
    CapturedPage& captured = *document.captured.edit(page);
    capture::MarkedSequence sequence;
    sequence.index = static_cast<std::uint32_t>(captured.marked.size());
    sequence.begin = begin;
    sequence.box = box;
    sequence.properties.mcid = mcid;
    if (form) {
        sequence.source = capture::FormContent {{}, nullptr, form};
    }
    captured.by_mcid[mcid].push_back(sequence.index);
    std::vector<std::uint32_t> glyphs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        capture::PaintItem item;
        item.kind = capture::PaintKind::Glyph;
        item.index = static_cast<std::uint32_t>(captured.items.size());
        item.glyph.text = std::string(1, text[i]);
        item.glyph.index = static_cast<std::uint32_t>(i);
        item.set_marked({sequence.index});
        if (box) {
            double const width = (box->x1 - box->x0) / static_cast<double>(text.size());
            item.box = {box->x0 + width * static_cast<double>(i), box->y0, box->x0 + width * static_cast<double>(i + 1),
                box->y1};
        }
        glyphs.push_back(item.index);
        captured.items.push_back(std::move(item));
    }
    captured.marked.push_back(std::move(sequence));
    captured.glyphs_of.resize(captured.marked.size());
    captured.glyphs_of.back() = std::move(glyphs);
}

} // namespace quorven::core::fixtures
