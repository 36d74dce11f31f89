// Purchases and gift codes killed at every moment that matters, and at random ones: whatever the
// moment, the next start (with the host sending again what it still holds open, as a real host
// does) pays each transaction exactly once, tells the host "handled" only for what the save on
// disk holds, and loses no open record.
//
// The test binary re-runs itself as the game: with the folder and plan variables below set, a
// global test environment turns the child into a headless game with the real save controller,
// currencies, reward delivery, purchase flow and gift-code flow before any test runs. The host is
// a fake whose truth (transactions and their states, finishes, used codes) goes to a journal and
// is forced to the device before the host call returns, so it survives the child's death the way
// a backend does. The parent reads the journal and the save on disk after every restart.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../sdk/fake_host.h"
#include "engine/core/crash_point.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "game/commerce/commerce_registration.h"
#include "game/commerce/purchase_flow.h"
#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/redeem_flow.h"
#include "game/commerce/redeem_receipt_store.h"
#include "game/commerce/reward_ledger.h"
#include "game/core/main_thread_queue.h"
#include "game/economy/currency_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_registration.h"
#include "game/sdk/sdk_runtime.h"
#include "game/sdk/sdk_services.h"
#include "support/failing_file_system.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"

extern char** environ;

namespace game {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kFolderVar = "MERGESHIRE_COMMERCE_CAMPAIGN_FOLDER";
constexpr const char* kPlanVar = "MERGESHIRE_COMMERCE_CAMPAIGN_PLAN";
constexpr const char* kCrashVar = "MERGESHIRE_CRASH_POINT";
// A child running a loop tells the parent it is about to start by one byte on this descriptor.
constexpr int kReadyFd = 100;
constexpr int64_t kDayZero = 1'767'225'600;  // 2026-01-01T00:00:00Z
constexpr int64_t kDaySeconds = 86400;
// Given to the host at start; no file of the data folder may ever hold it.
constexpr const char* kAppSecret = "campaign-app-secret-5d1e9a";
constexpr int kPackGems = 100;
constexpr int kBonusGems = 10;
constexpr int kSpendGems = 7;
constexpr int kRedeemRetentionDays = 7;

// Child exit codes other than 0: the scenario could not be played as written.
enum ChildFailure {
    kSetupFailed = 20,
    kNotReady = 21,
    kCloudApplyFailed = 22,
    kPurchaseNotStarted = 30,
    kRedeemNotAccepted = 31,
    kSpendNotCommitted = 32,
    kBadPlan = 33,
    kJournalFailed = 34,
};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// --- the host's truth ---

struct Transaction {
    std::string key, clientPurchaseId, productId, user;
    int bonus = 0;
    enum State { Verified, Finished, Refused } state = Verified;
};

struct Redemption {
    std::string key, user, code;
    int amount = 0;
    int day = 0;
};

// What the journal says, in the order things happened.
struct Truth {
    std::vector<std::string> startOrder;             // client purchase ids
    std::map<std::string, std::string> startedBy;    // client purchase id -> user
    std::set<std::string> pending;                   // client purchase ids left pending
    std::map<std::string, Transaction> transactions;  // by key
    std::vector<std::string> verifiedOrder;
    std::vector<std::string> finishedTrue, finishedFalse;
    std::vector<Redemption> redemptions;
    int spendsBegun = 0, spendsDone = 0;

    // Lines: "start cpid product user", "pending cpid", "verified key cpid product user bonus",
    // "finish key 1|0", "redeemed key user code amount day", "spend_begin", "spend_done".
    void Apply(const std::vector<std::string>& f) {
        if (f.empty()) return;
        if (f[0] == "start" && f.size() == 4) {
            startOrder.push_back(f[1]);
            startedBy[f[1]] = f[3];
        } else if (f[0] == "pending" && f.size() == 2) {
            pending.insert(f[1]);
        } else if (f[0] == "verified" && f.size() == 6) {
            pending.erase(f[2]);
            transactions[f[1]] = Transaction{f[1], f[2], f[3], f[4], std::stoi(f[5])};
            verifiedOrder.push_back(f[1]);
        } else if (f[0] == "finish" && f.size() == 3) {
            auto it = transactions.find(f[1]);
            if (it == transactions.end() || it->second.state != Transaction::Verified) return;
            const bool handled = f[2] == "1";
            it->second.state = handled ? Transaction::Finished : Transaction::Refused;
            (handled ? finishedTrue : finishedFalse).push_back(f[1]);
        } else if (f[0] == "redeemed" && f.size() == 6) {
            redemptions.push_back(Redemption{f[1], f[2], f[3], std::stoi(f[4]), std::stoi(f[5])});
        } else if (f[0] == "spend_begin") {
            ++spendsBegun;
        } else if (f[0] == "spend_done") {
            ++spendsDone;
        }
    }

    static Truth Read(const fs::path& journal) {
        Truth truth;
        std::ifstream in(journal);
        // A line cut off by the kill has no end of line and was never acknowledged: it is not truth.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t begin = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
            truth.Apply(Split(text.substr(begin, end - begin), ' '));
            begin = end + 1;
        }
        return truth;
    }

    bool Consumed(const std::string& user, const std::string& code) const {
        for (const Redemption& r : redemptions)
            if (r.user == user && r.code == code) return true;
        return false;
    }
    // The gems a key of the ledger stands for, or -1 for a key the host never issued.
    int AmountOf(const std::string& key) const {
        if (auto it = transactions.find(key); it != transactions.end()) return kPackGems + it->second.bonus;
        for (const Redemption& r : redemptions)
            if (r.key == key) return r.amount;
        return -1;
    }
};

// --- the child: a headless game with a journaled host ---

class JournaledHost final : public test_sdk::FakeHost {
public:
    JournaledHost(fs::path journal, std::string user, int day)
        : journal_(std::move(journal)), user_(std::move(user)), day_(day) {
        truth = Truth::Read(journal_);
        fd_ = ::open(journal_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) ::_exit(kJournalFailed);
        userId = user_;
    }

    Truth truth;
    bool forgetNextFinish = false;
    std::string lastStarted;
    std::string lastVerified;

    bool startConsumablePurchase(const std::string& productId, const std::string& clientPurchaseId) override {
        FakeHost::startConsumablePurchase(productId, clientPurchaseId);
        Record("start " + clientPurchaseId + " " + productId + " " + user_);
        lastStarted = clientPurchaseId;
        return true;
    }
    void finishPurchase(const std::string& key, bool handled) override {
        FakeHost::finishPurchase(key, handled);
        // The host's own crash before it stored the answer: the transaction stays open.
        if (forgetNextFinish) {
            forgetNextFinish = false;
            return;
        }
        auto it = truth.transactions.find(key);
        if (it == truth.transactions.end()) return;
        if (it->second.state == Transaction::Verified) Record("finish " + key + (handled ? " 1" : " 0"));
        Send("PurchaseFinished", {{"transactionKey", key}, {"handled", handled}});
    }
    void redeemCode(const std::string& code) override {
        FakeHost::redeemCode(code);
        Send("RedeemStateChanged", {{"state", "SUBMITTING"}});
        if (truth.Consumed(user_, code)) {
            Send("RedeemResult", {{"ok", false},
                                  {"errorCode", "SERVER_REJECTED"},
                                  {"message", "You have already used this code"},
                                  {"transactionKey", ""},
                                  {"rewardJson", ""}});
            return;
        }
        // Codes of this test read "G<amount>-<anything>".
        const int amount = std::atoi(code.c_str() + 1);
        const std::string key = "rd-" + SdkDiagnostics::Hash8(user_) + "-" + SdkDiagnostics::Hash8(code);
        Record("redeemed " + key + " " + user_ + " " + code + " " + std::to_string(amount) + " " +
               std::to_string(day_));
        engine::CrashPoint("host.redeem_answered");
        SendRedeemed(key, amount);
    }

    // The payment of a started purchase goes through.
    void Verify(const std::string& clientPurchaseId, int bonus) {
        const std::string key = "tx-" + std::to_string(truth.verifiedOrder.size() + 1);
        const auto started = truth.startedBy.find(clientPurchaseId);
        const std::string user = started == truth.startedBy.end() ? user_ : started->second;
        Record("verified " + key + " " + clientPurchaseId + " gems_100 " + user + " " + std::to_string(bonus));
        lastVerified = key;
        SendVerified(truth.transactions.at(key));
    }
    void Pending(const std::string& clientPurchaseId) {
        Record("pending " + clientPurchaseId);
        Send("PurchasePending", {{"clientPurchaseId", clientPurchaseId}, {"productId", "gems_100"}});
    }
    // Completes the payments left pending (of this user, or of everyone on the device).
    void VerifyPending(bool everyUser) {
        for (const std::string& id : truth.startOrder)
            if (truth.pending.count(id) && (everyUser || truth.startedBy[id] == user_)) Verify(id, 0);
    }
    // What a start of the host sends again: every verified transaction of this user that was
    // neither finished nor refused, and the granted gift codes of the last week.
    void Redeliver() {
        for (const std::string& key : truth.verifiedOrder) {
            const Transaction& tx = truth.transactions.at(key);
            if (tx.state == Transaction::Verified && tx.user == user_) SendVerified(tx);
        }
        for (const Redemption& r : truth.redemptions)
            if (r.user == user_ && r.day >= day_ - kRedeemRetentionDays) SendRedeemed(r.key, r.amount);
    }
    void SendVerified(const Transaction& tx) {
        const std::string reward = tx.bonus ? R"({"1":)" + std::to_string(tx.bonus) + "}" : "";
        Send("PurchaseVerified", {{"transactionKey", tx.key},
                                  {"productId", tx.productId},
                                  {"clientPurchaseId", tx.clientPurchaseId},
                                  {"rewardJson", reward},
                                  {"authorityMode", "DIRECT_GAMECENTER"},
                                  {"source", "purchase"},
                                  {"grantId", nullptr}});
    }
    void Send(const std::string& event, const Json& payload) { listener->onVantorEvent(event, payload.dump()); }

    // The game's own journal lines (a spend), kept with the host's so one file tells the story.
    void Record(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd_) != 0)
            ::_exit(kJournalFailed);
        truth.Apply(Split(line, ' '));
    }

private:
    void SendRedeemed(const std::string& key, int amount) {
        Send("RedeemResult", {{"ok", true},
                              {"errorCode", ""},
                              {"message", ""},
                              {"transactionKey", key},
                              {"rewardJson", R"({"1":)" + std::to_string(amount) + "}"}});
    }

    fs::path journal_;
    std::string user_;
    int day_ = 0;
    int fd_ = -1;
};

// A plan is a comma-separated list. Options shape the start: "user=u-0002", "day=8", "cloud" (a
// cloud copy of the save is applied while the host's first results wait), "bootverify" /
// "bootverify_all" (the host completes pending payments of this user / of every user at its
// start), "fault=K:mode" (the K-th file call of the next delivery's commit fails). Actions:
// "buy", "verify", "verify_bonus", "verify_again", "pending", "forget_finish", "redeem:CODE",
// "spend", "redeliver", "loop:SEED".
struct Plan {
    std::string user = "u-0001";
    int day = 0;
    bool cloud = false;
    bool bootVerify = false;
    bool bootVerifyAll = false;
    int faultAt = 0;
    test_support::FaultMode faultMode = test_support::FaultMode::Fail;
    std::vector<std::string> actions;
};

Plan ParsePlan(const std::string& text) {
    Plan plan;
    for (const std::string& item : Split(text, ',')) {
        if (item.starts_with("user=")) plan.user = item.substr(5);
        else if (item.starts_with("day=")) plan.day = std::stoi(item.substr(4));
        else if (item == "cloud") plan.cloud = true;
        else if (item == "bootverify") plan.bootVerify = true;
        else if (item == "bootverify_all") plan.bootVerifyAll = true;
        else if (item.starts_with("fault=")) {
            const auto parts = Split(item.substr(6), ':');
            if (parts.size() != 2) ::_exit(kBadPlan);
            plan.faultAt = std::stoi(parts[0]);
            plan.faultMode = parts[1] == "after"     ? test_support::FaultMode::FailAfter
                             : parts[1] == "partial" ? test_support::FaultMode::Partial
                                                     : test_support::FaultMode::Fail;
        } else {
            plan.actions.push_back(item);
        }
    }
    return plan;
}

struct Runner : engine::Component {};

class CampaignChild {
public:
    CampaignChild(const fs::path& folder, const Plan& plan) : folder_(folder), plan_(plan) {
        test_support::HeadlessAppOptions options;
        options.clockStartUnixSeconds = kDayZero + plan.day * kDaySeconds;
        app_ = new test_support::HeadlessApp(options);
        ResetSdkForTests();
        RegisterSaveKeys();
        RegisterCommerce();
        app_->LoadEmptyScene();
        SdkRuntime::Ensure(*engine::Node::Create("SdkRuntime"));
        SdkServices::TipDisplay = [](const std::string&, float) {};
        host_ = std::make_shared<JournaledHost>(folder / "host.journal", plan.user, plan.day);
        PellumSdkVantor::SetHostFactory([host = host_] { return host; });
        if (!SdkBridge::Initialize(std::string(R"({"appSecret":")") + kAppSecret + "\"}")) ::_exit(kSetupFailed);

        files_ = std::make_shared<test_support::FailingFileSystem>();
        SaveController::wrapperFactory = [data = folder / "data", files = files_] {
            return std::make_unique<DefaultSaveWrapper>(data, files);
        };
        engine::Node* owner = engine::Node::Create("[Initializer]");
        save_ = new SaveInitModule();
        owner->AddComponent<Runner>()->StartRoutine(save_->InitAsync(owner));
        if (!SaveController::instance || !SaveController::instance->manager->IsSaveLoaded) ::_exit(kSetupFailed);
    }

    // The host's start as the game sees it, then the plan's actions.
    [[noreturn]] void Play() {
        SdkHost::Start();
        purchases_ = new PurchaseFlow(true);
        redeem_ = new RedeemFlow();
        // As the game's start does once the host is ready and the currencies exist: records past
        // their days go, the receipts owed are paid, and only then are held results released.
        purchases_->Gate().SetWaitsForOpen(true);
        SdkHost::AddStateChanged([this](SdkHostState state) {
            if (state != SdkHostState::Ready) return;
            purchases_->PurgeStaleSnapshots();
            redeem_->ResumePendingReceipts();
            purchases_->Gate().Open();
        });

        const std::optional<std::string> cloudCopy =
            plan_.cloud ? SaveController::CaptureSnapshot() : std::optional<std::string>();
        if (plan_.cloud) host_->Send("CloudSyncStateChanged", {{"state", "LOADING"}});
        host_->Redeliver();
        if (plan_.bootVerify || plan_.bootVerifyAll) host_->VerifyPending(plan_.bootVerifyAll);
        MainThread().Drain();
        if (plan_.cloud) {
            std::string error;
            if (!cloudCopy || !SaveController::TryReplaceAllFromSnapshot(*cloudCopy, error)) ::_exit(kCloudApplyFailed);
            host_->Send("CloudSyncStateChanged", {{"state", "IDLE"}});
        }
        // The currencies come once the save is final, as in the game's start.
        Currency gems;
        gems.currencyType = CurrencyType::Gems;
        database_.currencies = {gems};
        currencies_ = new CurrencyController(database_);
        host_->Send("BootstrapReady", {{"userId", plan_.user}});
        Settle();
        if (!SdkHost::IsReady()) ::_exit(kNotReady);
        if (plan_.faultAt > 0) ArmFault();

        for (const std::string& action : plan_.actions) Do(action);
        Settle();
        if (plan_.faultAt > 0) ReportFault();
        ::_exit(0);
    }

private:
    void Settle() {
        MainThread().Drain();
        app_->RunFrames(2);
        MainThread().Drain();
    }

    void Do(const std::string& action) {
        if (action == "buy") {
            StoreIapOffer offer;
            offer.ProductId = "gems_100";
            offer.PriceUsd = "0.99";
            offer.RewardItemId = 1;
            offer.RewardAmount = kPackGems;
            offer.Revision = 1;
            if (purchases_->TryPurchase(&offer) != PurchaseRequestResult::Started) ::_exit(kPurchaseNotStarted);
        } else if (action == "verify" || action == "verify_bonus") {
            host_->Verify(host_->lastStarted, action == "verify" ? 0 : kBonusGems);
        } else if (action == "verify_again") {
            host_->SendVerified(host_->truth.transactions.at(host_->lastVerified));
        } else if (action == "pending") {
            host_->Pending(host_->lastStarted);
        } else if (action == "forget_finish") {
            host_->forgetNextFinish = true;
        } else if (action.starts_with("redeem:")) {
            if (redeem_->Submit(action.substr(7)) != RedeemRequestResult::Accepted) ::_exit(kRedeemNotAccepted);
        } else if (action == "spend") {
            Spend();
        } else if (action == "redeliver") {
            host_->Redeliver();
        } else if (action.starts_with("loop:")) {
            Loop(std::stoul(action.substr(5)));
        } else {
            ::_exit(kBadPlan);
        }
        Settle();
    }

    // Gems spent in the shop, committed at once so the books can count them.
    void Spend() {
        const int32_t gems = CurrencyController::Get(CurrencyType::Gems);
        if (gems < kSpendGems) return;
        host_->Record("spend_begin");
        CurrencyController::Set(CurrencyType::Gems, gems - kSpendGems);
        std::string error;
        if (SaveController::TryCommitVerified(error) != AtomicSaveOutcome::Committed) ::_exit(kSpendNotCommitted);
        host_->Record("spend_done");
    }

    // Purchases, gift codes and spending in a seeded order until the parent kills the process.
    void Loop(unsigned seed) {
        std::mt19937 rng(seed);
        if (::write(kReadyFd, "R", 1) != 1) ::_exit(kSetupFailed);
        ::close(kReadyFd);
        for (int i = 0; i < 5000; ++i) {
            switch (rng() % 7) {
                case 0:
                case 1:
                case 2:
                    Do("buy");
                    Do(i % 3 == 0 ? "pending" : i % 3 == 1 ? "verify" : "verify_bonus");
                    break;
                case 3:
                    host_->VerifyPending(false);
                    Settle();
                    break;
                case 4:
                    Do("redeem:G" + std::to_string(10 + rng() % 5 * 10) + "-" + std::to_string(seed) + "-" +
                       std::to_string(i));
                    break;
                case 5: Do("spend"); break;
                default:
                    if (!host_->lastVerified.empty()) Do("verify_again");
                    break;
            }
        }
    }

    // Fails the chosen file call of the next delivery's verified commit, and nothing else.
    void ArmFault() {
        files_->OnCall([this](test_support::FsCall, const fs::path&) {
            if (engine::CrashScope::Current() != "delivery") return;
            if (++deliveryCalls_ == plan_.faultAt) {
                files_->FailOnCall(files_->TotalCalls() + 1, plan_.faultMode);
                faultInDelivery_ = true;
            }
        });
    }
    // Whether the fault landed inside a delivery commit: the parent stops counting calls when not.
    void ReportFault() {
        std::ofstream(folder_ / "fault.report") << (faultInDelivery_ && files_->Fired() ? "fired" : "beyond");
    }

    fs::path folder_;
    Plan plan_;
    test_support::HeadlessApp* app_ = nullptr;
    std::shared_ptr<JournaledHost> host_;
    std::shared_ptr<test_support::FailingFileSystem> files_;
    SaveInitModule* save_ = nullptr;
    CurrencyDatabase database_;
    CurrencyController* currencies_ = nullptr;
    PurchaseFlow* purchases_ = nullptr;
    RedeemFlow* redeem_ = nullptr;
    int deliveryCalls_ = 0;
    bool faultInDelivery_ = false;
};

class CampaignChildEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* folder = std::getenv(kFolderVar);
        const char* plan = std::getenv(kPlanVar);
        if (!folder || !plan) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        engine::PlatformLog::SetQuiet(true);
        // Never destroyed: the process ends by _exit or by being killed.
        (new CampaignChild(folder, ParsePlan(plan)))->Play();
    }
};

[[maybe_unused]] ::testing::Environment* const kCampaignChild =
    ::testing::AddGlobalTestEnvironment(new CampaignChildEnvironment);

// --- the parent ---

struct ChildEnd {
    bool killed = false;
    int exitCode = -1;
    bool ranLoop = false;
};

std::string Describe(const ChildEnd& end) {
    return end.killed ? "killed" : "exit code " + std::to_string(end.exitCode);
}

// Runs one start of the game on the folder; with `killAfter`, the child runs a loop and is
// killed that long after it said it started.
ChildEnd RunChild(const fs::path& folder, const std::string& plan, const std::string& crashPoint,
                  std::optional<std::chrono::microseconds> killAfter = std::nullopt) {
    int fds[2] = {-1, -1};
    if (killAfter && ::pipe2(fds, O_CLOEXEC) != 0) return {};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with(kCrashVar)) env.emplace_back(*e);
    env.push_back(std::string(kFolderVar) + "=" + folder.string());
    env.push_back(std::string(kPlanVar) + "=" + plan);
    if (!crashPoint.empty()) env.push_back(std::string(kCrashVar) + "=" + crashPoint);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=CommerceCrashCampaign.*";
    char* argv[] = {self.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (killAfter) posix_spawn_file_actions_adddup2(&actions, fds[1], kReadyFd);
    // The child's test banner is noise; its standard error stays, for sanitizer reports.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ChildEnd end;
    if (killAfter) {
        ::close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char byte = 0;
        end.ranLoop = pid > 0 && ::poll(&p, 1, 30000) == 1 && ::read(fds[0], &byte, 1) == 1;
        ::close(fds[0]);
        if (end.ranLoop) std::this_thread::sleep_for(*killAfter);
        if (pid > 0) ::kill(pid, SIGKILL);
    }
    if (pid <= 0) return end;
    // A start is a fraction of a second; a child that hangs is a failure, not a stuck suite.
    int status = 0;
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 60000) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

// What a start from the folder would find, read from a copy so the loading's own recovery leaves
// the folder under test alone.
struct Disk {
    int32_t gems = -1;
    std::vector<std::string> ledger;
    std::vector<std::string> records;  // client purchase ids
    std::vector<std::string> pendingReceipts;
};

Disk ReadDisk(const fs::path& data) {
    Disk disk;
    if (!fs::exists(data)) {
        disk.gems = 0;
        return disk;
    }
    test_support::TempDir copy("campaign-disk");
    fs::copy(data, copy.Path(), fs::copy_options::recursive);
    DefaultSaveWrapper wrapper(copy.Path());
    wrapper.Init();
    auto file = wrapper.Load("save");
    file->Init();
    disk.gems = file->GetSaveObject<Currency::Save>("currency:1")->amount;
    disk.ledger = file->GetSaveObject<RewardLedger>(RewardLedger::KEY)->ProcessedKeys;
    for (const auto& entry : file->GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY)->Snapshots)
        if (entry) disk.records.push_back(entry->ClientPurchaseId);
    for (const auto& receipt : file->GetSaveObject<RedeemReceiptStore>(RedeemReceiptStore::KEY)->Receipts)
        if (receipt.IsPending()) disk.pendingReceipts.push_back(receipt.TransactionKey);
    return disk;
}

struct Expect {
    // Every verified transaction finished and every recent gift paid (after the recovery start).
    bool settled = true;
    // Client purchase ids whose result must have been refused (and paid nothing).
    std::set<std::string> refused;
    int gems = -1;  // the exact balance, when the scenario fixes it
    int day = 0;    // the day of the last start, for the gift codes still owed
    std::string user = "u-0001";
};

// The books after a start: the ledger, the gems and the host's truth agree.
::testing::AssertionResult BooksBalance(const fs::path& folder, const Expect& expect) {
    const Truth truth = Truth::Read(folder / "host.journal");
    const Disk disk = ReadDisk(folder / "data");
    std::ostringstream why;

    std::set<std::string> seen;
    int delivered = 0;
    for (const std::string& key : disk.ledger) {
        if (!seen.insert(key).second) why << "key " << key << " is twice in the ledger; ";
        const int amount = truth.AmountOf(key);
        if (amount < 0) why << "key " << key << " was never issued by the host; ";
        delivered += std::max(amount, 0);
    }
    // A spend the kill cut short is on disk or not, never half.
    const int inDoubt = truth.spendsBegun - truth.spendsDone;
    const int owed = delivered - kSpendGems * truth.spendsDone - disk.gems;
    if (owed < 0 || owed > kSpendGems * inDoubt || owed % kSpendGems != 0)
        why << "gems on disk " << disk.gems << " but delivered " << delivered << " and spent " << truth.spendsDone
            << " (+" << inDoubt << " in doubt) x " << kSpendGems << "; ";
    if (expect.gems >= 0 && disk.gems != expect.gems) why << "gems " << disk.gems << ", expected " << expect.gems << "; ";

    for (const std::string& key : truth.finishedTrue)
        if (!seen.count(key)) why << "the host heard handled for " << key << " but the save has no such key; ";
    for (const std::string& key : truth.finishedFalse) {
        if (seen.count(key)) why << key << " was refused but paid; ";
        if (!expect.refused.count(truth.transactions.at(key).clientPurchaseId))
            why << key << " was refused, a purchase the rules pay; ";
    }
    for (const auto& [key, tx] : truth.transactions) {
        if (expect.refused.count(tx.clientPurchaseId) && tx.state != Transaction::Refused)
            why << key << " should have been refused, but is " << (seen.count(key) ? "paid" : "open") << "; ";
        else if (expect.settled && tx.state == Transaction::Verified && tx.user == expect.user)
            why << key << " is still open after the restart (" << (seen.count(key) ? "paid" : "unpaid") << "); ";
    }
    if (expect.settled)
        for (const Redemption& r : truth.redemptions)
            if (r.user == expect.user && r.day >= expect.day - kRedeemRetentionDays && !seen.count(r.key))
                why << "gift " << r.code << " was used on the server but never paid; ";

    // Only hashes of the user ids, and never the app's credential, reach the player's files.
    for (const auto& entry : fs::recursive_directory_iterator(folder / "data")) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* secret : {"u-0001", "u-0002", kAppSecret})
            if (text.find(secret) != std::string::npos) why << entry.path().filename() << " holds " << secret << "; ";
    }
    if (why.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why.str();
}

struct Step {
    std::string plan;
    std::string crash;  // the point that must be reached and kill the start; empty: runs to its end
    int gemsAfter = -1;  // the balance on disk after this start, when it is fixed (before the restarts)
};

struct Scenario {
    std::string point;  // the summary line's name
    std::vector<Step> steps;
    Expect expect;
    // Starts after the steps; a second one shows that the host sending it all again pays nothing.
    int restarts = 1;
};

// Plays the starts, then starts with nothing to do (the host re-sends what is open), checking the
// books after each.
::testing::AssertionResult Survives(const Scenario& s) {
    test_support::TempDir dir("campaign");
    for (size_t i = 0; i < s.steps.size(); ++i) {
        const Step& step = s.steps[i];
        const ChildEnd end = RunChild(dir.Path(), step.plan, step.crash);
        const bool asMeant = step.crash.empty() ? !end.killed && end.exitCode == 0 : end.killed;
        if (!asMeant)
            return ::testing::AssertionFailure()
                   << "start " << i << " (" << step.plan << ") ended by " << Describe(end)
                   << (step.crash.empty() ? "" : ", never reaching " + step.crash);
        if (step.gemsAfter >= 0) {
            const Disk disk = ReadDisk(dir / "data");
            if (disk.gems != step.gemsAfter)
                return ::testing::AssertionFailure() << "after start " << i << ": " << disk.gems << " gems";
        }
    }
    for (int restart = 0; restart < s.restarts; ++restart) {
        const std::string plan = "user=" + s.expect.user + ",day=" + std::to_string(s.expect.day);
        const ChildEnd end = RunChild(dir.Path(), plan, "");
        if (end.killed || end.exitCode != 0) return ::testing::AssertionFailure() << "the restart: " << Describe(end);
        if (auto books = BooksBalance(dir.Path(), s.expect); !books) return books << "(restart " << restart << ")";
    }
    return ::testing::AssertionSuccess();
}

// One line per point, for the campaign's report.
class Tally {
public:
    void Passed(const std::string& point) { ++passed_[point]; }
    ~Tally() {
        for (const auto& [point, runs] : passed_) std::printf("crash point %s: %d runs passed\n", point.c_str(), runs);
    }

private:
    std::map<std::string, int> passed_;
};

class CommerceCrashCampaign : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSaveKeys();
        RegisterCommerce();
    }
    void TearDown() override {
        ResetCommerceForTests();
        ResetSaveForTests();
    }
    void Play(const Scenario& s) {
        SCOPED_TRACE(s.point);
        const auto result = Survives(s);
        EXPECT_TRUE(result) << s.point;
        if (result) tally.Passed(s.point);
    }
    Tally tally;
};

const std::vector<std::string> kCommitSteps = {"tmp_written", "tmp_synced", "tmp_closed",
                                               "replaced",    "dir_synced", "committed"};

TEST_F(CommerceCrashCampaign, APurchaseKilledAtAnyMomentIsPaidOnceAfterTheRestart) {
    std::vector<Scenario> scenarios = {
        // No payment was asked for: nothing to pay, the record waits for its purge.
        {"purchase.snapshot_committed", {{"buy", "purchase.snapshot_committed"}}, {.gems = 0}},
        {"purchase.delivered", {{"buy,verify", "purchase.delivered"}}, {.gems = kPackGems}},
        {"purchase.delivered (with a bonus)", {{"buy,verify_bonus", "purchase.delivered"}},
         {.gems = kPackGems + kBonusGems}},
        {"purchase.finished", {{"buy,verify", "purchase.finished"}}, {.gems = kPackGems}},
        // The second purchase of the start dies; the first stays paid once.
        {"purchase.delivered@2", {{"buy,verify,buy,verify", "purchase.delivered@2"}}, {.gems = 2 * kPackGems}},
    };
    for (const std::string& step : kCommitSteps)
        scenarios.push_back({"delivery." + step, {{"buy,verify", "delivery." + step}}, {.gems = kPackGems}});
    // Outside a scope: the purchase record is the first commit of a start with nothing to purge,
    // its removal once the host heard "handled" the second. The writer's steps are the ones above.
    for (const std::string step : {"tmp_synced", "replaced"}) {
        scenarios.push_back({"save." + step + "@1 (purchase record)", {{"buy,verify", "save." + step + "@1"}},
                             {.gems = 0}});
        scenarios.push_back({"save." + step + "@2 (record removal)", {{"buy,verify", "save." + step + "@2"}},
                             {.gems = kPackGems}});
    }
    for (const Scenario& s : scenarios) Play(s);
}

TEST_F(CommerceCrashCampaign, TheHostsOwnOdditiesAndTheStartUpPayOnce) {
    const std::vector<Scenario> scenarios = {
        {"host forgets a finish", {{"forget_finish,buy,verify", "", kPackGems}}, {.gems = kPackGems}},
        {"host forgets a finish, then the game dies", {{"forget_finish,buy,verify", "purchase.finished"}},
         {.gems = kPackGems}},
        {"verified twice", {{"buy,verify,verify_again", "", kPackGems}}, {.gems = kPackGems}},
        {"verified twice, killed after the first finish", {{"buy,verify,verify_again", "purchase.finished"}},
         {.gems = kPackGems}},
        // The result comes during the host's start, waits behind the gate while a cloud copy of the
        // save replaces the live one, and is paid against the save that is final.
        {"verified at start-up with a cloud copy applied", {{"buy,pending"}, {"cloud,bootverify", "", kPackGems}},
         {.gems = kPackGems}},
        {"verified at start-up with a cloud copy applied, killed in the delivery",
         {{"buy,pending"}, {"cloud,bootverify", "delivery.replaced"}}, {.gems = kPackGems}},
        // Another player signed in on the device is sent the first one's result: nobody is paid
        // until the buyer is back.
        {"verified for another account", {{"buy,pending"}, {"user=u-0002,bootverify_all", "", 0}},
         {.gems = kPackGems}},
        {"pending, verified after six days", {{"buy,pending"}, {"day=6,bootverify", "", kPackGems}},
         {.gems = kPackGems, .day = 6}},
    };
    for (Scenario s : scenarios) {
        s.restarts = 2;
        Play(s);
    }
}

// A payment that took longer than the record is kept can never be paid; the host has to hear
// "refused" so the player gets the money back instead of a transaction that never closes.
TEST_F(CommerceCrashCampaign, APaymentVerifiedAfterItsRecordWasPurgedIsRefused) {
    test_support::TempDir dir("campaign");
    ASSERT_EQ(RunChild(dir.Path(), "buy,pending", "").exitCode, 0);
    // The purchase id is random: the journal says which one it was.
    const Expect expect{.refused = {Truth::Read(dir / "host.journal").startOrder.at(0)}, .gems = 0, .day = 8};
    ASSERT_EQ(RunChild(dir.Path(), "day=8,bootverify", "").exitCode, 0);
    for (int restart = 0; restart < 2; ++restart) {
        ASSERT_EQ(RunChild(dir.Path(), "day=8", "").exitCode, 0);
        EXPECT_TRUE(BooksBalance(dir.Path(), expect)) << "restart " << restart;
    }
    if (!HasFailure()) tally.Passed("pending, verified after eight days");
}

TEST_F(CommerceCrashCampaign, AGiftCodeKilledAtAnyMomentIsPaidOnceAfterTheRestart) {
    std::vector<Scenario> scenarios = {
        // The server used the code and died before the game heard: the host's next start sends
        // the answer again.
        {"host.redeem_answered", {{"redeem:G50-a", "host.redeem_answered"}}, {.gems = 50}},
        {"redeem.receipt_committed", {{"redeem:G50-a", "redeem.receipt_committed"}}, {.gems = 50}},
        {"redeem.delivered", {{"redeem:G50-a", "redeem.delivered"}}, {.gems = 50}},
        {"redeem.delivered@2", {{"redeem:G50-a,redeem:G20-b", "redeem.delivered@2"}}, {.gems = 70}},
        // A second use of a code after the restart is refused by the server and pays nothing.
        {"redeem.delivered, then the code again", {{"redeem:G50-a", "redeem.delivered"}, {"redeem:G50-a", "", 50}},
         {.gems = 50}},
    };
    for (const std::string& step : kCommitSteps)
        scenarios.push_back({"receipt." + step, {{"redeem:G50-a", "receipt." + step}}, {.gems = 50}});
    for (const std::string step : {"tmp_synced", "replaced", "committed"})
        scenarios.push_back({"delivery." + step + " (gift code)", {{"redeem:G50-a", "delivery." + step}}, {.gems = 50}});
    for (const Scenario& s : scenarios) Play(s);
}

// Every file call of the delivery's verified commit fails once, in each way a disk fails: the
// purchase (or the gift) is paid once, in this start or the next.
TEST_F(CommerceCrashCampaign, ADeliveryCommitFailingAtAnyFileCallIsPaidOnce) {
    // The flows share the delivery; the gift code's run keeps to the harshest failure.
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> flows = {
        {"purchase", "buy,verify", {"fail", "after", "partial"}}, {"gift code", "redeem:G50-a", {"partial"}}};
    for (const auto& [flow, actions, modes] : flows) {
        for (const std::string& mode : modes) {
            int calls = 0;
            for (int call = 1; call <= 40; ++call) {
                SCOPED_TRACE(flow + " " + mode + " at call " + std::to_string(call));
                test_support::TempDir dir("campaign");
                const ChildEnd end = RunChild(dir.Path(), "fault=" + std::to_string(call) + ":" + mode + "," + actions, "");
                ASSERT_FALSE(end.killed);
                ASSERT_EQ(end.exitCode, 0);
                std::ifstream report(dir / "fault.report");
                std::string landed;
                report >> landed;
                if (landed != "fired") break;
                ++calls;
                const ChildEnd again = RunChild(dir.Path(), "", "");
                const auto books = BooksBalance(dir.Path(), {.gems = flow == "purchase" ? kPackGems : 50});
                EXPECT_EQ(again.exitCode, 0);
                EXPECT_TRUE(books);
                if (again.exitCode == 0 && books) tally.Passed("delivery commit file call (" + flow + ", " + mode + ")");
            }
            // The commit makes a handful of file calls; none at all would mean the faults missed it.
            EXPECT_GE(calls, 5) << flow << " " << mode;
        }
    }
}

// Purchases, gift codes and spending in a loop, killed at seeded random moments; every restart
// settles the books of everything before it, on the same folder.
TEST_F(CommerceCrashCampaign, RandomKillsDuringPurchasesAndGiftCodesLoseNothingAndPayNothingTwice) {
    constexpr int kRounds = 10;
    std::mt19937 rng(20261224);
    std::uniform_int_distribution<int> killAfterMicros(0, 60000);
    test_support::TempDir dir("campaign");
    int killedInLoop = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ChildEnd end = RunChild(dir.Path(), "loop:" + std::to_string(rng()), "",
                                      std::chrono::microseconds(killAfterMicros(rng)));
        ASSERT_TRUE(end.ranLoop) << Describe(end);
        ASSERT_TRUE(end.killed) << "the loop ended by itself: " << Describe(end);
        ++killedInLoop;
        const ChildEnd again = RunChild(dir.Path(), "", "");
        ASSERT_EQ(again.exitCode, 0) << Describe(again);
        const auto books = BooksBalance(dir.Path(), {});
        EXPECT_TRUE(books);
        if (books) tally.Passed("random kill during the loop");
    }
    const Truth truth = Truth::Read(dir / "host.journal");
    // The kills must have landed among real purchases and gifts for the above to mean much. (How
    // many is up to the machine's speed: the kills fall at wall-clock moments.)
    EXPECT_GE(truth.finishedTrue.size(), 1u);
    EXPECT_GE(truth.redemptions.size(), 1u);
    EXPECT_EQ(killedInLoop, kRounds);
}

}  // namespace
}  // namespace game
