#pragma once

// The desktop's list of recently used documents. Linux desktops keep theirs
// in recently-used.xbel, which GTK programs rewrite under their own rules;
// the program does not take part, so a document it opens is only noted.

#include <string>
#include <vector>

namespace quorven::app::platform {

// Tells the desktop that `path` was opened; here it is only recorded. GUI
// thread.
void note_recent_document(std::string const& path);

// The paths noted so far, oldest first, for tests.
std::vector<std::string> const& noted_recent_documents();
void clear_noted_recent_documents();

} // namespace quorven::app::platform
