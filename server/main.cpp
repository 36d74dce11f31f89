// mergeshire-server: the game backend as a program of its own.
#include <cstdio>

int main() {
    std::fprintf(stderr, "mergeshire-server: not built yet\n");
    return 2;
}
