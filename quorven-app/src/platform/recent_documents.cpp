/*
 * Appends each noted path to one process-wide list, duplicates included; no lock guards it, so
 * callers must keep to one thread.
 */
#include "platform/recent_documents.h"

namespace quorven::app::platform {

namespace {

std::vector<std::string>& noted()
{
    static std::vector<std::string> paths;
    return paths;
}

} // namespace

void note_recent_document(std::string const& path)
{
    noted().push_back(path);
}

std::vector<std::string> const& noted_recent_documents()
{
    return noted();
}

void clear_noted_recent_documents()
{
    noted().clear();
}

} // namespace quorven::app::platform
