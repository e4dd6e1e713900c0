// Writes the program's icon as an SVG file for the desktop's menus: the
// drawing the window's icon is rasterised from.

#include "components/icons.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.svg\n", argv[0]);
        return 2;
    }
    std::string const document = quorven::app::icons::application_icon_document();
    std::ofstream output {argv[1], std::ios::binary};
    output << document << '\n';
    output.close();
    if (!output) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
