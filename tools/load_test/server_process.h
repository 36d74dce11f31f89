#pragma once
// A `mergeshire-server serve` started by the load test as a process of its own, so that it can be
// killed outright (SIGKILL) the way a crashed machine would lose it; and the server's
// administration commands, run to set the test up and to read the database back afterwards.
//
// Standard output and error go to files in the run's folder (the server's log stays there for a
// look after a failed run); nothing is read through a pipe that a chatty server could fill.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tools::load_test {

class ServerProcess {
public:
    struct Options {
        std::filesystem::path binary;
        std::filesystem::path data;       // the instance's data folder (its certificate, the SQLite file)
        std::filesystem::path appConfig;  // directGameCenter.appId / appSecret
        std::string database;             // "--db" value; empty: the SQLite file in `data`
        std::filesystem::path outputBase; // <base>.out and <base>.log
    };

    ServerProcess() = default;
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server on a free loopback port and waits (at most 30 s) for the line that names
    // the port. False with the reason and the log's tail in `error`.
    bool Start(const Options& options, std::string& error);
    int Port() const { return port_; }
    const std::string& CertPath() const { return certPath_; }
    bool Running() const { return pid_ > 0; }

    // SIGKILL, no chance to finish anything, then reaps the process.
    void Kill();
    // SIGTERM, then SIGKILL if it has not ended within 10 s.
    void Stop();

    // Runs `binary args...` to the end (at most `timeoutSeconds`, then killed). Its exit code, or
    // -1 when it could not run or was killed; its standard output in `out`, errors in `err`.
    static int RunCommand(const std::filesystem::path& binary, const std::vector<std::string>& args,
                          const std::filesystem::path& scratch, std::string& out, std::string& err,
                          int timeoutSeconds = 60);

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string certPath_;
    std::filesystem::path log_;
};

}  // namespace tools::load_test
