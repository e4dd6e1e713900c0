#include "components/prop_row.h"
#include "components/shaped_text.h"
#include "components/tooltip.h"
#include "drawer/rows.h"
#include "gui_fixture.h"
#include "inspector/properties.h"
#include "navigator/nav_row.h"
#include "platform/system_fonts.h"
#include "theme/theme.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorven::app::components::shaped {
namespace {

// Hebrew "alef bet gimel", Arabic "beh beh beh beh", Devanagari "ki"
// (the vowel sign i is written before the consonant it follows), Thai.
constexpr std::string_view hebrew = "\u05d0\u05d1\u05d2";
constexpr std::string_view arabic_beh = "\u0628";
constexpr std::string_view arabic_joined = "\u0628\u0628\u0628\u0628";
constexpr std::string_view devanagari_ki = "\u0915\u093f";
constexpr std::string_view devanagari_ka = "\u0915";

theme::FontRef body()
{
    return theme::font(theme::Face::InterRegular, 16.0F);
}

class ShapedTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (platform::fallback_fonts().empty()) {
            GTEST_SKIP() << "fontconfig finds no fonts for other scripts (scripts/setup.sh installs the Noto fonts)";
        }
    }

    testkit::GuiFrames frames;
};

bool same_texture(ImTextureRef const& one, ImTextureRef const& other)
{
    return one._TexData == other._TexData && one._TexID == other._TexID;
}

std::vector<std::uint32_t> clusters(ShapedLine const& line)
{
    std::vector<std::uint32_t> found;
    for (PlacedGlyph const& glyph : line.glyphs) {
        found.push_back(glyph.cluster);
    }
    return found;
}

TEST(ShapedTextNeeds, OnlyScriptsThatGlyphByGlyphDrawingGetsWrong)
{
    struct Case {
        char const* what;
        std::string_view text;
        bool needs;
    } const cases[] = {
        {"ASCII", "Figure 1: sales by region", false},
        {"empty", "", false},
        {"Latin-1 and symbols", "caf\u00e9 \u2192 \u25b8 \u2026", false},
        {"Greek", "\u0395\u03bd\u03b1\u03bb\u03bb\u03b1\u03ba\u03c4\u03b9\u03ba\u03cc", false},
        {"Cyrillic", "\u0442\u0435\u043a\u0441\u0442", false},
        {"Han and kana", "\u66ff\u4ee3\u30c6\u30ad\u30b9\u30c8", false},
        {"Hangul syllables", "\ub300\uccb4", false},
        {"Hebrew", hebrew, true},
        {"Arabic", "\u0627\u0644\u0646\u0635", true},
        {"Devanagari", devanagari_ki, true},
        {"Thai", "\u0e02\u0e49\u0e2d", true},
        {"Latin with a combining accent", "e\u0301", true},
        {"Latin with a right-to-left mark", "abc\u200f", true},
        {"Latin then Arabic at the end", "Alt: \u0628", true},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(needs_shaping(row.text), row.needs);
    }
}

TEST_F(ShapedTextTest, RightToLeftRunsReadFromTheRight)
{
    struct Case {
        char const* what;
        std::string text;
        // The byte offsets of the characters in drawing order, left to right.
        std::vector<std::uint32_t> visual;
    } const cases[] = {
        {"Hebrew alone", std::string(hebrew), {4, 2, 0}},
        // A left-to-right paragraph keeps its Latin in place and reverses
        // the Hebrew word inside it.
        {"Hebrew inside Latin", "ab " + std::string(hebrew) + " c", {0, 1, 2, 7, 5, 3, 9, 10}},
        // A paragraph that starts with Hebrew runs right to left: the Latin
        // word after it stands at the left, in its own order.
        {"Latin inside Hebrew", std::string(hebrew) + " ab", {7, 8, 6, 4, 2, 0}},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.what);
        ShapedText const& shaped = shape(body(), row.text);
        ASSERT_EQ(shaped.lines.size(), 1U);
        EXPECT_EQ(clusters(shaped.lines[0]), row.visual);
        // Glyphs advance left to right in drawing order.
        std::vector<PlacedGlyph> const& glyphs = shaped.lines[0].glyphs;
        for (std::size_t index = 1; index < glyphs.size(); ++index) {
            EXPECT_GT(glyphs[index].x, glyphs[index - 1].x);
        }
        EXPECT_NEAR(shaped.size.x, shaped.lines[0].width, 0.01F);
        EXPECT_FLOAT_EQ(shaped.size.y, 16.0F);
    }
}

TEST_F(ShapedTextTest, ScriptsAreShapedInTheFontsChosenForThem)
{
    struct Case {
        char const* what;
        std::string_view text;
        // The letter that the system font of the script was looked up by.
        char32_t sample;
    } const cases[] = {
        {"Hebrew", hebrew, U'\u05D0'},
        {"Arabic", arabic_joined, U'\u0627'},
        {"Devanagari", devanagari_ki, U'\u0915'},
        {"Thai", "\u0e02\u0e49\u0e2d", U'\u0E01'},
    };
    std::span<theme::FontSource const> const chain = theme::font_chain(theme::Face::InterRegular);
    for (Case const& row : cases) {
        SCOPED_TRACE(row.what);
        auto const chosen = std::ranges::find_if(chain, [&](theme::FontSource const& source) {
            return std::ranges::find(source.samples, row.sample) != source.samples.end();
        });
        if (chosen == chain.end()) {
            ADD_FAILURE() << "no system font for the script";
            continue;
        }
        ShapedText const& shaped = shape(body(), row.text);
        ASSERT_FALSE(shaped.lines.empty());
        ASSERT_FALSE(shaped.lines[0].glyphs.empty());
        for (PlacedGlyph const& glyph : shaped.lines[0].glyphs) {
            EXPECT_NE(glyph.glyph, 0U) << "a .notdef glyph";
            EXPECT_EQ(source_name(body(), glyph.source), chosen->name);
        }
    }
}

TEST_F(ShapedTextTest, ArabicLettersJoinAndIndicVowelsMoveBeforeTheirConsonant)
{
    ShapedText const& alone = shape(body(), arabic_beh);
    ShapedText const& joined = shape(body(), arabic_joined);
    ASSERT_EQ(alone.lines[0].glyphs.size(), 1U);
    ASSERT_EQ(joined.lines[0].glyphs.size(), 4U);
    // The joined letters take their initial, medial and final forms: none
    // is the isolated glyph, and the word is narrower than four isolated
    // letters side by side.
    for (PlacedGlyph const& glyph : joined.lines[0].glyphs) {
        EXPECT_NE(glyph.glyph, alone.lines[0].glyphs[0].glyph);
    }
    EXPECT_LT(joined.size.x, 4.0F * alone.size.x);

    ShapedText const& ka = shape(body(), devanagari_ka);
    ShapedText const& ki = shape(body(), devanagari_ki);
    ASSERT_EQ(ka.lines[0].glyphs.size(), 1U);
    ASSERT_EQ(ki.lines[0].glyphs.size(), 2U);
    // The vowel sign is drawn first, left of the consonant.
    EXPECT_NE(ki.lines[0].glyphs[0].glyph, ka.lines[0].glyphs[0].glyph);
    EXPECT_EQ(ki.lines[0].glyphs[1].glyph, ka.lines[0].glyphs[0].glyph);
}

TEST_F(ShapedTextTest, WrapsAtSpacesAndEachLineIsInVisualOrder)
{
    // "the alternate text of the figure", in Arabic, six words.
    std::string const text
        = "\u0627\u0644\u0646\u0635 \u0627\u0644\u0628\u062f\u064a\u0644 \u0644\u0644\u0635\u0648\u0631\u0629 "
          "\u0627\u0644\u0623\u0648\u0644\u0649 \u0641\u064a \u0627\u0644\u0635\u0641\u062d\u0629";
    float const whole = shape(body(), text).size.x;
    float const wrap = whole / 2.5F;
    ShapedText const& wrapped = shape(body(), text, wrap);
    ASSERT_GE(wrapped.lines.size(), 3U);
    EXPECT_FLOAT_EQ(wrapped.size.y, 16.0F * static_cast<float>(wrapped.lines.size()));
    std::size_t expected_begin = 0;
    for (ShapedLine const& line : wrapped.lines) {
        SCOPED_TRACE(line.begin);
        EXPECT_EQ(line.begin, expected_begin);
        EXPECT_LE(line.width, wrap + 0.01F);
        // Lines break after a space, so every line but the last ends with
        // one; the right-to-left line draws its first letter at the right.
        if (line.end < text.size()) {
            EXPECT_EQ(text[line.end - 1], ' ');
        }
        std::vector<std::uint32_t> const order = clusters(line);
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(*std::max_element(order.begin(), order.end()), order.front());
        // The space a line breaks at is drawn at neither of its ends.
        EXPECT_NE(text[order.front()], ' ');
        EXPECT_NE(text[order.back()], ' ');
        expected_begin = line.end;
    }
    EXPECT_EQ(expected_begin, text.size());
    EXPECT_EQ(text_size(body(), text, wrap).y, wrapped.size.y);
}

TEST_F(ShapedTextTest, FittingCutsWholeClustersAndAddsAnEllipsis)
{
    std::string const text = "\u0935\u0948\u0915\u0932\u094d\u092a\u093f\u0915 \u092a\u093e\u0920 "
                             "\u0935\u0948\u0915\u0932\u094d\u092a\u093f\u0915 \u092a\u093e\u0920";
    float const whole = text_size(body(), text).x;
    Fitted const all = fit(body(), text, whole + 1.0F);
    EXPECT_FALSE(all.cut);
    EXPECT_EQ(all.text, text);
    Fitted const half = fit(body(), text, whole / 2.0F);
    ASSERT_TRUE(half.cut);
    ASSERT_TRUE(half.text.ends_with("\u2026"));
    std::string const kept = half.text.substr(0, half.text.size() - 3);
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(text.starts_with(kept));
    EXPECT_LE(text_size(body(), half.text).x, whole / 2.0F);
    // The cut falls between clusters: the next character is not a vowel
    // sign or virama of the kept consonant.
    std::string const rest = text.substr(kept.size());
    unsigned int next = 0;
    ImTextCharFromUtf8(&next, rest.data(), rest.data() + rest.size());
    EXPECT_FALSE(next >= 0x093E && next <= 0x094D) << std::hex << next;
}

TEST_F(ShapedTextTest, DrawsFromItsGlyphTextureAndLatinKeepsTheAtlas)
{
    std::size_t layouts_after_first = 0;
    auto textures_used = [](ImDrawList const* list) {
        std::vector<ImTextureRef> used;
        for (ImDrawCmd const& command : list->CmdBuffer) {
            if (command.ElemCount > 0) {
                used.push_back(command.TexRef);
            }
        }
        return used;
    };
    std::vector<ImTextureRef> latin;
    std::vector<ImTextureRef> arabic;
    unsigned int latin_vertices = 0;
    unsigned int arabic_vertices = 0;
    for (int frame = 0; frame < 2; ++frame) {
        frames.frame([&] {
            ImDrawList* list = ImGui::GetWindowDrawList();
            int const start = list->VtxBuffer.Size;
            draw_text(list, body(), {10.0F, 10.0F}, theme::palette::strong_text, "Figure");
            latin_vertices = static_cast<unsigned>(list->VtxBuffer.Size - start);
            latin = textures_used(list);
            int const middle = list->VtxBuffer.Size;
            draw_text(list, body(), {10.0F, 40.0F}, theme::palette::strong_text, arabic_joined);
            arabic_vertices = static_cast<unsigned>(list->VtxBuffer.Size - middle);
            arabic = textures_used(list);
        });
        if (frame == 0) {
            layouts_after_first = cache_figures().layouts;
        }
    }
    // Four vertices a glyph either way; the Arabic word adds a draw command
    // with a texture other than the atlas's.
    EXPECT_EQ(latin_vertices, 4U * 6U);
    EXPECT_EQ(arabic_vertices, 4U * 4U);
    ASSERT_FALSE(latin.empty());
    EXPECT_TRUE(
        std::all_of(latin.begin(), latin.end(), [&](ImTextureRef const& ref) { return same_texture(ref, latin[0]); }));
    EXPECT_TRUE(std::any_of(
        arabic.begin(), arabic.end(), [&](ImTextureRef const& ref) { return !same_texture(ref, latin[0]); }));
    // The second frame finds the Arabic word's layout in the cache.
    EXPECT_EQ(cache_figures().layouts, layouts_after_first);
    // Initial, medial and final forms.
    EXPECT_GE(cache_figures().glyphs, 3U);
}

// The panels that show document text draw it shaped: the tree's labels and
// previews, the property values (alternate and actual texts among them)
// and the drawer's cells (the speech order's texts among them). Their
// accessible names keep the text as the document has it.
TEST_F(ShapedTextTest, PanelsDrawDocumentTextShaped)
{
    // "alternate text", in Hebrew; an Arabic sentence long enough to wrap.
    std::string const label = "\u05d8\u05e7\u05e1\u05d8 \u05d7\u05dc\u05d5\u05e4\u05d9 \u05e2\u05e5";
    std::string sentence;
    for (int word = 0; word < 60; ++word) {
        sentence += "\u0627\u0644\u0646\u0635 \u0627\u0644\u0628\u062f\u064a\u0644 ";
    }
    std::string const speech
        = "\u0935\u0948\u0915\u0932\u094d\u092a\u093f\u0915 \u092a\u093e\u0920 \u0935\u0948\u0915\u0932";

    std::size_t before = 0;
    std::size_t tree_glyphs = 0;
    std::size_t value_glyphs = 0;
    std::size_t cell_glyphs = 0;
    float short_row = 0.0F;
    float long_row = 0.0F;
    float cell_right = 0.0F;
    std::optional<std::string> cut;
    ImRect const cell {{20.0F, 400.0F}, {80.0F, 428.0F}};
    for (int frame = 0; frame < 2; ++frame) {
        frames.frame([&] {
            before = cache_figures().drawn;
            navigator::NavRow row;
            row.label = label;
            static_cast<void>(navigator::nav_row(ImGui::GetID("tree-row"), row));
            tree_glyphs = cache_figures().drawn - before;

            before = cache_figures().drawn;
            static_cast<void>(prop_row::prop_row(prop_row::PropRowView::of("/Alt", label)));
            short_row = ImGui::GetItemRectSize().y;
            static_cast<void>(prop_row::prop_row(prop_row::PropRowView::of("ActualText", sentence)));
            long_row = ImGui::GetItemRectSize().y;
            value_glyphs = cache_figures().drawn - before;

            ImDrawList* list = ImGui::GetWindowDrawList();
            before = cache_figures().drawn;
            int const first_vertex = list->VtxBuffer.Size;
            cut = drawer::table_cell(list, cell,
                drawer::TextCell {theme::font(theme::Face::InterRegular, 12.0F), speech, theme::palette::strong_text});
            cell_glyphs = cache_figures().drawn - before;
            cell_right = 0.0F;
            for (int index = first_vertex; index < list->VtxBuffer.Size; ++index) {
                cell_right = std::max(cell_right, list->VtxBuffer[index].pos.x);
            }
        });
    }
    // "טקסט חלופי עץ": 11 letters, each a glyph from the glyph texture.
    EXPECT_EQ(tree_glyphs, 11U);
    EXPECT_GT(value_glyphs, 11U + 500U);
    // The short value keeps one line; the long one wraps as shaped.
    EXPECT_FLOAT_EQ(short_row, 28.0F);
    EXPECT_GT(long_row, 28.0F + 11.0F);
    // The cell shows the start of the text with an ellipsis inside its
    // width, and hands back the whole text for its tooltip.
    EXPECT_GT(cell_glyphs, 2U);
    EXPECT_EQ(cut, std::optional<std::string> {speech});
    EXPECT_LE(cell_right, cell.Max.x + 0.5F);

    std::vector<platform::a11y::Node> const& nodes = platform::a11y::frame_nodes();
    EXPECT_TRUE(std::ranges::any_of(nodes, [&](platform::a11y::Node const& node) { return node.name == label; }))
        << "the tree row's accessible name is the text in logical order";
}

// The tooltip that shows a cut cell's whole text draws it shaped too.
TEST_F(ShapedTextTest, HintTooltipsDrawDocumentTextShaped)
{
    std::string const text = "\u05d8\u05e7\u05e1\u05d8 \u05d7\u05dc\u05d5\u05e4\u05d9 \u05d0\u05e8\u05d5\u05da";
    std::size_t const before = cache_figures().drawn;
    int shown_frames = 0;
    frames.pointer(50.0F, 50.0F);
    // Shown after the pointer rests, then fading in over a few frames.
    for (int frame = 0; frame < 16 && shown_frames < 4; ++frame) {
        frames.frame(
            [&] {
                Response response;
                response.id = ImGui::GetID("cell");
                response.rect = {{40.0F, 40.0F}, {120.0F, 60.0F}};
                response.interact_rect = response.rect;
                response.window = ImGui::GetCurrentWindow();
                response.hovered = true;
                static_cast<void>(hint_tooltip(response, text));
                shown_frames += last_shown_tooltip().has_value() ? 1 : 0;
            },
            0.1F);
    }
    ASSERT_EQ(shown_frames, 4);
    EXPECT_GE(cache_figures().drawn - before, 15U);
}

// The inspector's reading order shows each step's element text shaped, and
// names the step with it in logical order.
TEST_F(ShapedTextTest, ReadingOrderPreviewsAreShaped)
{
    auto order = std::make_shared<core::order::ReadingOrder>();
    core::order::ReadingStep step;
    step.index = 1;
    step.role = "Figure";
    step.preview = std::string(arabic_joined) + " " + std::string(hebrew);
    order->steps.push_back(step);
    inspector::PageOrderFacts facts;
    facts.shown = order;
    inspector::InspectorRequests requests;
    std::size_t before = 0;
    std::size_t drawn = 0;
    for (int frame = 0; frame < 2; ++frame) {
        frames.frame([&] {
            before = cache_figures().drawn;
            inspector::reading_order_section(true, facts, requests);
            drawn = cache_figures().drawn - before;
        });
    }
    // Four Arabic and three Hebrew letters.
    EXPECT_EQ(drawn, 7U);
    std::vector<platform::a11y::Node> const& nodes = platform::a11y::frame_nodes();
    EXPECT_TRUE(std::ranges::any_of(
        nodes, [&](platform::a11y::Node const& node) { return node.name.find(step.preview) != std::string::npos; }));
}

} // namespace
} // namespace quorven::app::components::shaped
