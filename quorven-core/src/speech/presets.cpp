#include <quorven/core/speech.h>

#include <array>

namespace quorven::core::speech {
namespace {

constexpr std::array<SpeechRule, 8> rules {{
    {"Alt and ActualText", "On an element with both, only /Alt is said; /ActualText is dropped, not attached",
        "[A-SDK-MSAA] [NVDA-SRC] [NVDA#2174], H for the Acrobat DOM, M for what NVDA and JAWS then say"},
    {"Alt on containers",
        "/Alt (or /ActualText when there is no /Alt) replaces an element only on the Figure path: a Figure with "
        "/Alt, a /BBox attribute and content as its first child. Anywhere else the label goes on the element and "
        "its children are read",
        "[PDFJS-STL] [PDFJS-CORE], H for the code at a pinned version"},
    {"Role mapping", "Follows one /RoleMap hop only, so a role that needs two reaches the reader as a generic element",
        "[PDFJS-CORE] [PDFIUM-ST], M in section 2.6, H for the code at a pinned version in section 4.4"},
    {"Table headers",
        "A cell's /Headers list is used; otherwise a TH is a row or column header by its Scope, else by position "
        "(the PDF 1.7 rules, whatever the PDF version)",
        "[PDFJS-STL] [PDFJS#21702], H"},
    {"Order", "The tags are ignored: text is read in content-stream (paint) order",
        "[CR-HEUR] [CR-FEAT] [IAG] [PM], H"},
    {"Artifacts", "Artifacts are read like any other text", "[CR-HEUR] [PM], H"},
    {"Roles", "No headings, tables, lists or links are announced on a tagged file; text only",
        "[CR-HEUR] [IAG] [PM], H"},
    {"Untagged content", "Text outside any marked content is read where it was painted", "[CR-HEUR], M"},
}};

} // namespace

std::string_view preset_name(SpeechPreset preset)
{
    switch (preset) {
    case SpeechPreset::Structure:
        return "structure";
    case SpeechPreset::AcrobatWindows:
        return "acrobat_windows";
    case SpeechPreset::FirefoxPdfJs:
        return "firefox_pdf_js";
    case SpeechPreset::ChromiumDefault:
        return "chromium_default";
    }
    return "structure";
}

std::string_view preset_label(SpeechPreset preset)
{
    switch (preset) {
    case SpeechPreset::Structure:
        return "Structure (spec)";
    case SpeechPreset::AcrobatWindows:
        return "Acrobat on Windows (NVDA, JAWS)";
    case SpeechPreset::FirefoxPdfJs:
        return "Firefox (pdf.js)";
    case SpeechPreset::ChromiumDefault:
        return "Chrome and Edge (default)";
    }
    return "Structure (spec)";
}

std::span<SpeechRule const> rules_table()
{
    return rules;
}

std::span<SpeechRule const> preset_rules(SpeechPreset preset)
{
    std::span<SpeechRule const> const all = rules;
    switch (preset) {
    case SpeechPreset::Structure:
        return {};
    case SpeechPreset::AcrobatWindows:
        return all.subspan(0, 1);
    case SpeechPreset::FirefoxPdfJs:
        return all.subspan(1, 3);
    case SpeechPreset::ChromiumDefault:
        return all.subspan(4, 4);
    }
    return {};
}

std::string_view substitution_name(Substitution substitution)
{
    switch (substitution) {
    case Substitution::Alt:
        return "alt";
    case Substitution::ActualText:
        return "actual_text";
    case Substitution::Expansion:
        return "expansion";
    }
    return "alt";
}

std::string_view note_role_name(NoteRole role)
{
    return role == NoteRole::Note ? "note" : "reference";
}

std::string_view note_via_name(NoteVia via)
{
    return via == NoteVia::LabelMatch ? "label_match" : "ref";
}

std::string_view skip_reason_name(SkipReason const& reason)
{
    static constexpr std::array<std::string_view, 4> names {"artifact", "private", "covered_by", "empty"};
    return names[reason.index() % names.size()];
}

} // namespace quorven::core::speech
