/*
 * Answers whether a paint filter lets an operator through, and words the failures of rewriting and
 * rendering for display. Each error or filter is a variant handed to a local visitor with one
 * overload per alternative. Render errors draw on the rewrite texts only in the chain, where the
 * cause of a filter failure follows the general message.
 */
#include <quorven/render/options.h>

#include <quorven/raw/filters.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

namespace quorven::render {

bool keeps(PaintFilter const& filter, std::uint32_t op)
{
    // There is no catch-all overload, so a new kind of filter without its own rule stops the build
    // instead of silently keeping or dropping operators. PaintUpTo includes its step: step 5 keeps
    // operators 0 to 5 and drops 6.
    struct Visitor {
        std::uint32_t op;
        bool operator()(PaintAll) const { return true; }
        bool operator()(PaintOnly const& only) const { return only.operators.contains(op); }
        bool operator()(PaintExcept const& except) const { return !except.operators.contains(op); }
        bool operator()(PaintUpTo up_to) const { return op <= up_to.step; }
    };
    return std::visit(Visitor {op}, filter);
}

std::string rewrite_error_text(RewriteError const& error)
{
    struct Visitor {
        std::string operator()(RewriteNotCaptured) const { return "the page content was not captured"; }
        std::string operator()(RewriteNoPageObject) const { return "the page object is unknown"; }
        std::string operator()(RewriteUnreadable const& unreadable) const { return unreadable.text; }
        std::string operator()(RewriteTooLarge) const { return "the file is too large to extend"; }
        std::string operator()(RewriteRejected) const { return "the engine rejects the rewritten document"; }
    };
    return std::visit(Visitor {}, error);
}

std::string render_error_text(RenderError const& error)
{
    struct Visitor {
        std::string operator()(RenderEngine const& engine) const
        {
            // A stored reason wins because different stops share one error value: a drawing that
            // spent its work budget carries EngineError::Invalid, and only the reason tells what
            // happened.
            if (!engine.reason.empty()) {
                return fmt::format("the document cannot be rendered: {}", engine.reason);
            }
            return fmt::format("the document cannot be rendered ({})", core::engine_error_text(engine.error));
        }
        std::string operator()(RenderNoSuchPage no_such) const
        {
            // The page is the requested index, counted from 0, so index 3 of a three-page document
            // is the first to end up here.
            return fmt::format("page {} does not exist, the document has {} pages", no_such.page, no_such.count);
        }
        std::string operator()(RenderPageNotLoaded const& not_loaded) const
        {
            return fmt::format("the engine could not load page {}: {}", not_loaded.page, not_loaded.reason);
        }
        std::string operator()(RenderContentPastCap past) const
        {
            return fmt::format("content stream {} decodes to more than {} bytes, the cap on decoded data; the page "
                               "is not drawn",
                raw::object::write_reference(past.stream), raw::max_decoded_size);
        }
        std::string operator()(RenderInvalidScale) const { return "scale must be finite and positive"; }
        std::string operator()(RenderBadSize size) const
        {
            return fmt::format(
                "a {} x {} pixel bitmap is outside 1..={} pixels per side", size.width, size.height, max_side);
        }
        std::string operator()(RenderFilter const&) const { return "cannot filter the page content"; }
        std::string operator()(RenderWrite const& write) const
        {
            return fmt::format("cannot write {}: {}", write.path.string(), write.message);
        }
    };
    return std::visit(Visitor {}, error);
}

std::vector<std::string> render_error_chain(RenderError const& error)
{
    // Runs from general to specific: a filter failure gives two texts, other errors one, so the
    // chain is never empty.
    std::vector<std::string> chain {render_error_text(error)};
    if (auto const* filter = std::get_if<RenderFilter>(&error)) {
        chain.push_back(rewrite_error_text(filter->error));
    }
    return chain;
}

} // namespace quorven::render
