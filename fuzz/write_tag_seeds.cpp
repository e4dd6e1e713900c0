// Writes the hostile structure trees of the test kit, at sizes that fit a
// fuzzing input, into the folder named by the first argument: seeds that
// lead the whole-load fuzzer into the structure stage's limits.

#include <quorven/testing/tag_trees.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_tag_seeds FOLDER\n");
        return 2;
    }
    std::filesystem::path const folder = argv[1];
    std::filesystem::create_directories(folder);
    for (auto const kind : quorven::testkit::hostile_trees()) {
        // Just past the element depth limit, and a few hundred entries for
        // the trees and maps.
        std::size_t const size = kind == quorven::testkit::HostileTree::DeepNesting ? 205 : 300;
        auto const bytes = quorven::testkit::hostile_tag_tree(kind, size);
        auto const path = folder / ("tags-" + std::string(quorven::testkit::hostile_tree_name(kind)) + ".pdf");
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "write_tag_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    auto const bytes = quorven::testkit::generated_tag_tree(120);
    std::ofstream out(folder / "tags-generated.pdf", std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
