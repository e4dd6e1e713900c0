#pragma once

// The program's entry: parses the command line, runs the subcommand and
// returns the exit status (0 output written or help shown, 1 a failure after
// parsing, 2 an argument error).

namespace quorven::cli {

[[nodiscard]] int program_main(int argc, char** argv);

} // namespace quorven::cli
