#pragma once
// A standalone game backend (`mergeshire-server serve`) in a process of its own, on a free
// loopback port: what two game instances ("two devices") share to play one account.
#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

struct StandaloneServer {
    pid_t pid = -1;
    int port = 0;  // 0 when the server did not start
    std::string certPath;
    std::string dataDir;

    explicit StandaloneServer(const std::string& folder);
    ~StandaloneServer();
    StandaloneServer(const StandaloneServer&) = delete;
    StandaloneServer& operator=(const StandaloneServer&) = delete;

    std::string Url() const;
    // The game's flags that point its host at this backend.
    std::vector<std::string> GameFlags() const;

    // One administration command against the same database; its standard output.
    std::string Admin(const std::string& arguments) const;
};

}  // namespace e2e
