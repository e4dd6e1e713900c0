/*
 * Tests how a context path such as root/document[0]/pages[2] is turned into the location it names.
 * The first test runs whole paths through finding_location, and the others check the pieces
 * separately: splitting into steps, the suffixes of one step, and the object reference inside
 * parentheses. PrintTo lets a failed comparison show a location in readable form. The tables
 * double as the specification of which part of a path wins when several could name the place.
 */
#include <quorven/verapdf/context.h>

#include <gtest/gtest.h>

#include <ostream>

namespace quorven::verapdf {

// Readable failures for locations.
void PrintTo(FindingLocation const& location, std::ostream* os)
{
    // A visitor with one overload for each kind of location. Leaving a kind without a matching
    // overload makes std::visit fail to compile, so a new kind needs a line here.
    struct Printer {
        std::ostream& os;
        void operator()(location::Document) const { os << "Document"; }
        void operator()(location::Page const& l) const { os << "Page " << l.page; }
        void operator()(location::Object const& l) const { os << "Object " << l.ref.num << " " << l.ref.generation; }
        void operator()(location::StructElement const& l) const
        {
            os << "StructElement [";
            // Prints a space after each number, so the kids 0, 3 and 1 appear as [0 3 1 ].
            for (auto k : l.kids) {
                os << k << " ";
            }
            os << "]";
            // The reference is optional, and nothing is printed when it is absent.
            if (l.ref) {
                os << " " << l.ref->num << " " << l.ref->generation;
            }
        }
        void operator()(location::MarkedContent const& l) const { os << "MarkedContent " << l.page << " " << l.mcid; }
        void operator()(location::Operator const& l) const { os << "Operator " << l.page << " " << l.index; }
        void operator()(location::Annotation const& l) const
        {
            os << "Annotation " << l.page << " " << l.index;
            if (l.ref) {
                os << " " << l.ref->num << " " << l.ref->generation;
            }
        }
        void operator()(location::Font const& l) const
        {
            os << "Font " << l.name;
            if (l.page) {
                os << " page " << *l.page;
            }
        }
        void operator()(location::Unknown) const { os << "Unknown"; }
    };
    std::visit(Printer {*os}, location);
}

namespace {

using namespace location;

// Each row pairs a path with its expected location. Unreadable text gives Unknown, whereas a
// readable path below the root that names nothing more precise falls back to its page or the
// document.
TEST(FindingLocation, PathsAndWhatTheyName)
{
    struct Case {
        char const* context;
        FindingLocation expected;
    };
    // Indices are kept as written, so pages[2] gives Page 2. For K[0], K[3], K[1] the kids are 0,
    // 3, 1 and the reference is that of the last step; if that step has none, an earlier K step's
    // is not used instead. 4294967296 and 2147483648 are each one above the largest 32-bit
    // unsigned and signed value, and make the whole path unreadable.
    Case const cases[] = {
        // Nothing to read.
        {"", Unknown {}},
        {" \t\n ", Unknown {}},
        {"document[0]/pages[0]", Unknown {}},
        {"root/somethingElse", Unknown {}},
        // The document as a whole.
        {"root", Document {}},
        {" root ", Document {}},
        {"root/trailer", Document {}},
        {"root/trailer/pages[3](1 0 obj PDPage)", Document {}},
        {"root/document[0]", Document {}},
        // Pages.
        {"root/document[0]/pages", Unknown {}},
        {"root/document[0]/pages[2]", Page {2}},
        {"root/document[0]/pages[2](5 0 obj PDPage)", Page {2}},
        {"root/document[0]/pages[0](5 0 obj PDPage)/annots[1](9 0 obj PDAnnot)", Annotation {0, 1, ObjectRef {9, 0}}},
        {"root/document[0]/pages[1](5 0 obj PDPage)/annots[0](341 0 obj PDLinkAnnot)/contents",
            Annotation {1, 0, ObjectRef {341, 0}}},
        {"root/document[0]/pages[0]/annots[2]", Annotation {0, 2, std::nullopt}},
        {"root/document[0]/pages[0](5 0 obj PDPage)/annots", Page {0}},
        {"root/document[0]/pages[0](5 0 obj PDPage)/resources", Page {0}},
        // Content streams: MCID first, then font, xObject, operators.
        {"root/document[0]/pages[1](11 0 obj PDPage)/contentStream[0](21 0 obj PDSemanticContentStream)"
         "/operators[5]",
            Operator {1, 5}},
        {"root/document[0]/pages[0](11 0 obj PDPage)/contentStream[0](21 0 obj PDSemanticContentStream)"
         "/content[10]{mcid:22}/contentItem[0]{mcid:22}",
            MarkedContent {0, 22}},
        {"root/document[0]/pages[0]/contentStream[0]/operators[5]/content[1]{mcid:-3}", MarkedContent {0, -3}},
        {"root/document[0]/pages[0]/contentStream[0]/operators[2]/font[0](ABCDEF+Sans)/glyphs[0]",
            Font {"ABCDEF+Sans", 0}},
        {"root/document[0]/pages[0]/contentStream[0]/operators[2]/xObject[0](7 0 obj PDXForm)"
         "/contentStream[0]/operators[1]/xObject[0](8 0 obj PDXImage)",
            Object {{8, 0}}},
        {"root/document[0]/pages[0]/contentStream[0](21 0 obj PDContentStream)", Page {0}},
        // The structure tree: the last K step decides the reference.
        {"root/document[0]/StructTreeRoot[0](3 0 obj PDStructTreeRoot)/K[0](4 0 obj SEDocument)/K[3]/K[1](12 0 "
         "obj SEP)",
            StructElement {{0, 3, 1}, ObjectRef {12, 0}}},
        {"root/document[0]/StructTreeRoot[0](3 0 obj PDStructTreeRoot)/K[0](4 0 obj SEDocument)/K[2]",
            StructElement {{0, 2}, std::nullopt}},
        {"root/document[0]/StructTreeRoot[0](3 0 obj PDStructTreeRoot)", Object {{3, 0}}},
        {"root/document[0]/StructTreeRoot[0]/RoleMap[0]", Document {}},
        // Neither structure tree nor pages: the last font, then the last
        // readable reference.
        {"root/document[0]/metadata[0](40 0 obj PDMetadata)/XMPPackage[0]", Object {{40, 0}}},
        {"root/document[0]/AcroForm[0]/font[0](Helvetica)", Font {"Helvetica", std::nullopt}},
        {"root/document[0]/outlines[0](outline 7 0)", Object {{7, 0}}},
        {"root/document[0]/outlines[0](7 0 R)", Document {}},
        {"root/document[0]/Info[0]", Document {}},
        // Unreadable paths.
        {"root/document[0]/pages[0])", Unknown {}},
        {"root/document[0]/pages[0](5 0 obj", Unknown {}},
        {"root/document[0]/pages[4294967296]", Unknown {}},
        {"root/document[0]//pages[0]", Unknown {}},
        {"root/document[0]/pages[0]/", Unknown {}},
        {"root/document[0]/pages[x]", Unknown {}},
        {"root/document[0]/pages[0]{mcid:2147483648}", Unknown {}},
        {"root/document[0]/pages[0]<odd>", Unknown {}},
    };
    for (auto const& c : cases) {
        // Adds the path to a failure message, since all rows share the same assertion.
        SCOPED_TRACE(c.context);
        EXPECT_EQ(context::finding_location(c.context), c.expected);
    }
}

// Checks the parser below finding_location: first a step with suffixes of every kind, then
// malformed steps, then splitting a path at its slashes.
TEST(FindingLocation, StepGrammar)
{
    // Suffixes may come in any order and repeat. A plus sign is accepted in an index.
    auto const step = context::parse_step("K[+3]{mcid:-1}(12 0 obj (nested) x)[4]");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->name, "K");
    // A later suffix of the same kind replaces the earlier one.
    EXPECT_EQ(step->index, 4U);
    // A marked-content number may be negative, while the list below rejects a negative index.
    EXPECT_EQ(step->mcid, -1);
    // The outer parentheses are dropped and the nested pair is kept, so the parser has to match
    // them by depth.
    EXPECT_EQ(step->parenthesised, "12 0 obj (nested) x");

    // These lack a name, a digit, a known key or a closing parenthesis, carry a second sign or a
    // negative index, or have text left after the last suffix.
    for (auto const* bad : {"", "[0]", "(x)", "pages[]", "pages[+]", "pages[-1]", "pages{mcid:}", "pages{mcid:+-1}",
             "pages{other:1}", "pages(unclosed", "pages[0]x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(context::parse_step(bad));
    }

    // A slash inside parentheses stays in its step.
    auto const steps = context::parse_context("root/document[0]/font[0](A/B (C/D))");
    ASSERT_TRUE(steps);
    // Cutting at every slash would give five steps instead of three. The size is asserted first
    // because the next line reads the third element.
    ASSERT_EQ(steps->size(), 3U);
    EXPECT_EQ((*steps)[2].parenthesised, "A/B (C/D)");
}

// Covers both accepted forms: two numbers followed by obj, and two numbers after the word outline.
TEST(FindingLocation, ObjectReferenceText)
{
    struct Case {
        char const* text;
        std::optional<ObjectRef> expected;
    };
    // Leading blanks, tabs and plus signs are tolerated. A generation of 65536 is one more than 16
    // bits can hold and 4294967296 one more than 32 bits can, so neither yields a reference. The
    // text 7 0 R has the numbers but neither keyword.
    Case const cases[] = {
        {"12 0 obj PDPage", ObjectRef {12, 0}},
        {"  +12\t+3 obj", ObjectRef {12, 3}},
        {"outline 7 0", ObjectRef {7, 0}},
        {"7 0 R", std::nullopt},
        {"12 65536 obj", std::nullopt},
        {"4294967296 0 obj", std::nullopt},
        {"outline 7", std::nullopt},
        {"obj", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(context::object_ref(std::string_view(c.text)), c.expected);
    }
    // A step without parentheses has no text to read, which must give no reference rather than an
    // error.
    EXPECT_EQ(context::object_ref(std::nullopt), std::nullopt);
}

} // namespace
} // namespace quorven::verapdf
