#include <quorven/core/view.h>

namespace quorven::core::view {

std::optional<NodeBounds> node_bounds(Document const& document, SelectionTarget const& target)
{
    if (auto const* page = target.get_if<SelectionTarget::Page>()) {
        if (page->page >= document.pages.size()) {
            return std::nullopt;
        }
        return NodeBounds {page->page, document.pages[page->page].crop_box};
    }
    if (auto const* box = target.get_if<SelectionTarget::PageBox>()) {
        if (box->page >= document.pages.size()) {
            return std::nullopt;
        }
        for (auto const& entry : document.pages[box->page].boxes) {
            if (entry.kind == box->kind) {
                return NodeBounds {box->page, entry.rect};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace quorven::core::view
