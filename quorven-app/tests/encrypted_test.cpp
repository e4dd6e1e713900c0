/*
 * Checks how the facts of a PDF's /Encrypt dictionary are read and worded, and how the
 * encrypted-file screen acts on them. The facts tests feed generated or qpdf-encrypted bytes
 * through the raw loader and compare the resulting facts and text rows. The screen tests put such
 * facts into an AppState, draw frames, find controls through the accessibility nodes and then
 * check what a click changed in that state.
 */
#include "states/encrypted.h"

#include "gui_fixture.h"
#include "state/app_state.h"
#include "states/encrypted_screen.h"

#include <quorven/raw/document.h>
#include <quorven/testing/encryption_fixtures.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/qpdf.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace quorven::app::states::encrypted {
namespace {

namespace a11y = platform::a11y;

// 64 hex digits, so 32 bytes, the size of /O and /U up to revision 4. It is filler and matches no
// password.
constexpr std::string_view hex32 = "<0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF>";

// A small file whose trailer names `dict` as its /Encrypt, by reference
// unless `inline_dict`.
raw::Bytes file_with(std::string const& dict, bool inline_dict = false)
{
    auto builder = quorven::testkit::PdfBuilder::minimal();
    if (inline_dict) {
        builder.add_trailer_entry("Encrypt", dict);
    } else {
        builder.add_object(6, dict);
        builder.add_trailer_entry("Encrypt", "6 0 R");
    }
    // The standard handler mixes the first /ID string into its key up to revision 4, so the
    // password test needs one.
    builder.add_trailer_entry("ID", "[<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]");
    return builder.build();
}

// Empty can also mean that the file has no encryption, so a failed load is reported separately.
// ADD_FAILURE is used because the fatal ASSERT macros cannot return from a function with a result.
std::optional<EncryptionFacts> facts_of(raw::Bytes bytes)
{
    auto raw = raw::document::load(raw::share_bytes(std::move(bytes)));
    if (!raw) {
        ADD_FAILURE() << "the fixture does not load";
        return std::nullopt;
    }
    return encryption_facts(*raw);
}

std::string standard(std::string const& rest)
{
    return "<< /Filter /Standard /O " + std::string {hex32} + " /U " + std::string {hex32} + " " + rest + " >>";
}

TEST(EncryptionFactsTest, TheDictionarysFactsAndTheirTexts)
{
    struct Case {
        char const* what;
        std::string dict;
        std::string algorithm;
        // V 1, and V 2 without /Length, give 40. /Length 64 in the dictionary is already in bits,
        // while a crypt filter's 16 bytes give 16 * 8 = 128. Where streams are not encrypted it is
        // 0.
        std::uint32_t key_bits;
        // A missing number shows as "?", and the bit count is added only for a named cipher: the
        // unpublished case has 64 key bits but does not print them.
        std::string version;
        std::string password;
        std::string permissions;
        // Rows that leave this out expect encrypted metadata; only /EncryptMetadata false changes
        // it.
        std::string metadata = "encrypted";
    };
    // /P is read as the bits of a two's complement number: 4 is print, 8 is edit and 16 is copy.
    // -4 has all three set, -8 lacks 4 and so denies print, and -20 lacks 16 and so denies copy.
    // The filler /O and /U fail the empty password, hence "required" wherever the test runs.
    Case const cases[] = {
        {"V 2 without /Length", standard("/V 2 /R 3 /P -4"), "RC4 40-bit", 40, "V 2 \u00B7 R 3 \u00B7 RC4, 40-bit",
            "required", "print \u2713 \u00B7 copy \u2713 \u00B7 edit \u2713"},
        {"V 1", standard("/V 1 /R 2 /P -8"), "RC4 40-bit", 40, "V 1 \u00B7 R 2 \u00B7 RC4, 40-bit", "required",
            "print \u00D7 \u00B7 copy \u2713 \u00B7 edit \u2713"},
        {"AESV2", standard("/V 4 /R 4 /P -4 /StmF /StdCF /CF << /StdCF << /CFM /AESV2 /Length 16 >> >>"),
            "AESV2 128-bit", 128, "V 4 \u00B7 R 4 \u00B7 AESV2, 128-bit", "required",
            "print \u2713 \u00B7 copy \u2713 \u00B7 edit \u2713"},
        // 16 is below 33, so the crypt filter's length counts in bytes.
        {"V2 crypt filter", standard("/V 4 /R 4 /P -20 /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 16 >> >>"),
            "RC4 128-bit", 128, "V 4 \u00B7 R 4 \u00B7 RC4, 128-bit", "required",
            "print \u2713 \u00B7 copy \u00D7 \u00B7 edit \u2713"},
        {"Identity", standard("/V 4 /R 4 /P -4 /StmF /Identity"), "None", 0, "V 4 \u00B7 R 4 \u00B7 None", "required",
            "print \u2713 \u00B7 copy \u2713 \u00B7 edit \u2713"},
        {"no /StmF", standard("/V 4 /R 4 /P -4"), "None", 0, "V 4 \u00B7 R 4 \u00B7 None", "required",
            "print \u2713 \u00B7 copy \u2713 \u00B7 edit \u2713"},
        // Revision 6 is not tested.
        {"AESV3", standard("/V 5 /R 6 /P -4"), "AESV3 256-bit", 256, "V 5 \u00B7 R 6 \u00B7 AESV3, 256-bit", "unknown",
            "print \u2713 \u00B7 copy \u2713 \u00B7 edit \u2713"},
        {"unpublished", standard("/V 3 /R 3 /P -4 /Length 64"), "unpublished algorithm", 64,
            "V 3 \u00B7 R 3 \u00B7 unpublished algorithm", "required",
            "print \u2713 \u00B7 copy \u2713 \u00B7 edit \u2713"},
        // The standard handler requires /P: without it nothing is known,
        // and the password test does not run.
        {"no /P", standard("/V 2 /R 3 /Length 128"), "RC4 128-bit", 128, "V 2 \u00B7 R 3 \u00B7 RC4, 128-bit",
            "unknown", "unknown"},
        {"no /V and no /R", standard("/P -4"), "unknown", 40, "V ? \u00B7 R ? \u00B7 unknown", "unknown",
            "print \u2713 \u00B7 copy \u2713 \u00B7 edit \u2713"},
        {"metadata in the clear",
            standard("/V 4 /R 4 /P -4 /EncryptMetadata false /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >>"),
            "AESV2 128-bit", 128, "V 4 \u00B7 R 4 \u00B7 AESV2, 128-bit", "required",
            "print \u2713 \u00B7 copy \u2713 \u00B7 edit \u2713", "clear"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<EncryptionFacts> const facts = facts_of(file_with(c.dict));
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->algorithm, c.algorithm);
        EXPECT_EQ(facts->key_bits, c.key_bits);
        // The order is fixed: filter, version, password, permissions, metadata. The checks below
        // rely on these positions.
        std::array<FactRow, 5> const rows = fact_rows(*facts);
        EXPECT_EQ(rows[0].label, "Filter");
        EXPECT_EQ(rows[0].value, "/Standard (password based)");
        EXPECT_EQ(rows[1].value, c.version);
        EXPECT_EQ(rows[2].value, c.password);
        EXPECT_EQ(rows[3].value, c.permissions);
        EXPECT_EQ(rows[4].value, c.metadata);
        EXPECT_EQ(encrypt_line(*facts), "/Encrypt  6 0 R");
    }
}

TEST(EncryptionFactsTest, FiltersAndWhereTheDictionaryLies)
{
    // The filter row keeps the slash of the name, while subfilter holds the name without it.
    std::optional<EncryptionFacts> const other = facts_of(file_with("<< /Filter /FooSec /SubFilter /x.y /V 1 >>"));
    ASSERT_TRUE(other);
    EXPECT_EQ(fact_rows(*other)[0].value, "/FooSec");
    EXPECT_EQ(other->subfilter, "x.y");
    std::optional<EncryptionFacts> const none = facts_of(file_with("<< /V 1 /P -4 >>"));
    ASSERT_TRUE(none);
    EXPECT_EQ(fact_rows(*none)[0].value, "/(none)");
    // Even with /V and /P present, the password stays unknown, as no standard handler is named.
    EXPECT_EQ(fact_rows(*none)[2].value, "unknown");

    std::optional<EncryptionFacts> const inline_facts = facts_of(file_with(standard("/V 1 /R 2 /P -4"), true));
    ASSERT_TRUE(inline_facts);
    // A dictionary written straight into the trailer has no object number, so the line says
    // "inline" instead of a reference.
    EXPECT_EQ(inline_facts->encrypt_ref, std::nullopt);
    EXPECT_EQ(encrypt_line(*inline_facts), "/Encrypt  inline");

    auto plain = raw::document::load(raw::share_bytes(quorven::testkit::PdfBuilder::minimal().build()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(encryption_facts(*plain), std::nullopt);
}

// Binary mode and stream buffer iterators keep each byte, including whitespace and line ends. A
// file that cannot be opened gives empty bytes.
raw::Bytes read_file(std::filesystem::path const& path)
{
    std::ifstream in {path, std::ios::binary};
    return {std::istreambuf_iterator<char> {in}, std::istreambuf_iterator<char> {}};
}

TEST(EncryptionFactsTest, FilesThatQpdfEncrypted)
{
    quorven::testkit::ScratchDir const dir;
    raw::Bytes const source = quorven::testkit::tagged_encryption_source();
    // The owner password is the same in each case, so the user password decides the row: an empty
    // one opens without asking, "secret" is required. The aes-256 file also has an empty one, but
    // reports "unknown" because revision 6 is not tested.
    struct Case {
        char const* name;
        char const* user;
        int bits;
        char const* options;
        char const* version;
        char const* password;
        char const* metadata;
    } const cases[] = {
        {"rc4-40-owner-only", "", 40, "", "V 1 \u00B7 R 2 \u00B7 RC4, 40-bit", "empty: opens without asking",
            "encrypted"},
        {"rc4-128-user", "secret", 128, "--use-aes=n", "V 2 \u00B7 R 3 \u00B7 RC4, 128-bit", "required", "encrypted"},
        {"aes-128", "", 128, "--use-aes=y", "V 4 \u00B7 R 4 \u00B7 AESV2, 128-bit", "empty: opens without asking",
            "encrypted"},
        {"aes-128-clear", "", 128, "--use-aes=y --cleartext-metadata", "V 4 \u00B7 R 4 \u00B7 AESV2, 128-bit",
            "empty: opens without asking", "clear"},
        {"aes-256", "", 256, "", "V 5 \u00B7 R 6 \u00B7 AESV3, 256-bit", "unknown", "encrypted"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const path = quorven::testkit::qpdf_encrypt(dir, source, c.name, c.user, "owner", c.bits, c.options);
        if (!path) {
            // Skipping returns from the whole test, so the remaining cases do not run either.
            GTEST_SKIP() << "qpdf could not encrypt the fixture";
        }
        std::optional<EncryptionFacts> const facts = facts_of(read_file(*path));
        ASSERT_TRUE(facts);
        std::array<FactRow, 5> const rows = fact_rows(*facts);
        EXPECT_EQ(rows[1].value, c.version);
        EXPECT_EQ(rows[2].value, c.password);
        EXPECT_EQ(rows[4].value, c.metadata);
        EXPECT_TRUE(facts->encrypt_ref);
    }
}

// Draws the screen against a state that lives as long as one test, so changes made by a click
// carry over to later frames. GoogleTest builds a new fixture for each test.
class EncryptedScreenTest : public ::testing::Test {
protected:
    void run()
    {
        gui.frame([this] {
            ImVec2 const origin = ImGui::GetCursorScreenPos();
            show(state, {origin, {origin.x + 1100.0F, origin.y + 700.0F}});
        });
    }
    // Returns a copy of the first node with exactly this name, so its id and rectangle stay usable
    // after further frames are drawn.
    std::optional<a11y::Node> node(std::string const& name) const
    {
        for (a11y::Node const& found : a11y::frame_nodes()) {
            if (found.name == name) {
                return found;
            }
        }
        return std::nullopt;
    }
    // The notice follows the facts: it is raised only when there are some. The document itself is
    // an empty shell, as the screen is given its facts directly.
    void open(std::optional<EncryptionFacts> facts)
    {
        state.document.emplace(state::OpenDocument {
            core::Document {"e.pdf", {}, {}, {}, {}, {}, {}, core::EngineError {}, {}}, "e.pdf", {}, facts, {}, false});
        state.encrypted_notice = facts.has_value();
    }

    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
};

TEST_F(EncryptedScreenTest, PageBoxesLeavesTheNoticeForThePagesTab)
{
    // Without /P the permissions are unknown, which the screen must say.
    open(facts_of(file_with(standard("/V 2 /R 3"))));
    // A leftover search, set so that the test can see the button clear it.
    state.navigator.search = "figure";
    run();
    run();
    EXPECT_TRUE(node("This file is encrypted"));
    EXPECT_TRUE(node("Permissions: unknown"));
    EXPECT_TRUE(node("/Encrypt  6 0 R"));
    EXPECT_TRUE(node("Rendering: not available"));
    EXPECT_TRUE(node("Browse objects"));
    std::optional<a11y::Node> const boxes = node("Page boxes");
    ASSERT_TRUE(boxes);
    EXPECT_EQ(boxes->role, a11y::Role::Button);
    // The click lands on the centre of the rectangle the node reported. The callback draws with
    // the same origin and size as run(), which keeps the button under that point.
    gui.click((boxes->x0 + boxes->x1) / 2.0F, (boxes->y0 + boxes->y1) / 2.0F, [this] {
        ImVec2 const origin = ImGui::GetCursorScreenPos();
        show(state, {origin, {origin.x + 1100.0F, origin.y + 700.0F}});
    });
    EXPECT_FALSE(state.encrypted_notice);
    EXPECT_EQ(state.navigator.tab, state::NavigatorTab::Pages);
    EXPECT_EQ(state.navigator.search, "");
    EXPECT_EQ(state.drawer.tab, state::DrawerTab::Diagnostics);
    EXPECT_TRUE(state.drawer.diagnostics_page_box_filter);
    EXPECT_TRUE(state.view.page_boxes);

    // Browse objects switches to Objects and turns the filter off.
    state.encrypted_notice = true;
    // The first click lowered the notice, so it is raised again before drawing. The page box
    // filter is still on from that click, which gives the later check something to turn off.
    run();
    std::optional<a11y::Node> const browse = node("Browse objects");
    ASSERT_TRUE(browse);
    // This route presses the button by node id instead of by pointer position. The action is only
    // queued here; the frames drawn next carry it out.
    std::uint64_t const action = a11y::queue_action(browse->id, a11y::Action::Click);
    static_cast<void>(action);
    run();
    run();
    EXPECT_EQ(state.navigator.tab, state::NavigatorTab::Objects);
    EXPECT_EQ(state.drawer.tab, state::DrawerTab::References);
    EXPECT_FALSE(state.drawer.diagnostics_page_box_filter);
    EXPECT_TRUE(state.drawer.open);
}

TEST_F(EncryptedScreenTest, NothingForAFileWithoutEncryption)
{
    // Empty facts also leave encrypted_notice false.
    open(std::nullopt);
    run();
    EXPECT_FALSE(node("This file is encrypted"));
}

} // namespace
} // namespace quorven::app::states::encrypted
