#include <quorven/render/targets.h>

#include <quorven/core/view.h>

namespace quorven::render {

std::optional<std::uint32_t> target_page(core::Document const& document, core::SelectionTarget const& target)
{
    using T = core::SelectionTarget;
    if (auto const* page = target.get_if<T::Page>()) {
        return page->page;
    }
    if (auto const* box = target.get_if<T::PageBox>()) {
        return box->page;
    }
    if (auto const* mc = target.get_if<T::MarkedContent>()) {
        return mc->page;
    }
    if (auto const* artifact = target.get_if<T::Artifact>()) {
        return artifact->page;
    }
    if (auto const* op = target.get_if<T::Operator>()) {
        return op->page;
    }
    if (auto const* glyph = target.get_if<T::Glyph>()) {
        return glyph->page;
    }
    if (auto const bounds = core::view::node_bounds(document, target)) {
        return bounds->page;
    }
    return std::nullopt;
}

OperatorSet target_operators(core::Document const& document, core::SelectionTarget const& target)
{
    auto const page = target_page(document, target);
    if (!page || *page >= document.pages.size() || *page >= document.captured.size() || !document.captured[*page]) {
        return {};
    }
    // Captures carry no operators yet, so a captured page paints nothing
    // that a target could select.
    return {};
}

} // namespace quorven::render
