#pragma once

namespace app {

// Parses the command line, sets up the data folder, logs and preferences, and runs the game
// in a window or headless (optionally driven by automation commands on standard input).
int Main(int argc, char** argv);

}  // namespace app
