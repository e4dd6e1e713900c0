#pragma once

// The small page images of the page list, rendered on the "quorven-thumbs"
// thread from the window's document. The page asked for last is rendered
// first; every page is asked for once. Pixels cross to the frame thread,
// which uploads them within its budget.

#include "channel.h"
#include "textures.h"

#include <quorven/core/document.h>
#include <quorven/render/options.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quorven::app::thumbnails {

// One page's answer: its pixels, or none when the page was not rendered.
struct Reply {
    std::uint32_t page = 0;
    std::optional<render::Pixmap> pixmap;
};

// The render scale of a page whose visible box (MediaBox within CropBox) is
// `width` by `height` points: the longer side becomes about 120 pixels; a
// degenerate box counts as an A4 page's height.
[[nodiscard]] float thumbnail_scale(double width, double height);

// The scale of `page` of `document` by its visible box.
[[nodiscard]] float page_scale(core::PageInfo const& page);

// Renders one page for the worker: none when the page is not rendered.
using PageRenderer = std::function<std::optional<render::Pixmap>(std::uint32_t page)>;

// The renderer of the window's loaded `document`, made on the worker, which
// shares the document and keeps it until it ends: pages are drawn with an
// engine document of the worker's own over the document's bytes. Without a
// document there is no renderer, and no page gets a picture.
[[nodiscard]] std::function<PageRenderer()> document_renderer(std::shared_ptr<core::Document const> document);

// The worker's body: answers the newest request first until the request
// channel closes or the reply channel is gone.
void thumbnail_worker(channel::Receiver<std::uint32_t> requests, channel::Sender<Reply> replies,
    std::function<PageRenderer()> make_renderer);

// The window's side: starts the worker on first request, sends each page
// once and keeps the textures.
class Thumbnails {
public:
    // Asks for `page` once; starts the worker with `make_renderer` on the
    // first request.
    void request(std::uint32_t page, std::function<std::function<PageRenderer()>()> const& make_renderer);
    // Takes the replies in, uploading within the frame's budget.
    void poll();
    // The page's texture, or none (not rendered yet or not renderable).
    [[nodiscard]] textures::Handle texture(std::uint32_t page) const;
    // Whether an answer for `page` has come, with or without picture.
    [[nodiscard]] bool answered(std::uint32_t page) const;
    [[nodiscard]] bool waiting() const { return m_requested.size() > m_answers.size(); }

private:
    std::optional<channel::Sender<std::uint32_t>> m_requests;
    channel::Receiver<Reply> m_replies;
    std::set<std::uint32_t> m_requested;
    std::map<std::uint32_t, textures::Handle> m_answers;
    std::deque<Reply> m_arrived;
    bool m_started = false;
};

} // namespace quorven::app::thumbnails
