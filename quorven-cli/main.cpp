/*
 * Hands the arguments to program_main, whose result becomes the exit status.
 */
#include <quorven/cli/entry.h>

int main(int argc, char** argv)
{
    return quorven::cli::program_main(argc, argv);
}
