#pragma once

// Where selectable things are drawn, the text that structure elements stand
// for, and the tags tree of the navigator.

#include <quorven/core/document.h>
#include <quorven/core/order.h>
#include <quorven/core/page_box.h>
#include <quorven/core/target.h>
#include <quorven/core/tree_node.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::core::view {

// A page and a rectangle on it, in page space (points).
struct NodeBounds {
    std::uint32_t page = 0;
    Rect rect;
    friend bool operator==(NodeBounds, NodeBounds) = default;
};

// Where `target` is drawn: a page by its crop box (the media box when it
// sets none), a page box by the first box of that kind, a structure element
// by the union of its boxes on the page of its first box, an annotation
// object by its /Rect on its page, marked content,
// artifacts, operators and glyphs by what they painted, a validation finding
// by the target it names. Nothing for targets without geometry, for pages
// the document does not have and for content of pages not captured.
[[nodiscard]] std::optional<NodeBounds> node_bounds(Document const& document, SelectionTarget const& target);

// An annotation object's /Rect on the page whose /Annots lists it; nothing
// for an object that is no annotation of a page.
[[nodiscard]] std::optional<NodeBounds> annotation_bounds(Document const& document, ObjRef annotation);

// The page `target` carries itself: for pages, page boxes and page content
// (marked content, artifacts, operators, glyphs); nothing for the others.
[[nodiscard]] std::optional<std::uint32_t> carried_page(SelectionTarget const& target);

// The page of `target`: the one it carries itself, for pages, page boxes
// and page content; for others (structure elements, objects, findings)
// the page where `node_bounds` draws them, if any.
[[nodiscard]] std::optional<std::uint32_t> target_page(Document const& document, SelectionTarget const& target);

// The bounds of a marked-content, artifact, operator or glyph target on its
// (captured) page; nothing for other targets.
[[nodiscard]] std::optional<NodeBounds> content_bounds(Document const& document, SelectionTarget const& target);

// What operator `op` (an exec index) painted, all kinds, clips not applied;
// for a BMC/BDC that painted nothing the box of its sequence, for a Do the
// page-space box of its form.
[[nodiscard]] std::optional<Rect> operator_bounds(CapturedPage const& page, std::uint32_t op);

// Content that a structure element refers to.
struct MarkedContentRef {
    std::uint32_t page = 0;
    std::int32_t mcid = 0;
    std::optional<ObjRef> stream;
    friend bool operator==(MarkedContentRef, MarkedContentRef) = default;
};
struct ObjectContentRef {
    std::optional<std::uint32_t> page;
    ObjRef object;
    friend bool operator==(ObjectContentRef, ObjectContentRef) = default;
};
using ContentRef = std::variant<MarkedContentRef, ObjectContentRef>;

// The content references of the element and its descendants, kid by kid,
// depth first; marked content without a page is left out.
[[nodiscard]] std::vector<ContentRef> element_refs(TagTree const& tags, std::size_t element);

// The union of the boxes of the page's sequences of that MCID that stand in
// the named form (or, with no stream, in the page's own content).
[[nodiscard]] std::optional<Rect> mc_box(
    Document const& document, std::uint32_t page, std::int32_t mcid, std::optional<ObjRef> stream);

// The /Rect of an object of the table, references followed.
[[nodiscard]] std::optional<Rect> object_rect(Document const& document, ObjRef object);

// Four numbers (references followed) as a normalised rectangle.
[[nodiscard]] std::optional<Rect> read_rect(Document const& document, raw::Object const& value);

// The elements of an array, nothing for null, else the value itself; at
// most 32 references followed.
[[nodiscard]] std::vector<raw::Object const*> rect_elements(Document const& document, raw::Object const& value);

// The per-page boxes of a structure element of the document's tag tree: its
// marked content's boxes, else its /BBox attribute, else the /Rect of its
// first object reference that has one.
[[nodiscard]] std::vector<NodeBounds> element_boxes(Document const& document, std::size_t element);
// The same over another tree whose content lies in `document`.
[[nodiscard]] std::vector<NodeBounds> element_boxes_of(
    TagTree const& tags, Document const& document, std::size_t element);

// The union of the element's boxes on `page`.
[[nodiscard]] std::optional<Rect> element_box_on_page(
    TagTree const& tags, Document const& document, std::size_t element, std::uint32_t page);

// One structure element that draws on a page.
struct TagBox {
    SelectionTarget id;
    std::string role;
    // Empty when the element maps to no standard type.
    std::string standard;
    order::RoleClass role_class = order::RoleClass::Other;
    Rect rect;
    // Structure-element ancestors.
    std::uint32_t depth = 0;
    friend bool operator==(TagBox const&, TagBox const&) = default;
};

// Every element with a box on the page, in element-list order.
[[nodiscard]] std::vector<TagBox> tag_boxes(TagTree const& tags, Document const& document, std::uint32_t page);

// A one-line text for an element: its /Alt, /ActualText or /E with white
// space collapsed, else its text; at most `max` characters and "…" when
// cut; nothing when there is no text.
[[nodiscard]] std::optional<std::string> element_preview(
    TagTree const& tags, Document const& document, std::size_t element, std::size_t max);

// Appends the text painted in the element's marked content, kid by kid and
// depth first, white space collapsed, while `count` (characters appended,
// spaces included) is below `limit`; the glyph that passes the limit is
// appended whole. `element` must be an index of the tag tree.
void element_text(TagTree const& tags, Document const& document, std::size_t element, std::string& out,
    std::uint64_t& count, std::uint64_t limit);

// The /Subtype name of an object, else its /Type name, else "object".
[[nodiscard]] std::string objr_subtype(Document const& document, ObjRef object);

// The structure tree as a navigation tree: the root ("StructTreeRoot") with
// the elements below it in document order, their marked-content and object
// references, and the tag findings as badges. Empty for an untagged file.
[[nodiscard]] std::vector<TreeNode> tags_tree(Document const& document);

} // namespace quorven::core::view

namespace quorven::core::text {

// Appends the text that the referenced marked content paints (its page's
// sequences of that MCID in the named form, or in the page's own content),
// glyphs in paint order and each once, white space collapsed and a space
// before it when `out` already holds text; stops after the glyph that
// passes `limit`. Nothing for a page that was not captured.
void reference_text(Document const& document, StructKidMarkedContent const& kid, std::string& out, std::uint64_t& count,
    std::uint64_t limit);

// Unicode's White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// The words of the text (runs between Unicode white space) joined by single
// spaces.
[[nodiscard]] std::string collapse_whitespace(std::string_view text);

// Joins the texts of glyph items read one after the other, the one place
// where every reader of painted text decides where words and lines part: a
// glyph that `capture::glyph_break` separates from the last glyph with text
// before it starts a new word. Glyphs without text are passed over, so an
// unmapped space glyph still leaves its gap. A line that ends in a soft
// hyphen goes on in the same word. White space that the content paints
// itself is kept and never doubled.
class GlyphJoiner {
public:
    // True when the glyph has text and starts a new word or line after the
    // last glyph with text; it then becomes the last glyph.
    [[nodiscard]] bool breaks(capture::PaintItem const& glyph);
    // Appends the glyph's text to `out`, after one space where it starts a
    // new word and neither `out` ends nor the text begins with white space.
    // The texts this program shows are single lines, so a line break
    // becomes a space as well.
    void append(std::string& out, capture::PaintItem const& glyph);

private:
    capture::PaintItem const* last_ = nullptr;
};

// Appends the text, cut to `max` characters with "…" when it is longer and
// `max` is at least 2; `max` 0 appends it whole.
void push_truncated(std::string& out, std::string_view text, std::size_t max);

} // namespace quorven::core::text
