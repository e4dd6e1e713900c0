/*
 * Draws small page images on a detached worker thread and turns them into textures on the frame
 * thread. The first request starts the worker, and page numbers go to it over one channel while
 * pixels come back over another. Each poll drains the replies into a queue, uploads from its front
 * within a byte budget and records the answers that the two lookups read. A page that gets no
 * picture is still recorded, with a null texture, so waiting for it ends.
 */
#include "thumbnails.h"

#include "platform/repaint.h"
#include "platform/system.h"
#include "workers.h"

#include <quorven/render/render.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

namespace quorven::app::thumbnails {

namespace {

constexpr float longest_pixels = 120.0F;
constexpr double a4_height = 841.8898;
constexpr std::uint64_t upload_budget = std::uint64_t {4} << 20U;

} // namespace

float thumbnail_scale(double width, double height)
{
    constexpr float degenerate = 1.0F / 4096.0F;
    double longest = 0.0;
    if (std::abs(static_cast<float>(width)) <= degenerate || std::abs(static_cast<float>(height)) <= degenerate) {
        longest = a4_height;
    } else {
        // The floor of 1 caps the scale at 120 for tiny boxes. A 612 by 792 page gives 120 / 792,
        // about 0.15, and so roughly 93 by 120 pixels.
        longest = std::max({width, height, 1.0});
    }
    return longest_pixels / static_cast<float>(longest);
}

float page_scale(core::PageInfo const& page)
{
    core::Rect const& media = page.media_box;
    core::Rect const& crop = page.crop_box;
    // Boxes that do not overlap would give a negative extent; clamped to 0, they take the
    // degenerate branch of thumbnail_scale.
    double const width = std::max(std::min(media.x1, crop.x1) - std::max(media.x0, crop.x0), 0.0);
    double const height = std::max(std::min(media.y1, crop.y1) - std::max(media.y0, crop.y0), 0.0);
    return thumbnail_scale(width, height);
}

std::function<PageRenderer()> document_renderer(std::shared_ptr<core::Document const> document)
{
    // Only the outer function is built by the caller; its body runs on the worker, so the engine
    // document is opened there.
    return [document = std::move(document)]() -> PageRenderer {
        if (!document) {
            return {};
        }
        // An engine document of the worker's own draws the pages, as the
        // render worker's does.
        auto engine = std::make_shared<std::expected<core::EngineDocument, core::EngineError>>(
            core::EngineDocument::open(document->bytes));
        return [document, engine](std::uint32_t page) -> std::optional<render::Pixmap> {
            if (page >= document->pages.size()) {
                return std::nullopt;
            }
            render::RenderOptions options;
            options.scale = page_scale(document->pages[page]);
            // When the engine document failed to open, pages are drawn from the shared document
            // alone.
            auto pixmap = *engine ? render::render_page(*document, **engine, page, options)
                                  : render::render_page(*document, page, options);
            if (!pixmap) {
                return std::nullopt;
            }
            return std::move(*pixmap);
        };
    };
}

void thumbnail_worker(channel::Receiver<std::uint32_t> requests, channel::Sender<Reply> replies,
    std::function<PageRenderer()> make_renderer)
{
    PageRenderer renderer;
    // A factory that throws leaves the renderer empty, and the loop below then answers each
    // request without a picture.
    try {
        renderer = make_renderer();
    } catch (...) {
    }
    // With 1, 2 and 3 waiting, 3 is drawn first; if 9 arrives meanwhile, it goes before 2.
    std::vector<std::uint32_t> stack;
    auto collect = [&] {
        while (auto page = requests.try_receive()) {
            stack.push_back(*page);
        }
    };
    while (auto first = requests.receive()) {
        stack.push_back(*first);
        collect();
        while (!stack.empty()) {
            std::uint32_t const page = stack.back();
            stack.pop_back();
            Reply reply {page, std::nullopt};
            if (renderer) {
                try {
                    reply.pixmap = renderer(page);
                } catch (...) {
                    reply.pixmap.reset();
                }
            }
            if (!replies.send(std::move(reply))) {
                return;
            }
            platform::request_repaint();
            collect();
        }
    }
}

void Thumbnails::request(std::uint32_t page, std::function<std::function<PageRenderer()>()> const& make_renderer)
{
    if (m_requested.contains(page)) {
        return;
    }
    if (!m_started) {
        // Set before the attempt, so a refused thread is not tried again on later requests.
        m_started = true;
        auto [sender, receiver] = channel::make_channel<std::uint32_t>();
        auto [reply_sender, reply_receiver] = channel::make_channel<Reply>();
        try {
            // make_renderer() is called here, on the requesting thread; the function it returns
            // runs on the worker.
            std::thread([requests = std::move(receiver), replies = std::move(reply_sender), make = make_renderer(),
                            ticket = std::make_shared<workers::Ticket>()]() mutable {
                platform::name_this_thread("quorven-thumbs");
                platform::yield_to_the_frame_thread();
                thumbnail_worker(std::move(requests), std::move(replies), std::move(make));
            }).detach();
            m_requests.emplace(std::move(sender));
            m_replies = std::move(reply_receiver);
        } catch (std::system_error const&) {
            // No worker: the page list shows no pictures.
        }
    }
    m_requested.insert(page);
    // With no worker to reply, the page is answered at once with a null texture.
    if (!m_requests || !m_requests->send(page)) {
        m_answers.emplace(page, nullptr);
    }
}

void Thumbnails::poll()
{
    auto received = m_replies.try_receive();
    for (; received; received = m_replies.try_receive()) {
        m_arrived.push_back(std::move(*received));
    }
    std::uint64_t uploaded = 0;
    while (!m_arrived.empty()) {
        Reply& next = m_arrived.front();
        std::uint64_t const bytes = next.pixmap ? next.pixmap->pixels.size() : 0;
        // The first upload of a poll passes whatever its size, so an image above the budget cannot
        // block the queue. After 3 MiB, a 2 MiB image waits for the next frame, which the repaint
        // request brings about.
        if (uploaded > 0 && uploaded + bytes > upload_budget) {
            platform::request_repaint();
            break;
        }
        uploaded += bytes;
        textures::Handle texture;
        if (next.pixmap) {
            texture = textures::upload(next.pixmap->pixels.data(), next.pixmap->width, next.pixmap->height);
        }
        m_answers.insert_or_assign(next.page, std::move(texture));
        m_arrived.pop_front();
    }
    // Pictures still queued must be uploaded first, since a null entry would show their pages as
    // having none. emplace leaves existing answers alone.
    if (received.error() == channel::ReceiveError::Disconnected && m_started && m_arrived.empty()) {
        // The worker is gone: what it did not answer never comes.
        for (std::uint32_t const page : m_requested) {
            m_answers.emplace(page, nullptr);
        }
    }
}

// Null means either not answered yet or answered without a picture; answered() tells the two
// apart.
textures::Handle Thumbnails::texture(std::uint32_t page) const
{
    auto found = m_answers.find(page);
    return found == m_answers.end() ? nullptr : found->second;
}

bool Thumbnails::answered(std::uint32_t page) const
{
    return m_answers.contains(page);
}

} // namespace quorven::app::thumbnails
