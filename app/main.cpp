/*
 * Process entry point: app::Main does the work and supplies the exit code.
 */
#include "app/lib/game_app.h"

int main(int argc, char** argv) { return app::Main(argc, argv); }
