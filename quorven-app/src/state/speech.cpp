#include "state/speech.h"

#include "platform/system.h"
#include "state/derived_views.h"
#include "workers.h"

#include <quorven/core/document.h>

#include <system_error>
#include <thread>
#include <utility>

namespace quorven::app::state {

std::size_t TargetHash::operator()(core::SelectionTarget const& target) const
{
    return std::hash<std::string> {}(core::target_key(target));
}

SpeechView make_speech_view(core::Speech speech)
{
    SpeechView view;
    std::vector<core::SpeechItem> const& items = speech.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        view.first_item.try_emplace(items[i].node, i);
    }
    // Which item refers to each note, by the note's node; a later reference
    // replaces an earlier one.
    std::unordered_map<core::SelectionTarget, std::size_t, TargetHash> reference_of;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].note && items[i].note->role == core::NoteRole::Reference) {
            reference_of.insert_or_assign(items[i].note->other, i);
        }
    }
    for (core::SpeechItem const& item : items) {
        if (!item.note || item.note->role != core::NoteRole::Note) {
            continue;
        }
        std::optional<std::size_t> reference;
        if (auto const found = reference_of.find(item.node); found != reference_of.end()) {
            reference = found->second;
        } else if (auto const first = view.first_item.find(item.note->other); first != view.first_item.end()) {
            reference = first->second;
        }
        NotePair pair;
        pair.note = item.node;
        pair.other = item.note->other;
        pair.note_page = item.page;
        if (reference) {
            core::SpeechItem const& referring = items[*reference];
            if (referring.node != pair.other) {
                pair.reference = referring.node;
            }
            pair.reference_page = referring.page;
        }
        pair.items_apart = item.note->items_apart;
        view.note_pairs.push_back(std::move(pair));
    }
    for (core::SpeechItem const& item : items) {
        view.spoken += item.skipped ? 0U : 1U;
    }
    view.skipped = items.size() - view.spoken;
    view.speech = std::move(speech);
    return view;
}

} // namespace quorven::app::state

namespace quorven::app::state::speech {

namespace {

// The items every page paints, as the cache counted them at each page's
// first capture; none while some page is not in memory (or was never
// captured), since the walk over every page would capture it again in the
// frame: the speech is then built on the worker.
std::optional<std::uint64_t> painted_items(core::Document const& document)
{
    if (!document.captured.every_page_in_memory()) {
        return std::nullopt;
    }
    return document.captured.painted_items();
}

// The worker: it builds the speech from the window's document, shared, so
// that the document stays alive while it reads it; its ticket makes the
// window's end wait for it.
void start_job(DerivedViews& views, std::shared_ptr<core::Document const> document, SpeechPreset preset,
    std::function<void()> wake)
{
    auto channel = std::make_shared<SpeechJob::Channel>();
    try {
        std::thread([channel, document = std::move(document), preset, wake = std::move(wake),
                        ticket = std::make_shared<workers::Ticket>()] {
            platform::name_this_thread("quorven-speech");
            platform::yield_to_the_frame_thread();
            if (!channel->cancel.load()) {
                auto view = std::make_shared<SpeechView const>(make_speech_view(core::build_speech(*document, preset)));
                if (!channel->cancel.load()) {
                    channel->result = std::move(view);
                }
            }
            channel->done.store(true, std::memory_order_release);
            if (wake) {
                wake();
            }
        }).detach();
    } catch (std::system_error const&) {
        // No thread: the speech is built in the frame instead.
        return;
    }
    SpeechJob job;
    job.preset = preset;
    job.channel = std::move(channel);
    views.speech_job = std::move(job);
}

} // namespace

SpeechJob& SpeechJob::operator=(SpeechJob&& other) noexcept
{
    if (this != &other) {
        if (channel) {
            channel->cancel.store(true);
        }
        preset = other.preset;
        channel = std::move(other.channel);
    }
    return *this;
}

SpeechJob::~SpeechJob()
{
    if (channel) {
        channel->cancel.store(true);
    }
}

std::shared_ptr<SpeechView const> speech_for(DerivedViews& views, core::Document const& document, SpeechPreset preset)
{
    if (auto const found = views.speech.find(preset); found != views.speech.end()) {
        return found->second;
    }
    auto view = std::make_shared<SpeechView const>(make_speech_view(core::build_speech(document, preset)));
    views.speech.emplace(preset, view);
    return view;
}

std::shared_ptr<SpeechView const> speech_when_ready(DerivedViews& views,
    std::shared_ptr<core::Document const> const& shared, SpeechPreset preset, std::function<void()> const& wake,
    std::uint64_t background_items)
{
    core::Document const& document = *shared;
    if (auto const found = views.speech.find(preset); found != views.speech.end()) {
        return found->second;
    }
    if (views.speech_job) {
        SpeechJob::Channel const& channel = *views.speech_job->channel;
        if (!channel.done.load(std::memory_order_acquire)) {
            return nullptr;
        }
        SpeechPreset const built = views.speech_job->preset;
        std::shared_ptr<SpeechView const> result = channel.result;
        views.speech_job.reset();
        if (result) {
            views.speech.emplace(built, std::move(result));
        }
        if (auto const found = views.speech.find(preset); found != views.speech.end()) {
            return found->second;
        }
        if (built == preset) {
            // The worker was cancelled before it built it: build it here
            // rather than never.
            return speech_for(views, document, preset);
        }
    }
    if (std::optional<std::uint64_t> const painted = painted_items(document); painted && *painted <= background_items) {
        return speech_for(views, document, preset);
    }
    start_job(views, shared, preset, wake);
    return views.speech_job ? nullptr : speech_for(views, document, preset);
}

} // namespace quorven::app::state::speech
