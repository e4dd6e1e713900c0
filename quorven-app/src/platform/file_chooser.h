#pragma once

// The in-window Open PDF dialog, for desktops without zenity: a modal with a
// path field, the current folder's subfolders and PDF files, and Up, Open
// and Cancel. Every control is reachable from the keyboard (Tab, the arrow
// keys, Return, Escape) and reported to accessibility.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorven::app::platform {

struct ChooserEntry {
    std::string name;
    bool folder = false;
    friend bool operator==(ChooserEntry const&, ChooserEntry const&) = default;
};

// What the chooser lists of a folder's entries: the folders, then the files
// whose names end in ".pdf" or ".PDF" (the filter of the desktop's dialog),
// each group by name ignoring ASCII case; hidden entries (names starting
// with ".") are left out.
std::vector<ChooserEntry> chooser_entries(std::vector<ChooserEntry> entries);

struct FolderListing {
    std::vector<ChooserEntry> entries;
    // Why the folder could not be read completely; empty when it could.
    std::string error;
};

// The chooser's listing of `folder`. An entry whose kind cannot be read
// counts as a file.
FolderListing list_folder(std::filesystem::path const& folder);

// The chooser's state, kept by its owner between frames.
struct FileChooser {
    bool open = false;
    std::filesystem::path folder;
    // The path field: the folder, or the entry last picked in the list.
    std::string path_text;
    FolderListing listing;
    std::optional<std::size_t> picked;
};

// Shows the chooser on `folder`; when that is empty, on the folder it showed
// last, or the working folder the first time.
void open_file_chooser(FileChooser& chooser, std::filesystem::path folder = {});

// Draws the chooser while it is open and returns the chosen file in the
// frame the user chooses it, closing the chooser; none otherwise. Cancel and
// Escape close it without a choice. GUI thread, inside a frame.
std::optional<std::string> file_chooser(FileChooser& chooser);

} // namespace quorven::app::platform
