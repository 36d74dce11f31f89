/*
 * Runs the server binary as a child process and learns its port and certificate path from the
 * first line it prints. The constructor forks and blocks on a pipe until that line comes, then
 * fills the fields that Url and GameFlags turn into flags for the game. Admin runs the same binary
 * once more for a single command on the same data folder. The destructor stops the child and reaps
 * it.
 */
#include "e2e/standalone_server.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace e2e {

StandaloneServer::StandaloneServer(const std::string& folder) : dataDir(folder) {
    int fromServer[2];
    if (pipe(fromServer) != 0) return;
    pid = fork();
    if (pid == 0) {
        dup2(fromServer[1], 1);
        close(fromServer[0]);
        const std::string appConfig = std::string(MERGESHIRE_SOURCE_ASSETS) + "/config/pellumsdk_direct_config.json";
        std::vector<std::string> args = {MERGESHIRE_SERVER_BINARY, "serve", "--data", folder, "--port", "0",
                                         "--app-config", appConfig};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(MERGESHIRE_SERVER_BINARY, argv.data());
        _exit(127);
    }
    // The parent has to drop its own write end. If it stayed open, a child that died without
    // printing would never cause an end of file, and fgets would wait forever.
    close(fromServer[1]);
    // The server's first line says where it listens.
    FILE* out = fdopen(fromServer[0], "r");
    char line[4096];
    if (out && std::fgets(line, sizeof line, out)) {
        // With exceptions off, a malformed line gives a discarded value, which is not an object,
        // so port stays 0.
        const nlohmann::json started = nlohmann::json::parse(line, nullptr, false);
        if (started.is_object()) {
            port = started.value("port", 0);
            certPath = started.value("certPath", "");
        }
    }
    if (out) std::fclose(out);
}

StandaloneServer::~StandaloneServer() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

std::string StandaloneServer::Url() const { return "https://127.0.0.1:" + std::to_string(port); }

std::vector<std::string> StandaloneServer::GameFlags() const {
    return {"--backend-url", Url(), "--backend-ca", certPath};
}

std::string StandaloneServer::Admin(const std::string& arguments) const {
    const std::string command = std::string(MERGESHIRE_SERVER_BINARY) + " " + arguments + " --data " + dataDir;
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    return text;
}

}  // namespace e2e
