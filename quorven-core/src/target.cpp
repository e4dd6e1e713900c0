/*
 * Writes a selection target as a text key and turns box and resource kinds into words and back.
 * target_key hands the target to KeyWriter, which has an overload for each kind; a key opens with
 * a word for the kind, and any fields follow after colons. One table of words serves both
 * directions, so a word written for a known kind reads back as that kind.
 */
#include <quorven/core/target.h>

#include <array>
#include <cstddef>

#include <fmt/format.h>

namespace quorven::core {
namespace {

// A word's position is its enumerator's value, so the order here must follow BoxKind.
constexpr std::array<std::string_view, 5> box_words {"media", "crop", "bleed", "trim", "art"};
// The order must follow ResourceKind in the same way.
constexpr std::array<std::string_view, 7> resource_words {
    "Font", "XObject", "ColorSpace", "Pattern", "Shading", "ExtGState", "Properties"};

// Finds the word by exact, case-sensitive comparison and returns its position as the enumerator:
// "crop" is at 1 and gives the BoxKind with value 1. An unknown word gives nothing.
template<class Enum, std::size_t N>
std::optional<Enum> from_word(std::array<std::string_view, N> const& words, std::string_view word)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == word) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

// There is no catch-all overload, so a new kind of target does not compile until it has a key
// here.
struct KeyWriter {
    std::string operator()(SelectionTarget::Document) const { return "doc"; }
    std::string operator()(SelectionTarget::Trailer) const { return "trailer"; }
    std::string operator()(SelectionTarget::Group group) const { return fmt::format("group:{}", group.index); }
    std::string operator()(SelectionTarget::Object object) const
    {
        return fmt::format("obj:{}:{}", object.ref.num, object.ref.generation);
    }
    std::string operator()(SelectionTarget::Revision revision) const { return fmt::format("rev:{}", revision.index); }
    std::string operator()(SelectionTarget::Page page) const { return fmt::format("page:{}", page.page); }
    std::string operator()(SelectionTarget::PageBox box) const
    {
        return fmt::format("box:{}:{}", box.page, box_kind_word(box.kind));
    }
    std::string operator()(SelectionTarget::StructElem element) const
    {
        return fmt::format("struct:{}:{}", element.ref.num, element.ref.generation);
    }
    std::string operator()(SelectionTarget::MarkedContent content) const
    {
        return fmt::format("mc:{}:{}", content.page, content.mcid);
    }
    std::string operator()(SelectionTarget::Artifact artifact) const
    {
        return fmt::format("artifact:{}:{}", artifact.page, artifact.index);
    }
    std::string operator()(SelectionTarget::Operator op) const
    {
        return fmt::format("op:{}:{}", op.page, op.exec_index);
    }
    std::string operator()(SelectionTarget::Glyph glyph) const
    {
        return fmt::format("glyph:{}:{}:{}", glyph.page, glyph.exec_index, glyph.glyph_index);
    }
    std::string operator()(SelectionTarget::Resource const& resource) const
    {
        // The name goes last, so a colon inside it cannot shift the fields before it, as in
        // res:12:0:Font:F1.
        return fmt::format("res:{}:{}:{}:{}", resource.owner.num, resource.owner.generation,
            resource_kind_word(resource.kind), resource.name);
    }
    std::string operator()(SelectionTarget::Diagnostic diagnostic) const
    {
        return fmt::format("diag:{}", diagnostic.index);
    }
    std::string operator()(SelectionTarget::Finding finding) const { return fmt::format("val:{}", finding.index); }
};

} // namespace

std::string_view box_kind_word(BoxKind kind)
{
    // A value outside the table reads as "media" instead of indexing past its end.
    auto const index = static_cast<std::size_t>(kind);
    return index < box_words.size() ? box_words[index] : std::string_view {"media"};
}

std::string_view resource_kind_word(ResourceKind kind)
{
    // Values past the table fall back to "Font".
    auto const index = static_cast<std::size_t>(kind);
    return index < resource_words.size() ? resource_words[index] : std::string_view {"Font"};
}

std::optional<BoxKind> box_kind_from_word(std::string_view word)
{
    return from_word<BoxKind>(box_words, word);
}

std::optional<ResourceKind> resource_kind_from_word(std::string_view word)
{
    return from_word<ResourceKind>(resource_words, word);
}

std::string target_key(SelectionTarget const& target)
{
    return std::visit(KeyWriter {}, target.value);
}

} // namespace quorven::core
