/*
 * Draws a modal file dialog anew each frame from the caller's FileChooser and hands back a path in
 * the frame one is chosen. Opening it or entering a folder goes through enter_folder, which reads
 * the listing once; later frames draw from that copy. The path field, the rows and the Open button
 * only note a requested path, and open_path resolves it after the widgets are drawn, either
 * entering a folder or returning a file. Each control is also reported to accessibility, whose
 * clicks join the mouse and keyboard results.
 */
#include "platform/file_chooser.h"

#include "platform/a11y.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

namespace quorven::app::platform {

namespace {

constexpr char const* chooser_title = "Open PDF";

// Changes only ASCII letters, whatever the locale; the bytes of a multi-byte UTF-8 character pass
// through unchanged.
char lower(char character)
{
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

// Names that differ only in case tie in both comparisons and fall back to byte order, so "A.pdf"
// comes before "a.pdf" and the sorted order does not depend on the order the folder was read in.
bool name_before(std::string const& left, std::string const& right)
{
    bool const less
        = std::ranges::lexicographical_compare(left, right, [](char a, char b) { return lower(a) < lower(b); });
    bool const greater
        = std::ranges::lexicographical_compare(right, left, [](char a, char b) { return lower(a) < lower(b); });
    return less || (!greater && left < right);
}

bool is_pdf_name(std::string const& name)
{
    return name.size() > 4 && (name.ends_with(".pdf") || name.ends_with(".PDF"));
}

// The folder, the field's text and the listing change together. The pick is an index into the
// listing, so it must be cleared here or it would mark an unrelated row of the new folder.
void enter_folder(FileChooser& chooser, std::filesystem::path folder)
{
    chooser.folder = std::move(folder);
    chooser.path_text = chooser.folder.string();
    chooser.listing = list_folder(chooser.folder);
    chooser.picked.reset();
}

// Reports the item just drawn and returns whether assistive technology
// clicked it.
bool report_item(a11y::Role role, std::string name, a11y::Node node = {}, ImGuiID id = ImGui::GetItemID())
{
    // The rectangle and the default id are those of the last item drawn, so this must run before
    // another widget is submitted.
    ImVec2 const min = ImGui::GetItemRectMin();
    ImVec2 const max = ImGui::GetItemRectMax();
    node.id = id;
    node.role = role;
    node.name = std::move(name);
    node.x0 = min.x;
    node.y0 = min.y;
    node.x1 = max.x;
    node.y1 = max.y;
    node.focused = GImGui->NavId == id && GImGui->NavCursorVisible;
    a11y::report(std::move(node));
    if (a11y::take_focus(id)) {
        ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
        ImGui::SetNavCursorVisible(true);
    }
    // Taking the click removes the request, so one request gives one click.
    return a11y::take_click(id);
}

// A button that assistive technology can click as well.
bool button(char const* label)
{
    bool const pressed = ImGui::Button(label);
    // The report stands first because `||` would otherwise skip it in the frame of a mouse press,
    // and the button would be absent from that frame's nodes.
    return report_item(a11y::Role::Button, label) || pressed;
}

// Dear ImGui's text field on a std::string, growing it as the user types.
bool input_text(char const* label, std::string& text, ImGuiInputTextFlags flags)
{
    auto grow = [](ImGuiInputTextCallbackData* data) {
        if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
            auto* string = static_cast<std::string*>(data->UserData);
            // Resizing may move the string's storage, so Dear ImGui must be given the new pointer
            // before it goes on writing.
            string->resize(static_cast<std::size_t>(data->BufTextLen));
            data->Buf = string->data();
        }
        return 0;
    };
    return ImGui::InputText(
        label, text.data(), text.capacity() + 1, flags | ImGuiInputTextFlags_CallbackResize, grow, &text);
}

// What the path field or the picked entry asks for when the user says Open:
// a folder is entered, a file is chosen.
std::optional<std::string> open_path(FileChooser& chooser, std::string const& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    // A relative name is taken in the folder shown, not in the process's working folder:
    // "../a.pdf" in "/home/u/docs" becomes "/home/u/a.pdf".
    std::filesystem::path path {text};
    if (path.is_relative()) {
        path = chooser.folder / path;
    }
    std::error_code error;
    // A failed query also gives false, so a path that does not exist is returned as a choice; the
    // caller has to cope when opening it.
    if (std::filesystem::is_directory(path, error)) {
        enter_folder(chooser, path.lexically_normal());
        return std::nullopt;
    }
    return path.lexically_normal().string();
}

} // namespace

std::vector<ChooserEntry> chooser_entries(std::vector<ChooserEntry> entries)
{
    std::erase_if(entries, [](ChooserEntry const& entry) {
        return entry.name.empty() || entry.name.starts_with('.') || (!entry.folder && !is_pdf_name(entry.name));
    });
    std::ranges::sort(entries, [](ChooserEntry const& left, ChooserEntry const& right) {
        if (left.folder != right.folder) {
            return left.folder;
        }
        return name_before(left.name, right.name);
    });
    return entries;
}

FolderListing list_folder(std::filesystem::path const& folder)
{
    FolderListing listing;
    std::error_code error;
    std::filesystem::directory_iterator entries {folder, error};
    std::vector<ChooserEntry> found;
    // A failed step sets `error` and ends the loop; the entries found so far are kept and shown
    // beside the message.
    for (; !error && entries != std::filesystem::directory_iterator {}; entries.increment(error)) {
        std::error_code kind_error;
        bool const folder_entry = entries->is_directory(kind_error);
        found.push_back({entries->path().filename().string(), folder_entry && !kind_error});
    }
    if (error) {
        listing.error = "Cannot read " + folder.string() + ": " + error.message();
    }
    listing.entries = chooser_entries(std::move(found));
    return listing;
}

void open_file_chooser(FileChooser& chooser, std::filesystem::path folder)
{
    std::error_code error;
    if (folder.empty()) {
        // If the working folder cannot be read either, the path stays empty and the listing
        // carries the error.
        folder = chooser.folder.empty() ? std::filesystem::current_path(error) : chooser.folder;
    }
    chooser.open = true;
    enter_folder(chooser, std::move(folder));
}

std::optional<std::string> file_chooser(FileChooser& chooser)
{
    if (!chooser.open) {
        return std::nullopt;
    }
    // `chooser.open` decides whether the dialog shows; a popup closed by other means is opened
    // again while it is set.
    if (!ImGui::IsPopupOpen(chooser_title)) {
        ImGui::OpenPopup(chooser_title);
    }
    ImGuiViewport const* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, {0.5F, 0.5F});
    ImGui::SetNextWindowSize({560.0F, 420.0F}, ImGuiCond_Appearing);
    // EndPopup must not be called when this returns false, so leaving here is balanced.
    if (!ImGui::BeginPopupModal(chooser_title, nullptr, ImGuiWindowFlags_NoSavedSettings)) {
        return std::nullopt;
    }
    a11y::Node dialog;
    dialog.id = ImGui::GetID("chooser-dialog");
    dialog.role = a11y::Role::Group;
    dialog.name = chooser_title;
    ImVec2 const window_min = ImGui::GetWindowPos();
    ImVec2 const window_max = window_min + ImGui::GetWindowSize();
    dialog.x0 = window_min.x;
    dialog.y0 = window_min.y;
    dialog.x1 = window_max.x;
    dialog.y1 = window_max.y;
    // Everything reported from here to the last close_group becomes part of the dialog, so no
    // return may come between them.
    a11y::open_group(std::move(dialog));

    std::optional<std::string> chosen;
    bool close = false;
    std::optional<std::string> open_request;

    if (ImGui::IsWindowAppearing()) {
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Return in the field keeps it edited, with its text selected: when it
    // opened a folder, the next name typed goes on in the field (taken in
    // that folder) rather than reaching the window behind.
    ImGuiIO& io = ImGui::GetIO();
    // This setting is shared by all text fields, so it is put back right after this one is drawn.
    bool const keep_active = std::exchange(io.ConfigInputTextEnterKeepActive, true);
    bool const returned = input_text("##chooser-path", chooser.path_text, ImGuiInputTextFlags_EnterReturnsTrue);
    io.ConfigInputTextEnterKeepActive = keep_active;
    // Kept now because the widgets drawn later replace the last item's id, and the field's state
    // is looked up at the end.
    ImGuiID const field_id = ImGui::GetItemID();
    if (returned) {
        open_request = chooser.path_text;
    }
    a11y::Node field;
    field.value = chooser.path_text;
    if (report_item(a11y::Role::TextField, "Path", std::move(field))) {
        ImGui::ActivateItemByID(ImGui::GetItemID());
    }
    if (!chooser.listing.error.empty()) {
        ImGui::TextUnformatted(chooser.listing.error.c_str());
        // Plain text has no id of its own in Dear ImGui, so one is made for the report.
        static_cast<void>(report_item(a11y::Role::Label, chooser.listing.error, {}, ImGui::GetID("chooser-error")));
    }

    float const buttons_height = ImGui::GetFrameHeightWithSpacing();
    a11y::Node list;
    list.id = ImGui::GetID("chooser-entries");
    list.role = a11y::Role::List;
    list.name = "Folder contents";
    a11y::open_group(std::move(list));
    // The negative height leaves room for the row of buttons below the list.
    ImGui::BeginChild("chooser-entries", {0.0F, -buttons_height}, ImGuiChildFlags_Borders);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(chooser.listing.entries.size()));
    // Only rows in view are drawn, so only those are reported, and the list's bounds span just
    // them.
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            auto const index = static_cast<std::size_t>(row);
            ChooserEntry const& entry = chooser.listing.entries[index];
            std::string const label = entry.folder ? entry.name + "/" : entry.name;
            bool const picked = chooser.picked == index;
            ImGui::PushID(row);
            bool const activated = ImGui::Selectable(label.c_str(), picked, ImGuiSelectableFlags_AllowDoubleClick);
            bool const double_clicked = activated && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
            // Space activates a row as well, so the key is checked to tell Return apart from it.
            bool const by_return = activated
                && (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false));
            a11y::Node item;
            item.selected = picked;
            bool const clicked = report_item(a11y::Role::ListItem, entry.name, std::move(item));
            ImGui::PopID();
            if (activated || clicked) {
                chooser.picked = index;
                // Open reads the field alone, so a pick has to be written there to take effect.
                chooser.path_text = (chooser.folder / entry.name).string();
            }
            // A double click, Return on the entry or a click from assistive
            // technology opens it, as Open would; a click or Space picks it.
            if (double_clicked || by_return || clicked) {
                // Only noted here: entering the folder inside the loop would replace the listing
                // that `entry` and the clipper's range refer to.
                open_request = chooser.path_text;
            }
        }
    }
    ImGui::EndChild();
    a11y::close_group();

    if (button("Up")) {
        // The parent of "/" is "/" itself, so at the root this just reads the folder again.
        enter_folder(chooser, chooser.folder.parent_path());
    }
    ImGui::SameLine();
    if (button("Open")) {
        open_request = chooser.path_text;
    }
    ImGui::SameLine();
    if (button("Cancel")
        || (ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) && ImGui::IsKeyPressed(ImGuiKey_Escape, false))) {
        close = true;
    }
    a11y::close_group();

    if (open_request) {
        // The request is a copy, so it stays intact while enter_folder overwrites the field's
        // text.
        chosen = open_path(chooser, *open_request);
        // The field shows the folder it opened.
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(field_id); state != nullptr && !chosen) {
            // An active field edits its own buffer, which would otherwise keep showing the old
            // text.
            state->ReloadUserBufAndSelectAll();
        }
    }
    // Cancelling returns none like any undecided frame; the caller can tell them apart by
    // `chooser.open`.
    if (chosen || close) {
        chooser.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    return chosen;
}

} // namespace quorven::app::platform
