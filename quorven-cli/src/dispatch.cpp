/*
 * Turns a parsed command into output. run visits the command variant with Handlers, and the
 * matching overload either does the work itself or passes it to a run_ function. Loading goes
 * through open_document, which reads the file, loads it within a scope and folds each failure into
 * one Error chain. The summary, tree, node and table handlers take out their result, give up the
 * document and only then write, so a result must not refer back into the document. How a document
 * is given up depends on a process-wide setting, which has to be chosen before run.
 */
#include <quorven/cli/dispatch.h>

#include <quorven/cli/compare_command.h>
#include <quorven/cli/location_commands.h>
#include <quorven/core/props.h>

#include <quorven/cli/records.h>
#include <quorven/cli/render_command.h>
#include <quorven/cli/speech_command.h>
#include <quorven/core/json.h>
#include <quorven/core/summary.h>
#include <quorven/core/table.h>
#include <quorven/core/tree.h>
#include <quorven/core/view.h>
#include <quorven/raw/file.h>
#include <quorven/verapdf/data_dir.h>
#include <quorven/verapdf/install.h>
#include <quorven/verapdf/installer.h>
#include <quorven/verapdf/validate.h>

#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>

namespace quorven::cli {
namespace {

// The cases of the dispatcher, one per subcommand.
struct Handlers {
    // The caller's sink, held by reference: it must outlive the visit.
    Output& out;
    bool pretty;

    std::expected<void, Error> operator()(command::Info const& info) const
    {
        core::DocumentSummary summary;
        {
            // The summary reads no page's capture, only what the load
            // reports of each page, which the cache keeps apart from the
            // captures: the load keeps none of them.
            core::LoadScope scope;
            scope.cache_budget = 0;
            auto document = open_document(info.file, scope);
            if (!document) {
                return std::unexpected(std::move(document.error()));
            }
            // Assigned to a variable outside the block because the document is gone, or moved
            // away, by the time the summary is written.
            summary = core::summary::document_summary(*document);
            release_document(std::move(*document));
        }
        return records::write_summary_document(out, summary, pretty);
    }

    // Picks the load scope from the kind of tree before opening the file, so a one-page tree does
    // not pay for the other pages. Kinds not named in the switch load with the default scope.
    std::expected<void, Error> operator()(command::Tree const& tree) const
    {
        std::vector<core::TreeNode> nodes;
        {
            // The content and artifact trees are of one page; the tags and
            // resources trees read every page again.
            core::LoadScope scope;
            switch (tree.kind.tree) {
            case core::TreeKind::Tree::Content:
            case core::TreeKind::Tree::Artifacts:
                scope.pages = std::vector {tree.kind.page};
                break;
            case core::TreeKind::Tree::Tags:
            case core::TreeKind::Tree::Resources:
                scope = whole_walk_scope();
                break;
            default:
                break;
            }
            auto document = open_document(tree.file, scope);
            if (!document) {
                return std::unexpected(std::move(document.error()));
            }
            // A content tree of a page the document does not have is empty,
            // not an error.
            nodes = core::navigation_tree(*document, tree.kind);
            release_document(std::move(*document));
        }
        return records::write_tree(out, nodes, pretty);
    }

    std::expected<void, Error> operator()(command::Node const& node) const
    {
        // Stays empty when the document has no such node. That is told apart from a load failure,
        // which returns earlier with its own error.
        std::optional<core::NodeProps> props;
        {
            auto document = open_document(node.file, node_scope(node.id));
            if (!document) {
                return std::unexpected(std::move(document.error()));
            }
            props = core::inspector_rows(*document, node.id);
            release_document(std::move(*document));
        }
        if (!props) {
            return std::unexpected(no_node(node.id, node.file));
        }
        return records::write_node(out, *props, pretty);
    }

    std::expected<void, Error> operator()(command::Breadcrumb const& breadcrumb) const
    {
        return run_breadcrumb(breadcrumb, out, pretty);
    }

    std::expected<void, Error> operator()(command::Hit const& hit) const { return run_hit(hit, out, pretty); }

    std::expected<void, Error> operator()(command::TagBoxes const& tag_boxes) const
    {
        return run_tag_boxes(tag_boxes, out, pretty);
    }

    // The order of the steps decides which error the user sees. The document is loaded first, so
    // an unreadable file fails before Java is looked for or anything is downloaded, and Java comes
    // next because examining an installation needs its path. The document stays loaded to the end,
    // since the report is attached to it and the output is read from it.
    std::expected<void, Error> operator()(command::Validate const& validate) const
    {
        auto document = open_document(validate.file);
        if (!document) {
            return std::unexpected(std::move(document.error()));
        }
        // A profile file wins over the named profile when both are set.
        auto const profile = validate.profile_file ? verapdf::ValidationProfile::custom(*validate.profile_file)
                                                   : verapdf::ValidationProfile {validate.profile};
        auto const java = verapdf::install::find_java();
        if (!java) {
            return std::unexpected(Error("veraPDF needs Java 11 or newer on PATH or in JAVA_HOME"));
        }
        // A --verapdf path that is refused is passed over, and the search
        // goes on; should nothing else be found, the message says why it was
        // refused.
        std::optional<verapdf::Installation> installation;
        std::optional<std::string> refused;
        if (validate.verapdf) {
            auto examined = verapdf::install::examine_installation(java->path, *validate.verapdf);
            if (examined) {
                installation = std::move(*examined);
            } else {
                refused = fmt::format("--verapdf {} was not used: {}", displayed(*validate.verapdf), examined.error());
            }
        }
        if (!installation) {
            // Reached with no installation either because --verapdf was not given or because its
            // path was refused.
            installation = verapdf::install::find_installation(*java, std::nullopt);
        }
        if (!installation) {
            if (!validate.install) {
                Error error("veraPDF not found; pass --verapdf <path> or --install to download the pinned release");
                if (refused) {
                    // The refusal becomes the cause, so the full text reads "veraPDF not found;
                    // ...: --verapdf /x was not used: ...".
                    error.caused_by(std::move(*refused));
                }
                return std::unexpected(std::move(error));
            }
            // Only the absence of a data directory matters here: it is reported with its own text
            // before a download is started, and the value itself is not used.
            if (auto const data = verapdf::data_dir::current(); !data) {
                return std::unexpected(Error(verapdf::data_dir::missing_text(data.error())));
            }
            // No progress is shown: the command prints only its result.
            auto installed = verapdf::install::install_release([](std::uint64_t, std::optional<std::uint64_t>) { });
            if (!installed) {
                return std::unexpected(Error(verapdf::install::install_failure_text(installed.error())));
            }
            installation = std::move(*installed);
        }
        // Seconds past what the clock can count mean no limit at all.
        using Seconds = std::chrono::seconds;
        // With a 64-bit count the cap is 9223372036 seconds, the largest whole number that still
        // fits once converted to nanoseconds. A larger timeout is cut to it, so neither the cast
        // nor that conversion can overflow.
        auto const limit = Seconds(static_cast<Seconds::rep>(
            std::min<std::uint64_t>(validate.timeout, std::numeric_limits<Seconds::rep>::max() / 1000000000)));
        auto report = verapdf::run_validation(*installation, validate.file, profile, limit);
        if (!report) {
            Error error(verapdf::validate_error_text(report.error()));
            if (auto cause = verapdf::validate_error_cause(report.error())) {
                error.caused_by(std::move(*cause));
            }
            // context goes in front of the chain and caused_by at its end, so this reads
            // "validating a.pdf with <profile>: <error>: <cause>".
            error.context(fmt::format("validating {} with {}", displayed(validate.file), profile.display_name()));
            return std::unexpected(std::move(error));
        }
        // Must come before the write, which takes the findings from document->validation and not
        // from the report.
        core::attach_validation(*document, *report);
        return records::write_validation(out, document->validation, pretty);
    }

    std::expected<void, Error> operator()(command::Table const& table) const
    {
        std::optional<core::TableModel> model;
        {
            auto document = open_document(table.file);
            if (!document) {
                return std::unexpected(std::move(document.error()));
            }
            // Only a structure element can be a table. An id of another kind, or a reference that
            // element_index does not hold, leaves the model empty, and both end in the same
            // message below.
            if (auto const* element = table.id.get_if<core::SelectionTarget::StructElem>()) {
                auto const& tags = document->tags;
                if (auto const found = tags.element_index.find(element->ref); found != tags.element_index.end()) {
                    model = core::build_table(tags, found->second, core::table_rules(tags));
                }
            }
            if (!model) {
                return std::unexpected(Error(fmt::format(
                    "`{}` is not a Table element of {}", core::target_key(table.id), displayed(table.file))));
            }
            release_document(std::move(*document));
        }
        return records::write_table_document(out, *model, pretty);
    }

    std::expected<void, Error> operator()(command::ReadingOrder const& order) const
    {
        return run_reading_order(order, out, pretty);
    }

    std::expected<void, Error> operator()(command::Speech const& speech) const
    {
        return run_speech(speech, out, pretty);
    }

    std::expected<void, Error> operator()(command::Render const& render) const
    {
        return run_render(render, out, pretty);
    }

    std::expected<void, Error> operator()(command::Compare const& compare) const
    {
        return run_compare(compare, out, pretty);
    }
};

} // namespace

// Makes a path fit for messages. A native path is a string of bytes that need not be UTF-8, so the
// result is for showing only; files are opened with the path itself.
std::string displayed(std::filesystem::path const& path)
{
    return core::json::to_valid_utf8(path.native());
}

// Finds the last real component by hand, skipping empty and "." parts: "a/b/./" gives "b". With no
// such part, as for "/", or with ".." last, as for "a/..", no component names the file and the
// whole path is shown.
std::string display_name(std::filesystem::path const& path)
{
    std::string_view const text = path.native();
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The test is <= so that start may equal the size: "a/" yields one last empty piece at 2,
    // which is dropped. After the final piece start is size + 1, which ends the loop.
    while (start <= text.size()) {
        auto end = text.find('/', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        auto const part = text.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty() || parts.back() == "..") {
        return displayed(path);
    }
    return core::json::to_valid_utf8(parts.back());
}

// Fails with two links, what could not be read and the system's reason, and leaves the wider
// context to the caller.
std::expected<raw::SharedBytes, Error> read_whole_file(std::filesystem::path const& path)
{
    auto bytes = raw::read_file_bytes(path);
    if (!bytes) {
        Error error(fmt::format("cannot read {}", displayed(path)));
        error.caused_by(system_message(bytes.error().value()));
        return std::unexpected(std::move(error));
    }
    return std::move(*bytes);
}

// Pairs the bytes with the name the document will carry. A missing file reads "opening a.pdf:
// cannot read a.pdf: No such file or directory".
std::expected<FileInput, Error> read_input(std::filesystem::path const& path)
{
    auto bytes = read_whole_file(path);
    if (!bytes) {
        auto error = std::move(bytes.error());
        error.context(fmt::format("opening {}", displayed(path)));
        return std::unexpected(std::move(error));
    }
    return FileInput {display_name(path), std::move(*bytes)};
}

// The one way from a path to a loaded document here. A read error already starts with "opening
// ..." from read_input and is passed on unchanged, while a load error gets that context below, so
// it appears once in either case.
std::expected<core::Document, Error> open_document(std::filesystem::path const& path, core::LoadScope const& scope)
{
    auto input = read_input(path);
    if (!input) {
        return std::unexpected(std::move(input.error()));
    }
    // Nothing is reported while the file loads, and the flag is never set.
    core::LoadProgress progress;
    progress.report = [](core::LoadStage, std::uint64_t, std::uint64_t) { };
    progress.cancel = std::make_shared<std::atomic<bool>>(false);
    auto document = core::load_document(std::move(input->name), std::move(input->bytes), progress, scope);
    if (!document) {
        Error error(core::load_error_text(document.error()));
        if (auto const* not_pdf = std::get_if<core::LoadNotPdf>(&document.error())) {
            // Only this kind of load error carries a lower-level cause. It is added before the
            // context so that it ends up last in the text.
            error.caused_by(raw::raw_load_error_text(not_pdf->cause));
        }
        error.context(fmt::format("opening {}", displayed(path)));
        return std::unexpected(std::move(error));
    }
    return std::move(*document);
}

// For walks over the whole document: it names no pages and sets a cache budget of its own, where
// node_scope and open_page leave the budget unset.
core::LoadScope whole_walk_scope()
{
    return core::LoadScope {
        std::nullopt, core::capture::configured_cache_budget(core::capture::whole_walk_cache_budget)};
}

// Limits the load to the one page an id carries. If carried_page gives 3, a Page or PageBox id
// loads page 3 at PageTree depth and other ids load it at Whole depth. An id without a page gets
// the default scope.
core::LoadScope node_scope(core::SelectionTarget const& id)
{
    if (auto const page = core::view::carried_page(id)) {
        // What is said of a page or a page box comes from the page tree
        // alone; content on a page is told with its elements and findings.
        bool const page_tree = id.is<core::SelectionTarget::Page>() || id.is<core::SelectionTarget::PageBox>();
        return core::LoadScope {
            std::vector {*page}, std::nullopt, page_tree ? core::LoadDepth::PageTree : core::LoadDepth::Whole};
    }
    return {};
}

Error about_file(Error error, std::filesystem::path const& path)
{
    error.context(displayed(path));
    return error;
}

// Pages count from 0, so page 5 of a three-page file fails with "a.pdf: page 5 out of range
// (document has 3): its pages are 0 to 2". The check relies on document.pages covering the whole
// document even after a load limited to one page, as open_page makes it.
std::expected<void, Error> check_page(
    core::Document const& document, std::uint32_t page, std::filesystem::path const& path)
{
    std::size_t const count = document.pages.size();
    // A document with no pages refuses every number, and neither range hint below applies to it.
    if (page >= count) {
        Error error(fmt::format("page {} out of range (document has {})", page, count));
        // Pages are numbered from 0 on the command line: the last one is one
        // below the count, which the message says outright.
        if (count == 1) {
            error.caused_by("its only page is 0");
        } else if (count > 1) {
            error.caused_by(fmt::format("its pages are 0 to {}", count - 1));
        }
        // Pages that encryption hides are not missing: the reason goes with
        // the count, as the summary's diagnostics give it.
        if (auto lock = core::encryption_lock(document)) {
            error.caused_by(std::move(*lock));
        }
        return std::unexpected(about_file(std::move(error), path));
    }
    return {};
}

// The range can be checked only after the load, because the page count comes from the document.
// The loader is therefore handed page numbers that may not exist, and callers get a document only
// if the page does.
std::expected<core::Document, Error> open_page(
    std::filesystem::path const& path, std::uint32_t page, core::LoadDepth depth)
{
    auto document = open_document(path, core::LoadScope {std::vector {page}, std::nullopt, depth});
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    if (auto checked = check_page(*document, page, path); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return document;
}

// Shared by the commands that look up a node, so that they fail with the same words.
Error no_node(core::SelectionTarget const& id, std::filesystem::path const& path)
{
    return Error(fmt::format("no node `{}` in {}", core::target_key(id), displayed(path)));
}

namespace {

// Process-wide and unguarded: set it before commands run. By default documents are destroyed on
// release.
DocumentRelease document_release = DocumentRelease::Free;

} // namespace

void set_document_release(DocumentRelease release)
{
    document_release = release;
}

// Takes over a document whose results have been copied out; the caller must not use it afterwards.
// Calls must not overlap, as neither the setting nor the list of kept documents is locked.
void release_document(core::Document&& document)
{
    if (document_release == DocumentRelease::Free) {
        // An rvalue reference alone destroys nothing. Moving into a local ends the document's life
        // at this return, not later in the caller's scope.
        core::Document const dropped = std::move(document);
        return;
    }
    // Never destroyed: the list and what it holds stay reachable through
    // this pointer until the process ends. No capture may still run on the
    // pool then, as the process's statics go.
    document.captured.stop_reading_ahead();
    // Created on the first kept document and reused by later calls.
    static auto* const kept = new std::vector<std::unique_ptr<core::Document>>();
    kept->push_back(std::make_unique<core::Document>(std::move(document)));
}

// The visit is checked at compile time: a new command alternative does not build until Handlers
// can be called with it. Errors are returned for the caller to print.
std::expected<void, Error> run(Cli const& cli, Output& out)
{
    return std::visit(Handlers {out, cli.pretty}, cli.command);
}

} // namespace quorven::cli
