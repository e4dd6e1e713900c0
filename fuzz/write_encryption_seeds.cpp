// Writes the hostile encryption fixtures of the tests into a folder, as
// seeds for the load fuzzer: files whose /Encrypt dictionary lacks /O or
// /U, has values of the wrong length, an unknown revision or handler, a
// /Length of 0 or a short /UE.
//
//     write_encryption_seeds FOLDER

#include <quorven/testing/encryption_fixtures.h>
#include <quorven/testing/scratch_dir.h>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_encryption_seeds FOLDER\n");
        return 2;
    }
    std::filesystem::path const folder {argv[1]};
    for (auto const& fixture : quorven::testkit::hostile_encryption_fixtures()) {
        auto const path = folder / ("encrypt-" + fixture.name + ".pdf");
        if (!quorven::testkit::write_file(path, fixture.bytes)) {
            std::fprintf(stderr, "write_encryption_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
