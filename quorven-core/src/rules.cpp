#include <quorven/core/rules.h>

#include <array>
#include <charconv>

namespace quorven::core::pdfua {

namespace {

constexpr std::array<PdfUaRule, 37> catalogue {{
    // 0
    {PdfUaPart::Part1, "5", std::nullopt, "File does not declare PDF/UA",
        "Checkers and assistive software look for a PDF/UA declaration in the document's XMP metadata to know which "
        "rules the author promised to follow.",
        "Add the PDF/UA identification (pdfuaid:part = 1) to the XMP metadata, or export again with the PDF/UA option "
        "on."},
    // 1
    {PdfUaPart::Part1, "7.1", std::nullopt, "Tagged-PDF basics are not met",
        "PDF/UA starts from a properly tagged document: a structure tree, content tied to it, and document-level "
        "metadata. Without them assistive technology has nothing dependable to read.",
        "Export again from the authoring tool with tagging and accessibility options on, or repair the tags in an "
        "accessibility editor."},
    // 2
    {PdfUaPart::Part1, "7.1", 1, "Artifact inside tagged content",
        "Decoration that is marked as an artifact but sits inside tagged content confuses the reading order: assistive "
        "technology cannot tell whether to read it.",
        "Close the tagged content before the decoration, or tag the decoration's text as real content if it should be "
        "read."},
    // 3
    {PdfUaPart::Part1, "7.1", 2, "Tagged content inside an artifact",
        "Assistive technology ignores artifacts. Real content wrapped in one is hidden from screen readers even though "
        "it is tagged.",
        "Move the tagged content out of the artifact, or drop the Artifact marking around it."},
    // 4
    {PdfUaPart::Part1, "7.1", 3, "Content is neither tagged nor an artifact",
        "Everything on a page must be real content described by a structure element, or decoration marked as an "
        "Artifact. Anything else may be skipped by a screen reader or read in the wrong place.",
        "Tag the content to its structure element, or wrap it in an Artifact (/Artifact BMC … EMC) if it is decoration "
        "such as a rule, a background or a page number."},
    // 5
    {PdfUaPart::Part1, "7.1", 7, "A custom tag is not mapped to a standard one",
        "Assistive technology only understands the standard structure types (P, H1, Table …). A custom tag that is not "
        "mapped to one of them is read as plain, unlabelled text.",
        "Add a RoleMap entry that sends each custom type to the closest standard type, or use the standard type "
        "directly."},
    // 6
    {PdfUaPart::Part1, "7.1", 8, "Document has no XMP metadata",
        "The metadata stream carries the document's identification, such as its title and the PDF/UA declaration. "
        "Checkers and assistive software read it to know what they are dealing with.",
        "Add an XMP metadata stream to the catalog (/Metadata with /Type /Metadata and /Subtype /XML); most export "
        "tools do this when you fill in the document properties."},
    // 7
    {PdfUaPart::Part1, "7.1", 10, "Window does not show the document title",
        "A screen reader announces the window title. Without DisplayDocTitle the viewer shows the file name, which is "
        "often meaningless.",
        "Set /ViewerPreferences << /DisplayDocTitle true >> in the catalog and give the document a real title."},
    // 8
    {PdfUaPart::Part1, "7.2", std::nullopt, "Language is missing or invalid",
        "Screen readers pick the voice and pronunciation from the declared language. A missing or malformed language "
        "makes text sound wrong or unreadable.",
        "Set /Lang on the catalog (for example en-US) and on any passage in a different language."},
    // 9
    {PdfUaPart::Part1, "7.2", 29, "A language code is not valid",
        "A /Lang value must be a proper language tag such as en or pt-BR. An empty or malformed one is ignored or "
        "mispronounced by assistive technology.",
        "Replace the value with a valid tag, or remove the /Lang entry where the document language already applies."},
    // 10
    {PdfUaPart::Part1, "7.3", std::nullopt, "Graphics need a description",
        "Screen readers announce a graphic by reading its description. Without one a blind reader hears nothing "
        "useful.",
        "Give each meaningful figure alternative text, and mark decorative ones as artifacts."},
    // 11
    {PdfUaPart::Part1, "7.3", 1, "Figure has no alternative text",
        "Screen readers announce a Figure by reading its /Alt text. Without it, a blind reader only hears “image”, or "
        "nothing.",
        "Add an /Alt entry to the Figure element describing what the image shows. If it is purely decorative, mark it "
        "as an Artifact instead."},
    // 12
    {PdfUaPart::Part1, "7.4", std::nullopt, "Headings are not structured properly",
        "People who cannot see the page jump between headings to navigate. Missing or out-of-order heading levels make "
        "that impossible.",
        "Use H1–H6 (or H) tags in order without skipping levels, and tag real headings as headings."},
    // 13
    {PdfUaPart::Part1, "7.4.2", 1, "The first heading is not level 1",
        "Heading levels give the outline of the document. Starting at H2 leaves the top of the outline empty.",
        "Make the first heading H1, or renumber the headings so the outline starts at 1 and does not skip levels."},
    // 14
    {PdfUaPart::Part1, "7.5", std::nullopt, "Table structure is incomplete",
        "A screen reader announces a cell together with its headers. A table without usable header information is read "
        "as a stream of unrelated values.",
        "Use TH cells for headers and give them a Scope (or link cells to headers with IDs)."},
    // 15
    {PdfUaPart::Part1, "7.5", 1, "Table header cells have no scope",
        "When a header cell does not say whether it heads a row or a column, a screen reader cannot tell which header "
        "belongs to which cell.",
        "Add a /Scope (Row, Column or Both) attribute to every TH cell, or link data cells to headers with IDs."},
    // 16
    {PdfUaPart::Part1, "7.9", std::nullopt, "Notes and references are not set up",
        "Footnotes and endnotes must be reachable from the text that cites them, or a reader loses the connection.",
        "Tag notes as Note elements, give each a unique ID and link references to them."},
    // 17
    {PdfUaPart::Part1, "7.9", 1, "A note has no ID",
        "A Note needs a unique ID so the reference that cites it can be linked to it. Without it the connection "
        "between text and note is lost.",
        "Give every Note element an /ID that no other element uses."},
    // 18
    {PdfUaPart::Part1, "7.18", std::nullopt, "Annotation is not accessible",
        "Links, comments and form widgets are only usable by keyboard and screen-reader users when they are tagged and "
        "described.",
        "Tag each annotation inside an Annot, Link or Form element and give it a description (/Contents or /Alt)."},
    // 19
    {PdfUaPart::Part1, "7.18.1", 2, "Annotation has no description",
        "A screen reader reads an annotation's description. With none, a comment or highlight is announced as an "
        "unnamed object.",
        "Add /Contents to the annotation or an /Alt to its structure element."},
    // 20
    {PdfUaPart::Part1, "7.18.5", 1, "Link is not tagged as a Link",
        "Screen readers list the links on a page only when the link annotation sits inside a Link structure element.",
        "Put the link's annotation (and the text it covers) inside a Link element in the structure tree."},
    // 21
    {PdfUaPart::Part1, "7.20", 2, "Form content is not tied to the structure correctly",
        "Content that comes from a reusable form must be reached from the structure tree exactly once, or it is read "
        "twice or not at all.",
        "Reference the form's marked content from one structure element, and tag or hide the repeats."},
    // 22
    {PdfUaPart::Part1, "7.21", std::nullopt, "Font problem",
        "Fonts must be complete and carry enough information to reproduce and read the text on any machine.",
        "Embed the fonts and make sure every font has Unicode mapping information; re-export with font embedding on."},
    // 23
    {PdfUaPart::Part1, "7.21.4.1", 1, "Font is not embedded",
        "A font that is not embedded is replaced by another one on the reader's computer, so the text can change "
        "shape, spacing or even characters.",
        "Re-export with 'embed all fonts' on, or embed the font in a PDF editor."},
    // 24
    {PdfUaPart::Part1, "7.21.5", std::nullopt, "Glyph widths disagree with the font",
        "If the widths written in the PDF do not match the embedded font, text spacing is wrong in some viewers.",
        "Re-export so the widths are generated from the embedded font."},
    // 25
    {PdfUaPart::Part1, "7.21.7", std::nullopt, "Characters cannot be turned into Unicode text",
        "Copying, searching and screen reading all need each glyph mapped to a Unicode character. Unmapped glyphs come "
        "out as gibberish or silence.",
        "Add a /ToUnicode map to the font, use a standard encoding, or re-export from a tool that writes the mapping."},
    // 26
    {PdfUaPart::Part2, "8.2", std::nullopt, "Logical structure problem",
        "The logical structure tells assistive technology what is on the page and in what order. Structure that breaks "
        "the rules is misread or ignored.",
        "Fix the structure tree with an accessibility editor, or re-export with tagging options on."},
    // 27
    {PdfUaPart::Part2, "8.2.2", 1, "Content is neither tagged nor an artifact",
        "Everything on a page must be real content described by a structure element, or decoration marked as an "
        "Artifact. Anything else may be skipped or read in the wrong place.",
        "Tag the content to its structure element, or wrap it in an Artifact if it is decoration."},
    // 28
    {PdfUaPart::Part2, "8.2.4", 1, "Structure type is not in a standard namespace",
        "Tags belong to namespaces so tools know what they mean. A type that reaches no recognised namespace cannot be "
        "interpreted.",
        "Map custom types through the RoleMap to a type in the PDF 1.7, PDF 2.0 or MathML namespace, or put the "
        "element in the right namespace."},
    // 29
    {PdfUaPart::Part2, "8.2.5", std::nullopt, "A structure type is used in a way PDF/UA-2 does not allow",
        "Each structure type has rules about where it may appear and what it must carry. Breaking them leaves "
        "assistive technology guessing.",
        "Check the element against the rules for its type and correct its attributes or its place in the tree."},
    // 30
    {PdfUaPart::Part2, "8.2.5.12", 1, "Unnumbered heading (H) is used",
        "PDF 2.0 wants numbered headings so assistive technology knows each heading's level. An unnumbered H gives no "
        "outline position.",
        "Replace H with H1–H6 matching the heading's level."},
    // 31
    {PdfUaPart::Part2, "8.2.5.20", 2, "One Link covers annotations with different targets",
        "A Link element is announced as one link. If its annotations go to different places the reader cannot know "
        "where activating it leads.",
        "Split the content into separate Link elements, one per destination."},
    // 32
    {PdfUaPart::Part2, "8.2.5.25", std::nullopt, "List structure is inconsistent",
        "Lists are announced with their item count and numbering. Inconsistent list attributes change what a reader "
        "hears.",
        "Make the list's numbering attribute match what is shown, and use L, LI, Lbl and LBody correctly."},
    // 33
    {PdfUaPart::Part2, "8.2.5.26", std::nullopt, "Table structure is not valid",
        "Screen readers read cells with their headers and navigate by row and column. Irregular tables break that "
        "navigation.",
        "Use a regular grid of TR, TH and TD, with spans that fit, and give header cells a Scope."},
    // 34
    {PdfUaPart::Part2, "8.2.5.26", 5, "Table header cells have no scope",
        "When a header cell does not say whether it heads a row or a column, a screen reader cannot tell which header "
        "belongs to which cell.",
        "Add a /Scope attribute to every TH cell, or link data cells to headers with IDs."},
    // 35
    {PdfUaPart::Part2, "8.2.5.28", std::nullopt, "Figure needs a description",
        "Screen readers announce a Figure by reading its alternative text. Without it a blind reader hears nothing "
        "useful.",
        "Add /Alt (or /ActualText) to each meaningful Figure, and mark decorative ones as artifacts."},
    // 36
    {PdfUaPart::Part2, "8.2.5.28.2", 1, "Figure has no alternative text",
        "Screen readers announce a Figure by reading its /Alt text. Without it, a blind reader only hears “image”, or "
        "nothing.",
        "Add an /Alt entry to the Figure element describing what the image shows. If it is purely decorative, mark it "
        "as an Artifact instead."},
}};

constexpr std::string_view white_space = " \t\n\r\f\v";

std::string_view trim(std::string_view text)
{
    std::size_t const first = text.find_first_not_of(white_space);
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t const last = text.find_last_not_of(white_space);
    return text.substr(first, last - first + 1);
}

// A decimal u32 with an optional leading "+" and at least one digit, and
// nothing else.
std::optional<std::uint32_t> parse_test_number(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    // A digit must follow the optional "+": a second sign, a lone "+" and
    // white space are all rejected here rather than left to from_chars.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<PdfUaPart> parse_part(std::string_view standard)
{
    standard = trim(standard);
    if (standard.size() < 11) {
        return std::nullopt;
    }
    std::string_view const name = standard.substr(0, 11);
    if (name == "ISO 14289-1") {
        return PdfUaPart::Part1;
    }
    if (name == "ISO 14289-2") {
        return PdfUaPart::Part2;
    }
    return std::nullopt;
}

RuleMatch make_match(std::size_t row, RuleMatchKind kind)
{
    PdfUaRule const& rule = catalogue[row];
    return RuleMatch {row, kind, rule.title, rule.why, rule.how};
}

} // namespace

std::string_view part_text(PdfUaPart part)
{
    switch (part) {
    case PdfUaPart::Part1:
        return "ISO 14289-1";
    case PdfUaPart::Part2:
        return "ISO 14289-2";
    }
    return "ISO 14289-1";
}

std::span<PdfUaRule const> rule_catalogue()
{
    return catalogue;
}

std::optional<RuleMatch> lookup_rule(std::string_view reference)
{
    std::size_t const space = reference.rfind(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view const rest = reference.substr(space + 1);
    std::size_t const hyphen = rest.rfind('-');
    if (hyphen == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view clause = rest.substr(0, hyphen);
    std::optional<std::uint32_t> const test = parse_test_number(rest.substr(hyphen + 1));
    if (!test) {
        return std::nullopt;
    }
    std::optional<PdfUaPart> const part = parse_part(reference.substr(0, space));
    if (!part) {
        return std::nullopt;
    }
    for (std::size_t row = 0; row < catalogue.size(); ++row) {
        PdfUaRule const& rule = catalogue[row];
        if (rule.part == *part && rule.clause == clause && rule.test == test) {
            return make_match(row, RuleMatchKind::Exact);
        }
    }
    // Fall back to the row that covers the clause as a whole, then to those
    // of its parent clauses: 7.18.1 is part of 7.18.
    while (true) {
        for (std::size_t row = 0; row < catalogue.size(); ++row) {
            PdfUaRule const& rule = catalogue[row];
            if (rule.part == *part && rule.clause == clause && !rule.test) {
                return make_match(row, RuleMatchKind::ByClause);
            }
        }
        std::size_t const dot = clause.rfind('.');
        if (dot == std::string_view::npos) {
            return std::nullopt;
        }
        clause = clause.substr(0, dot);
    }
}

} // namespace quorven::core::pdfua
