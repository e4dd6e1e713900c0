#pragma once

// The small page images of the page list as the window holds them; the
// worker that renders them is in thumbnails.h.

#include "channel.h"
#include "textures.h"

#include <quorven/render/options.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace quorven::app::thumbnails {

// One page's answer: its pixels, or none when the page was not rendered.
struct Reply {
    std::uint32_t page = 0;
    std::optional<render::Pixmap> pixmap;
};

// Renders one page for the worker: none when the page is not rendered.
using PageRenderer = std::function<std::optional<render::Pixmap>(std::uint32_t page)>;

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
