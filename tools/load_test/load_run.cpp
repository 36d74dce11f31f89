/*
 * Runs one configuration of the load test from an app credential of its own to the final verdict.
 * It starts the server instances, lets each simulated player play on its own thread, and may kill
 * one instance halfway. Afterwards it compares what the players noted in their ledgers with what
 * the servers have stored. A problem during set-up ends the run at once; the later checks add to
 * the failures and carry on, so one run can report several. The servers have to stay up until the
 * checks are through.
 */
#include "tools/load_test/load_run.h"

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "engine/core/secure_random.h"
#include "tools/load_test/backend_client.h"
#include "tools/load_test/request_signer.h"
#include "tools/load_test/scratch_schema.h"
#include "tools/load_test/server_process.h"
#include "tools/load_test/simulated_player.h"

namespace tools::load_test {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Goes into the servers' configuration and into the signer; both must use the same value.
constexpr const char* kAppId = "mergeshire-load-test";

// The lines of an administration command's output, each a JSON object.
std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        // Parsed without exceptions, so a line that is not a JSON object is passed over instead of
        // ending the run.
        Json j = Json::parse(line, nullptr, false);
        if (j.is_object()) lines.push_back(std::move(j));
    }
    return lines;
}

}  // namespace

LoadRun::LoadRun(LoadSettings settings, Configuration configuration)
    : settings_(std::move(settings)), configuration_(std::move(configuration)) {}

RunResult LoadRun::Run() {
    RunResult result;
    result.configuration = configuration_;
    auto fail = [&](std::string what) {
        result.failures.push_back(std::move(what));
        return result;
    };
    // The flag tells a run that never got going from one whose checks failed.
    auto setupFail = [&](std::string what) {
        result.setupFailed = true;
        return fail(std::move(what));
    };

    const auto folder = settings_.workDir / configuration_.slug;
    const auto data = folder / "data";
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec) return setupFail("cannot create " + data.string() + ": " + ec.message());

    // An app of the run's own, with a credential nobody else has.
    const std::string secret = engine::SecureRandom::NewId128Hex();
    const auto appConfig = folder / "app_config.json";
    {
        // The block closes the file, and so writes it out, before the first server is started with
        // it.
        std::ofstream out(appConfig);
        out << Json{{"directGameCenter", {{"appId", kAppId}, {"appSecret", secret}}}}.dump() << "\n";
        if (!out) return setupFail("cannot write " + appConfig.string());
    }
    // The clients keep a reference to this one signer, so it has to live until the last request.
    const RequestSigner signer(kAppId, secret);

    // Declared before the servers, so that on each return from here on it is destroyed after them.
    // An empty database setting means no schema is made and the servers get an empty database
    // option.
    std::unique_ptr<ScratchSchema> schema;
    std::string database = configuration_.database;
    if (!database.empty()) {
        try {
            schema = std::make_unique<ScratchSchema>(database);
        } catch (const std::exception& e) {
            return setupFail(e.what());
        }
        // From here on the servers and the administration commands both use the scratch schema's
        // address, not the configured one.
        database = schema->Url();
    }

    // One after the other: the first makes the certificate the others (sharing the folder) reuse.
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::vector<int> ports;
    for (int i = 0; i < configuration_.instances; ++i) {
        auto server = std::make_unique<ServerProcess>();
        std::string error;
        ServerProcess::Options o{settings_.serverBinary, data, appConfig, database,
                                 folder / ("instance-" + std::to_string(i))};
        if (!server->Start(o, error)) return setupFail("instance " + std::to_string(i) + ": " + error);
        ports.push_back(server->Port());
        servers.push_back(std::move(server));
    }
    // Needs at least one instance; with none, front() on the empty list would be undefined.
    const std::string certPath = servers.front()->CertPath();

    // The same data folder and database as the servers have, so the commands see what the servers
    // stored.
    std::vector<std::string> adminBase = {"--data", data.string()};
    if (!database.empty()) {
        adminBase.push_back("--db");
        adminBase.push_back(database);
    }
    // On success `out` holds the command's output. On failure it is replaced by the exit code and
    // the error text, which is why the callers can put `out` straight into their message.
    auto admin = [&](std::vector<std::string> words, std::string& out) {
        words.insert(words.end(), adminBase.begin(), adminBase.end());
        std::string err;
        const int rc = ServerProcess::RunCommand(settings_.serverBinary, words, folder, out, err);
        if (rc != 0) out = "exit " + std::to_string(rc) + ": " + err;
        return rc == 0;
    };

    LatencyStats checkStats;  // the set-up's and the checks' own requests stay out of the figures
    // Starts on instance 0, which the kill further down spares, so the checks after the load begin
    // at a live server.
    BackendClient checker(ports, 0, certPath, signer, checkStats);
    const Reply legal = checker.Call("legal", "GET", "/v1/legal");
    if (!legal.Ok() || !legal.body.contains("termsVersion") || !legal.body["termsVersion"].is_string()) {
        return setupFail("the terms version cannot be read: " + legal.Describe());
    }
    const std::string terms = legal.body["termsVersion"];

    // No more racers than there are players; 0 leaves out both the code and its check.
    const int capPlayers = std::min(settings_.capPlayers, settings_.players);
    // A random tail, so a code left in the same data by an earlier run does not get in the way.
    const std::string capCode = "CAP-" + engine::SecureRandom::NewId128Hex().substr(0, 12);
    if (capPlayers > 0) {
        std::string out;
        if (!admin({"codes", "add", "--code", capCode, "--reward-json", R"({"1":5})", "--max-uses",
                    std::to_string(settings_.cap)},
                   out)) {
            return setupFail("the capped gift code cannot be made: " + out);
        }
    }

    // The players, each on a thread of its own with its own figures.
    const auto start = Clock::now();
    const std::chrono::milliseconds length = settings_.duration;
    const auto end = start + length;
    // Each client keeps a reference to its stats. The unique_ptrs keep those addresses fixed while
    // the vectors grow, and the order of declaration destroys the clients before the stats.
    std::vector<std::unique_ptr<LatencyStats>> stats;
    std::vector<std::unique_ptr<BackendClient>> clients;
    std::vector<std::unique_ptr<SimulatedPlayer>> players;
    for (int i = 0; i < settings_.players; ++i) {
        stats.push_back(std::make_unique<LatencyStats>());
        // The index spreads the players over the instances in turn: with two instances, even
        // players start on the first and odd ones on the second.
        clients.push_back(
            std::make_unique<BackendClient>(ports, static_cast<size_t>(i), certPath, signer, *stats.back()));
        PlayerPlan plan;
        plan.end = end;
        plan.snapshotEvery = settings_.snapshotEvery;
        plan.think = settings_.think;
        plan.snapshotBytes = settings_.snapshotBytes;
        plan.maxRequests = settings_.maxRequestsPerPlayer;
        plan.termsVersion = terms;
        if (i < capPlayers) {
            plan.capCode = capCode;
            // The same moment for all the racers, so that they meet at the code. In a 60-second
            // run that is 18 seconds in, ahead of the kill at 30.
            plan.capAt = start + length * 3 / 10;
        }
        plan.seed = engine::SecureRandom::Next64();
        players.push_back(std::make_unique<SimulatedPlayer>(*clients.back(), std::move(plan)));
    }
    std::mutex mutex;
    std::condition_variable allDone;
    int done = 0;
    std::vector<std::thread> threads;
    threads.reserve(players.size());
    for (auto& p : players) {
        // The player's pointer is captured by value, because `p` already names the next player
        // when the loop moves on. The rest is captured by reference and outlives the threads,
        // which are joined below.
        threads.emplace_back([&, player = p.get()] {
            player->Run();
            std::lock_guard lock(mutex);
            ++done;
            allDone.notify_all();
        });
    }

    // Stays 0 when nothing is killed, so that no instance's failures are excused later.
    int killedPort = 0;
    // Only with a second instance, so that one is left to answer.
    if (configuration_.killOne && servers.size() > 1) {
        std::unique_lock lock(mutex);
        // Halfway through the load, unless every player is already done.
        allDone.wait_until(lock, start + length / 2, [&] { return done == settings_.players; });
        // Players need the mutex to report that they are done; the kill should not hold them up.
        lock.unlock();
        killedPort = servers[1]->Port();
        servers[1]->Kill();
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        result.notes.push_back("instance on port " + std::to_string(killedPort) + " killed (SIGKILL) after " +
                               std::to_string(at) + " ms");
    }
    {
        // Every request has a bounded time-out, so a player still out long after the end is stuck.
        std::unique_lock lock(mutex);
        // Six tries of 15 seconds each and 60 seconds on top: 150 seconds after the end of the
        // load.
        const auto patience = std::chrono::seconds(BackendClient::MaxTries * BackendClient::ReadTimeoutSeconds + 60);
        const bool finished =
            allDone.wait_until(lock, end + patience, [&] { return done == settings_.players; });
        if (!finished) {
            std::fprintf(stderr, "mergeshire-load-test: %s: %d of %d players never came back; giving up\n",
                         configuration_.name.c_str(), settings_.players - done, settings_.players);
            // A stuck thread cannot be joined, so the process leaves through _Exit. That runs no
            // destructors and need not flush, hence the servers are killed and stderr is flushed
            // by hand first.
            for (auto& s : servers) s->Kill();
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    // Once the threads are joined, the ledgers and figures can be read without a lock.
    for (auto& t : threads) t.join();
    // The time really taken, including requests that were still under way at the planned end.
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.players = settings_.players;
    for (auto& s : stats) result.stats.Merge(*s);
    result.stats.Finish();

    // ---- The checks, against what is stored.
    std::map<std::string, const PlayerLedger*> byUser;
    int orphaned = 0, recovered = 0, capWins = 0;
    size_t faults = 0;
    for (auto& p : players) {
        const PlayerLedger& l = p->Ledger();
        for (const auto& f : l.faults) {
            // The first 20 are spelled out and the rest only counted: 25 faults give 20 lines and
            // "5 more".
            if (faults++ < 20) result.failures.push_back(f);
        }
        orphaned += l.orphanedStarts;
        recovered += l.recoveredAnswers;
        capWins += l.capRedeemed ? 1 : 0;
        // The map points into the players' ledgers, so the players must stay alive through the
        // checks. One that never got an account has nothing stored to compare and is left out.
        if (!l.userId.empty()) byUser[l.userId] = &l;
    }
    if (faults > 20) result.failures.push_back(std::to_string(faults - 20) + " more faults the players saw");

    // Every account's last acknowledged cloud copy is the one stored, and nothing paid is left open.
    int snapshotMismatches = 0, leftOpen = 0;
    for (const auto& [user, l] : byUser) {
        // Asked with the player's own token, through the checker, so these requests stay out of
        // the figures.
        const Reply copy = checker.Call("snapshot-get", "GET", "/v1/snapshot", nullptr, l->token);
        if (!copy.Ok() || copy.body.value("version", int64_t{-1}) != l->snapshotVersion ||
            copy.body.value("text", std::string()) != l->snapshotText) {
            // Five accounts are described in full; the line after the loop gives the whole number.
            if (snapshotMismatches++ < 5) {
                result.failures.push_back(user + ": stored cloud copy is version " +
                                          std::to_string(copy.body.is_object() ? copy.body.value("version", int64_t{-1})
                                                                               : int64_t{-1}) +
                                          ", the last acknowledged upload was " + std::to_string(l->snapshotVersion));
            }
        }
        const Reply open = checker.Call("purchases-open", "GET", "/v1/purchases/open", nullptr, l->token);
        // An answer that fails or has no list counts as open too, since it does not show that
        // nothing is left.
        if (!open.Ok() || !open.body.contains("transactions") || !open.body["transactions"].is_array() ||
            !open.body["transactions"].empty()) {
            if (leftOpen++ < 5) result.failures.push_back(user + ": open purchases after the end: " + open.Describe());
        }
    }
    if (snapshotMismatches > 0) {
        result.failures.push_back(std::to_string(snapshotMismatches) + " accounts whose stored cloud copy is not the "
                                  "last acknowledged one");
    }

    // Every verified purchase delivered exactly once: the database's finished transactions of the
    // run's accounts are exactly the ones the players were paid for.
    std::string listing;
    if (!admin({"transactions", "list"}, listing)) {
        result.failures.push_back("the transactions cannot be listed: " + listing);
    } else {
        std::map<std::string, std::set<std::string>> finishedBy;
        int started = 0, finished = 0, unpaid = 0;
        size_t delivered = 0;
        for (const Json& t : JsonLines(listing)) {
            const std::string user = t.value("userId", "");
            // The listing may hold accounts from outside this run; those are not ours to judge.
            if (!byUser.count(user)) continue;
            const std::string state = t.value("state", "");
            const std::string key = t.value("transactionKey", "");
            if (state == "FINISHED") {
                ++finished;
                // A set hides a key stored twice, so `finished` counts the rows as well. Two
                // finished rows with one key still match the player's single delivery here, but
                // the comparison of totals below sees 2 against 1.
                finishedBy[user].insert(key);
            } else if (state == "STARTED") {
                ++started;
            } else if (state == "VERIFIED" || state == "PENDING") {
                // A purchase that was verified or is pending should have been finished by now.
                if (unpaid++ < 5) result.failures.push_back(user + ": " + key + " is still " + state + " at the end");
            }
        }
        for (const auto& [user, l] : byUser) {
            delivered += l->delivered.size();
            // Creates an empty set for an account with no finished rows, so a delivery that was
            // never stored shows up as a difference.
            const auto& stored = finishedBy[user];
            if (stored != l->delivered) {
                result.failures.push_back(user + ": " + std::to_string(stored.size()) +
                                          " finished transactions stored, " + std::to_string(l->delivered.size()) +
                                          " delivered by the player");
            }
            // The comparison above misses a purchase that neither side finished; the approved keys
            // bring it to light.
            for (const auto& key : l->approved) {
                if (!l->delivered.count(key)) {
                    result.failures.push_back(user + ": approved " + key + " never delivered");
                }
            }
        }
        if (static_cast<size_t>(finished) != delivered) {
            result.failures.push_back(std::to_string(finished) + " finished transactions stored for " +
                                      std::to_string(delivered) + " deliveries");
        }
        // A start is left STARTED only when its answer was lost on the way.
        if (started != orphaned) {
            result.failures.push_back(std::to_string(started) + " transactions left STARTED, " +
                                      std::to_string(orphaned) + " starts whose answer was lost");
        }
        result.notes.push_back(std::to_string(delivered) + " purchases delivered, each once");
        if (orphaned) {
            result.notes.push_back(std::to_string(orphaned) +
                                   " purchase starts committed whose answer was lost (left STARTED, nothing paid)");
        }
    }

    // The capped code: exactly `cap` of the racing players got it, and the stored count agrees.
    if (capPlayers > 0) {
        std::string codes;
        if (!admin({"codes", "list"}, codes)) {
            result.failures.push_back("the gift codes cannot be listed: " + codes);
        } else {
            // The -1 stays when the code is not in the listing, and can never equal the expected
            // number.
            int64_t uses = -1;
            for (const Json& c : JsonLines(codes)) {
                if (c.value("code", "") == capCode) uses = c.value("uses", int64_t{-1});
            }
            // With a cap of 10 and 50 racers, 10 must succeed; with only 6 racers, all 6 must.
            const int expected = std::min(settings_.cap, capPlayers);
            // Both sides are compared: what the players were told, and what was counted in
            // storage.
            if (capWins != expected || uses != expected) {
                result.failures.push_back("capped code " + capCode + " (cap " + std::to_string(settings_.cap) + ", " +
                                          std::to_string(capPlayers) + " players at once): " +
                                          std::to_string(capWins) + " players succeeded, " + std::to_string(uses) +
                                          " uses stored");
            } else {
                result.notes.push_back("capped code: " + std::to_string(capWins) + " of " +
                                       std::to_string(capPlayers) + " concurrent redemptions succeeded (cap " +
                                       std::to_string(settings_.cap) + ")");
            }
        }
    }

    // No request lost without an error to its client: each one sent was answered or failed
    // visibly, the failures only on a killed instance, and no answer was a server error.
    const EndpointFigures total = result.stats.Total();
    // Counts tries, not calls: a request that fails once and is then answered gives 2 sent, 1
    // answered and 1 failed.
    if (total.sent != total.answered + total.transportErrors) {
        result.failures.push_back(std::to_string(total.sent) + " requests sent, " + std::to_string(total.answered) +
                                  " answered, " + std::to_string(total.transportErrors) + " failed");
    }
    // A connection never made (refused, timed out, TLS set-up failed) carried no request: at a live
    // instance that is a server too busy to accept, reported but no loss. Anything later is a
    // request the server had and dropped.
    std::map<std::string, uint64_t> kinds;
    for (const auto& [port, byKind] : result.stats.TransportErrors()) {
        for (const auto& [kind, n] : byKind) {
            // Added up before the killed instance is skipped, so its failures still appear in the
            // summary note at the end.
            kinds[kind] += n;
            if (port == killedPort) continue;
            // These are httplib's own names for the errors. A kind not listed here counts as a
            // request lost after connecting.
            const bool neverSent = kind == "Connection" || kind == "ConnectionTimeout" || kind == "SSLConnection";
            const std::string what = std::to_string(n) + " requests to the live instance on port " +
                                     std::to_string(port) + " failed: " + kind;
            if (neverSent) {
                result.notes.push_back(what + " (the connection was never made; sent again)");
            } else {
                result.failures.push_back(what + ", after the connection was made");
            }
        }
    }
    for (const auto& [name, f] : result.stats.Endpoints()) {
        if (f.serverErrors) result.failures.push_back(name + ": " + std::to_string(f.serverErrors) + " server errors");
    }
    if (total.transportErrors) {
        std::string list;
        for (const auto& [kind, n] : kinds) list += (list.empty() ? "" : ", ") + kind + " " + std::to_string(n);
        result.notes.push_back(std::to_string(total.transportErrors) + " requests got no answer (" + list +
                               ") and were sent again; " + std::to_string(recovered) +
                               " lost answers found out afterwards");
    }

    // Last, because the checks above still send requests to the servers.
    for (auto& s : servers) s->Stop();
    return result;
}

}  // namespace tools::load_test
