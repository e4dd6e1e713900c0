#pragma once

// What a window holds of an opening under way: the job's channel and
// progress, the events it sends and the loaded document it ends with. The
// job itself is in open.h.

#include "channel.h"
#include "state/element_summary.h"
#include "state/encryption_facts.h"
#include "state/error_chain.h"

#include <quorven/core/document.h>
#include <quorven/core/summary.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace quorven::app::open {

// Why an opening failed: `Io` "cannot read {path}" caused by the I/O error,
// `NotPdf` "not a PDF" caused by the raw reader's reason, `Cancelled`
// "opening was cancelled".
class LoadError final : public state::ChainedError {
public:
    enum class Kind : std::uint8_t { Io, NotPdf, Cancelled };

    [[nodiscard]] static LoadError io(std::filesystem::path path, std::error_code error);
    [[nodiscard]] static LoadError from_core(core::LoadError const& error);
    [[nodiscard]] static LoadError cancelled();

    [[nodiscard]] Kind kind() const { return m_kind; }
    std::string display() const override;
    ChainedError const* cause() const override;

private:
    LoadError(Kind kind, std::filesystem::path path, std::error_code error, std::string reason);

    Kind m_kind;
    std::filesystem::path m_path;
    state::IoError m_io;
    state::MessageError m_reason;
};

// A loaded document with what the window derives from it, all computed on
// the opening thread so that installing it never stalls a frame.
struct LoadedDocument {
    core::Document document;
    core::DocumentSummary summary;
    // The Tags navigation tree has at least one node.
    bool tagged = false;
    state::ElementSummary element_summary;
    std::optional<states::encrypted::EncryptionFacts> encryption;
};

struct OpenEvent {
    // The file's byte size; sent first, and not at all when its metadata
    // cannot be read.
    struct FileSize {
        std::uint64_t bytes = 0;
    };
    // One report of the loader's progress, passed on unchanged.
    struct Progress {
        core::LoadStage stage = core::LoadStage::FileStructure;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    // The file may be drawn from its bytes while the load goes on; sent
    // once, after the file structure is read, and not for a file the engine
    // is kept from.
    struct Drawable {
        raw::SharedBytes bytes;
    };
    // The terminal events; exactly one ends the job.
    struct Loaded {
        std::unique_ptr<LoadedDocument> document;
    };
    struct Failed {
        LoadError error;
    };

    std::variant<FileSize, Progress, Drawable, Loaded, Failed> value;
};

// The job's end and the window's end of the job's channel.
using EventSender = channel::Sender<OpenEvent>;
using EventReceiver = channel::Receiver<OpenEvent>;
using channel::ReceiveError;

// An opening job under way; at most one per window.
struct Opening {
    std::optional<std::uint64_t> file_size;
    // One slot per `core::LoadStage`, in stage order: (done, total) of its
    // last report, none until it first reports.
    std::array<std::optional<std::pair<std::uint64_t, std::uint64_t>>, 5> stages;
    EventReceiver events;
    // None for the built-in sample.
    std::optional<std::filesystem::path> path;
    std::chrono::steady_clock::time_point started;
    // Set to abandon the job; shared with the job and the loader.
    std::shared_ptr<std::atomic<bool>> cancel;
};

} // namespace quorven::app::open
