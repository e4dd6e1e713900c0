#pragma once

// What a window holds of veraPDF: its status and the install and
// validation jobs under way. The jobs themselves are in validation.h.

#include "channel.h"

#include <quorven/verapdf/backend.h>
#include <quorven/verapdf/process.h>
#include <quorven/verapdf/profile.h>
#include <quorven/verapdf/report.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quorven::app::validation {

// What a window knows about veraPDF.
struct VerapdfStatus {
    enum class Kind : std::uint8_t {
        // No Java runtime of version 11 or newer.
        JavaMissing,
        // Java, but no usable veraPDF.
        NotFound,
        // Nothing known yet.
        NotChecked,
        // A search is under way.
        Looking,
        Found,
    };
    Kind kind = Kind::NotChecked;
    // For Found: the version veraPDF reports ("1.30.3"); empty otherwise.
    std::string version = {};

    [[nodiscard]] static VerapdfStatus found(std::string version) { return {Kind::Found, std::move(version)}; }
    [[nodiscard]] bool is(Kind kind_) const { return kind == kind_; }
    friend bool operator==(VerapdfStatus const&, VerapdfStatus const&) = default;
};

// A job's failure: the text to show, or none when the job was cancelled.
using Failure = std::optional<std::string>;

// The messages of the install job: any number of progress reports while it
// downloads, then one final result, the installed version or a failure.
struct JobEvent {
    struct Progress {
        // Bytes of the current download received so far and the size it is
        // expected to have, as the download reports them.
        std::uint64_t done = 0;
        std::optional<std::uint64_t> total;
    };
    struct Finished {
        std::expected<std::string, Failure> result;
    };
    std::variant<Progress, Finished> value;
};

// The one message of the validation job.
using ValidationResult = std::expected<verapdf::ValidationReport, Failure>;

// An install under way.
struct InstallJob {
    // The bytes the current download is expected to have; none until known.
    std::optional<std::uint64_t> total;
    channel::Receiver<JobEvent> receiver;
    std::uint64_t done = 0;
};

// What a file looked like on disk: its size and modification time.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    friend bool operator==(FileStamp const&, FileStamp const&) = default;
};

// A validation under way.
struct ValidationJob {
    channel::Receiver<ValidationResult> receiver;
    // The open document's file at the start.
    std::filesystem::path path;
    verapdf::ValidationProfile profile;
    std::chrono::steady_clock::time_point started;
    // Shared with the job's thread, which stops veraPDF once it is set. The
    // Cancel button sets it and leaves the job in place: the poll then says
    // "Validation cancelled" and keeps the document's previous report.
    verapdf::process::CancelFlag cancel;
    // The file when the validation started, and whether it was then still
    // the file that was opened (its size that of the loaded bytes). A
    // report is kept only for a file that has not changed since.
    std::optional<FileStamp> stamp = std::nullopt;
    bool unchanged_since_opened = true;
};

} // namespace quorven::app::validation
