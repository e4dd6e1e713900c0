#pragma once

// The dispatcher: runs one parsed subcommand, and the routines that read the
// PDF for every subcommand.

#include <quorven/cli/commands.h>
#include <quorven/cli/error.h>
#include <quorven/cli/output.h>
#include <quorven/core/document.h>
#include <quorven/raw/object.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace quorven::cli {

// A file read for loading: its display name and all its bytes.
struct FileInput {
    std::string name;
    raw::SharedBytes bytes;
};

// The text a path is shown under in messages: its bytes with every invalid
// UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string displayed(std::filesystem::path const& path);

// The display name of a document: the path's final component (trailing
// slashes and "." components ignored), shown as by displayed(); the whole
// path when there is no final name ("..", "/", ".").
[[nodiscard]] std::string display_name(std::filesystem::path const& path);

// Reads the whole file, or maps it when it is large. Fails with "cannot read {}" (the path) caused by the
// system's message; a directory fails when it is read, like any other file
// that cannot be read. Standard input is never read: "-" names a file.
[[nodiscard]] std::expected<raw::SharedBytes, Error> read_whole_file(std::filesystem::path const& path);

// read_whole_file and display_name, failures wrapped in "opening {}".
[[nodiscard]] std::expected<FileInput, Error> read_input(std::filesystem::path const& path);

// Reads and loads the PDF as the desktop program does: nothing is reported
// while it loads and it is never cancelled. Failures read "opening {}: cannot
// read {}: <system message>" or "opening {}: not a PDF: no %PDF-x.y header in
// the first 1024 bytes". `scope` names the pages the command reads, when it
// reads only a few: the others are captured only if it asks for them.
[[nodiscard]] std::expected<core::Document, Error> open_document(
    std::filesystem::path const& path, core::LoadScope const& scope = {});

// What a command that reads every page more than once loads: every page,
// with the captures kept (up to a bound) rather than captured again.
[[nodiscard]] core::LoadScope whole_walk_scope();

// What a command about node `id` reads: the page it lies on, for a page, a
// page box or content on a page (the page tree alone for a page or a page
// box); every page for any other node.
[[nodiscard]] core::LoadScope node_scope(core::SelectionTarget const& id);

// `error` under the displayed path as its outermost context ("{path}: ..."),
// for a failure about the input file once it has been opened; the failures
// of opening it already name it ("opening {}").
[[nodiscard]] Error about_file(Error error, std::filesystem::path const& path);

// open_document of that page alone, to `depth`, then the page check: a page at or beyond the page count
// fails with "{path}: page {} out of range (document has {})", caused by the
// range of page numbers the document has ("its pages are 0 to {}", "its only
// page is 0"; nothing without pages) and by why encryption hides its pages,
// when it does.
[[nodiscard]] std::expected<core::Document, Error> open_page(
    std::filesystem::path const& path, std::uint32_t page, core::LoadDepth depth = core::LoadDepth::Whole);

// The page check alone, for the cases that load with open_document and check
// the page themselves; `path` is the file the document was opened from.
[[nodiscard]] std::expected<void, Error> check_page(
    core::Document const& document, std::uint32_t page, std::filesystem::path const& path);

// What becomes of a document that a command is done with.
enum class DocumentRelease : std::uint8_t {
    // Freed there and then.
    Free,
    // Kept, still reachable, until the process ends: the system takes a
    // process's memory back at once, where freeing a large document object
    // by object took a sixth of the time of `hit` on a tagged file of 1,000
    // pages and 42,000 objects. For the program, which ends when its one
    // command has run; leak checkers report only memory that nothing points
    // to, so they stay quiet.
    KeepToExit,
};

// Sets what release_document does from now on, for the whole process; Free
// until it is called. Called by the program before the command runs, never
// while one runs.
void set_document_release(DocumentRelease release);

// Lets go of a document that a command is done with, as set_document_release
// says.
void release_document(core::Document&& document);

// "no node `{}` in {}", with the node id and the displayed path: the failure
// of a subcommand asked about a node that the file does not have.
[[nodiscard]] Error no_node(core::SelectionTarget const& id, std::filesystem::path const& path);

// Runs the subcommand and writes its one JSON document to `out`. Never prints
// an error itself: a failure comes back as the error value.
[[nodiscard]] std::expected<void, Error> run(Cli const& cli, Output& out);

} // namespace quorven::cli
