// The purchase flow against the host bridge, a scripted host and a real save folder: every way a
// purchase can go, with the tip the player sees, the gems, the ledger and what the host is told;
// the purge of old records; the gate that holds results until the save is final.
#include "game/commerce/purchase_flow.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../sdk/fake_host.h"
#include "engine/core/node.h"
#include "engine/core/time.h"
#include "game/commerce/commerce_registration.h"
#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/reward_ledger.h"
#include "game/core/main_thread_queue.h"
#include "game/economy/currency_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_copy.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_registration.h"
#include "game/sdk/sdk_runtime.h"
#include "game/sdk/sdk_services.h"
#include "support/failing_file_system.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game {
namespace {

using test_sdk::FakeHost;

// The fake host with the answers a purchase test needs to choose.
class ScriptedHost : public FakeHost {
public:
    // Yes and No become the return value of startConsumablePurchase. Throw makes the call raise
    // instead, after it has been recorded and onStart has run.
    enum class Start { Yes, No, Throw };
    Start start = Start::Yes;
    bool payments = true;
    // Runs inside startConsumablePurchase: what the disk holds at the moment the host is asked.
    std::function<void(const std::string& clientPurchaseId)> onStart;
    // Runs inside finishPurchase: what the disk holds when the host hears the answer.
    std::function<void(const std::string& key, bool handled)> onFinish;

    // Read at every call, so a test can turn payments off after the flow was built.
    bool canUsePayments() override { return payments; }
    // The base records the call first, so a start that throws still shows up in Calls("start").
    // The base's own answer is dropped, and the script decides what the flow hears.
    bool startConsumablePurchase(const std::string& p, const std::string& c) override {
        FakeHost::startConsumablePurchase(p, c);
        if (onStart) onStart(c);
        if (start == Start::Throw) throw std::runtime_error("billing client died holding " + c);
        return start == Start::Yes;
    }
    // The answer is recorded before the callback runs. The callback runs inside the flow's own
    // call, so a Disk() taken there shows what was committed before the host was told.
    void finishPurchase(const std::string& k, bool handled) override {
        FakeHost::finishPurchase(k, handled);
        if (onFinish) onFinish(k, handled);
    }
};

// The defaults make an offer the flow accepts: item 1 is the gem currency here, and a row that
// changes it to 2 is refused. Revision 3 comes back as the record's ConfigRevision.
StoreIapOffer Offer(std::string productId = "gems_100", int32_t amount = 100) {
    StoreIapOffer offer;
    offer.ProductId = std::move(productId);
    offer.PriceUsd = "0.99";
    offer.RewardItemId = 1;
    offer.RewardAmount = amount;
    offer.Revision = 3;
    return offer;
}

// What a start from the folder would find. Read from a copy, so that the loading's own recovery
// leaves the folder under test alone.
struct DiskState {
    // Starts at -1 so that a balance that was never read cannot pass for a real balance of 0.
    int32_t gems = -1;
    std::vector<std::string> ledger;
    std::vector<std::string> records;  // client purchase ids, oldest first
};

// The wrapper is built without the fixture's FailingFileSystem, so a fault a test has injected
// does not reach this read. The refused-start test depends on that: it reads the disk while its
// writes are still set to fail.
DiskState LoadFromDisk(const std::filesystem::path& folder) {
    test_support::TempDir copy("purchase-disk");
    std::filesystem::copy(folder, copy.Path(), std::filesystem::copy_options::recursive);
    DefaultSaveWrapper wrapper(copy.Path());
    wrapper.Init();
    auto file = wrapper.Load("save");
    file->Init();
    DiskState state;
    state.gems = file->GetSaveObject<Currency::Save>("currency:1")->amount;
    state.ledger = file->GetSaveObject<RewardLedger>(RewardLedger::KEY)->ProcessedKeys;
    // The stored list can hold empty entries, as the purge test shows, so each is checked before
    // its id is read and an empty one is listed by a marker.
    for (const auto& entry : file->GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY)->Snapshots)
        state.records.push_back(entry ? entry->ClientPurchaseId : "<null>");
    return state;
}

// Runs a whole game around one PurchaseFlow: the SDK bridge with a scripted host, a real save in a
// temporary folder, and the gem currency. Tests act through the flow or through host events, then
// compare the tips, the live gems, the recorded host calls and a fresh read of the disk.
class PurchaseFlowTest : public ::testing::Test {
public:  // the rows of the tables below drive the fixture
    // The order matters. Global state is cleared first, the save keys are registered before a save
    // is loaded, and the host factory is set before Initialize. The flow comes last, when the
    // save, the currencies and a ready session exist. The factory hands out the same host every
    // time, so its recorded calls outlive a Restart.
    void SetUp() override {
        ResetSdkForTests();
        RegisterSaveKeys();
        RegisterCommerce();
        fs = std::make_shared<test_support::FailingFileSystem>();
        app.LoadEmptyScene();
        runtimeNode = engine::Node::Create("SdkRuntime");
        SdkRuntime::Ensure(*runtimeNode);
        SdkServices::TipDisplay = [this](const std::string& text, float) { tips.push_back(text); };
        host->userId = "u-0001";
        PellumSdkVantor::SetHostFactory([this] { return host; });
        ASSERT_TRUE(SdkBridge::Initialize("{}"));
        StartSave(Folder());
        StartCurrencies();
        BecomeReady();
        flow = std::make_unique<PurchaseFlow>(true);
    }
    // The flow goes first because it works on the save and the currencies. The queue is drained
    // before the resets so that a task left over from this test does not run in the next one.
    void TearDown() override {
        flow.reset();
        StopGame();
        MainThread().Drain();
        ResetCommerceForTests();
        ResetSaveForTests();
        ResetSdkForTests();
    }

    // The factory is kept in a static member and may be called after this function returns, so it
    // captures copies of the folder and of the shared file system. Because that file system is the
    // one tests inject faults into, save writes can be made to fail.
    void StartSave(const std::filesystem::path& folder) {
        auto shared = fs;
        SaveController::wrapperFactory = [folder, shared] {
            return std::make_unique<DefaultSaveWrapper>(folder, shared);
        };
        owner = engine::Node::Create("[Initializer]");
        auto* runner = owner->AddComponent<Runner>();
        save = std::make_unique<SaveInitModule>();
        runner->StartRoutine(save->InitAsync(owner));
        // Nothing runs a frame between StartRoutine and this check, so the load has to finish
        // inside that call. A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(SaveController::instance && SaveController::instance->manager->IsSaveLoaded);
    }
    // The currency list is replaced rather than extended, so a restart still has gems exactly
    // once.
    void StartCurrencies() {
        Currency gems;
        gems.currencyType = CurrencyType::Gems;
        database.currencies = {gems};
        currencies = std::make_unique<CurrencyController>(database);
    }
    void StopGame() {
        currencies.reset();
        // The save may be missing: gtest runs TearDown even when SetUp stopped at an ASSERT before
        // StartSave.
        if (save) save->Unload();
        save.reset();
        app.RunFrames(1);
    }
    // A new run from what the disk holds (or from an empty folder): the save, the currencies, a
    // host session and the flow.
    void Restart(bool emptyFolder = false) {
        // Tears down in the reverse order of the start: flow, host session, currencies, save. The
        // folder is swapped after the old save has been unloaded and before the new one loads. The
        // recorded calls, tips and log are not cleared here, so callers that compare them clear
        // them afterwards.
        flow.reset();
        SdkHost::Stop();
        StopGame();
        if (emptyFolder) dir = std::make_unique<test_support::TempDir>("purchase");
        StartSave(Folder());
        StartCurrencies();
        BecomeReady();
        flow = std::make_unique<PurchaseFlow>(true);
    }
    // One BootstrapReady is enough when no cloud sync is running; the gate test shows that a sync
    // in LOADING holds readiness back. The event goes straight to SdkHost and names u-0001
    // whatever host->userId says.
    static void BecomeReady() {
        SdkHost::Start();
        SdkHost::OnRawEvent("BootstrapReady", R"({"userId":"u-0001"})");
        ASSERT_TRUE(SdkHost::IsReady());
    }

    // One event as the host's event thread sends it; it arrives with the next drain.
    void Send(const std::string& event, const nlohmann::ordered_json& payload) {
        // The listener only queues the event. Draining here means that the flow has already
        // reacted when Send returns, so tests can check results on the next line.
        host->listener->onVantorEvent(event, payload.dump());
        MainThread().Drain();
    }
    // The defaults describe a result the flow accepts for the 100-gem offer, so a test states just
    // the field it wants to be wrong. The key is what the ledger remembers; the client purchase id
    // is what finds the record.
    void Verified(const std::string& key, const std::string& clientPurchaseId,
                  const std::string& productId = "gems_100", const std::string& rewardJson = "",
                  const std::string& authority = "DIRECT_GAMECENTER") {
        Send("PurchaseVerified", {{"transactionKey", key},
                                  {"productId", productId},
                                  {"clientPurchaseId", clientPurchaseId},
                                  {"rewardJson", rewardJson},
                                  {"authorityMode", authority},
                                  {"source", "purchase"},
                                  {"grantId", nullptr}});
    }
    void AboutAttempt(const std::string& event, const std::string& clientPurchaseId,
                      const std::string& errorCode = "") {
        nlohmann::ordered_json payload = {{"clientPurchaseId", clientPurchaseId}, {"productId", "gems_100"}};
        if (!errorCode.empty()) payload["errorCode"] = errorCode;
        Send(event, payload);
    }

    // Starts a purchase of the 100-gem offer and returns its client purchase id.
    std::string Buy() {
        // Counts from the calls already recorded, so a second Buy in the same test also works.
        // EXPECT is used because gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        const size_t before = Calls("start").size();
        const auto offer = Offer();
        EXPECT_EQ(flow->TryPurchase(&offer), PurchaseRequestResult::Started);
        EXPECT_EQ(Calls("start").size(), before + 1);
        return flow->ActiveClientPurchaseId();
    }

    // Matches by prefix and keeps the order of the calls, so "finish" finds "finish tx-1 true",
    // and comparing with a whole list also proves that no further call of that kind was made.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& call : host->calls)
            if (call.starts_with(prefix)) found.push_back(call);
        return found;
    }
    int32_t Gems() const { return CurrencyController::Get(CurrencyType::Gems); }
    // Looked up anew at every call, because a restart loads the save again and a pointer taken
    // earlier would not show the new run's records.
    std::shared_ptr<PurchaseSnapshotStore> Store() const {
        return SaveController::GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY);
    }
    static std::string Line(std::string_view code, std::string_view detail = {}) {
        return SdkDiagnostics::FormatLine(code, detail);
    }
    // A full disk: every write fails until the fault is reset.
    void FailWrites() { fs->Inject({test_support::FsCall::Write, 1, 0}); }
    // Log lines carry a hash of the transaction key instead of the key, so expected lines have to
    // be built the same way.
    static std::string Tx(const std::string& key) { return "tx=" + SdkDiagnostics::Hash8(key); }
    const std::filesystem::path& Folder() const { return dir->Path(); }
    DiskState Disk() const { return LoadFromDisk(Folder()); }

    // An empty component that gives the save's start-up routine something to run on.
    struct Runner : engine::Component {};
    test_support::LogCapture log;
    // Members are destroyed in reverse order, so the folder, declared before the app, the save and
    // the flow, outlives them.
    std::unique_ptr<test_support::TempDir> dir = std::make_unique<test_support::TempDir>("purchase");
    std::shared_ptr<test_support::FailingFileSystem> fs;
    test_support::HeadlessApp app;
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    engine::Node* runtimeNode = nullptr;
    engine::Node* owner = nullptr;
    std::unique_ptr<SaveInitModule> save;
    CurrencyDatabase database;
    std::unique_ptr<CurrencyController> currencies;
    std::unique_ptr<PurchaseFlow> flow;
    std::vector<std::string> tips;
};

TEST_F(PurchaseFlowTest, APaidPurchaseIsOnDiskBeforeThePaymentAndPaidOnceBeforeTheHostHearsHandled) {
    std::vector<bool> busy;
    flow->AddBusyChanged([&](bool b) { busy.push_back(b); });
    std::optional<DiskState> atStart;
    // The disk is read inside the host's start call, which proves that the record was written
    // before the payment could begin, and not merely by the time Buy returned.
    host->onStart = [&](const std::string&) { atStart = Disk(); };
    // The host hears "handled" only once the gems and the key are on disk.
    std::optional<DiskState> atFinish;
    host->onFinish = [&](const std::string&, bool) { atFinish = Disk(); };

    const std::string id = Buy();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Calls("start"), std::vector<std::string>{"start gems_100 " + id});
    ASSERT_TRUE(atStart);
    EXPECT_EQ(atStart->records, std::vector<std::string>{id});
    EXPECT_TRUE(flow->IsBusy());
    EXPECT_EQ(Calls("track host_purchase_started").size(), 1u);
    EXPECT_EQ(Calls("track host_purchase_started")[0],
              R"(track host_purchase_started {"product_hash8":")" + SdkDiagnostics::Hash8("gems_100") +
                  R"(","source":"store"})");

    // Copied out of the store, because the delivery further down removes the record.
    const PurchaseSnapshotRecord record = *Store()->Find(id);
    EXPECT_EQ(record.ProductId, "gems_100");
    EXPECT_EQ(record.AccountId, SdkDiagnostics::AccountId("u-0001"));
    EXPECT_EQ(record.SessionGeneration, SdkHost::Generation());
    EXPECT_EQ(record.PriceUsd, "0.99");
    EXPECT_EQ(record.ConfigRevision, 3);
    // The clock gives milliseconds and the record keeps whole seconds; integer division drops the
    // rest, so 5999 ms becomes 5.
    EXPECT_EQ(record.CreatedAtUnix, engine::Time::UtcNowUnixMillis() / 1000);
    ASSERT_EQ(record.Rewards.size(), 1u);
    EXPECT_EQ(record.Rewards[0].Amount, 100);

    // Neither the payment sheet opening and closing nor PurchaseStarted settles the attempt. The
    // single tip and the busy trace of one true and one false, checked below, show that the
    // verified result alone ended it.
    Send("PaymentUiStateChanged", {{"visible", true}});
    Send("PurchaseStarted", {{"productId", "gems_100"}, {"clientPurchaseId", id}});
    Send("PaymentUiStateChanged", {{"visible", false}});
    Verified("tx-1", id);
    ASSERT_TRUE(atFinish);
    EXPECT_EQ(atFinish->gems, 100);
    EXPECT_EQ(atFinish->ledger, std::vector<std::string>{"tx-1"});

    EXPECT_EQ(Gems(), 100);
    EXPECT_EQ(Calls("finish"), std::vector<std::string>{"finish tx-1 true"});
    EXPECT_EQ(Calls("save"), std::vector<std::string>{"save purchase_result"});
    EXPECT_EQ(Calls("track host_purchase_result"),
              std::vector<std::string>{R"(track host_purchase_result {"result":"delivered","tx":")" +
                                       SdkDiagnostics::Hash8("tx-1") + R"("})"});
    EXPECT_EQ(tips, std::vector<std::string>{std::string(SdkCopy::PaymentSuccess)});
    EXPECT_FALSE(flow->IsBusy());
    // A listener hears changes, not the state at the time it was added; otherwise the trace would
    // begin with a false.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    const DiskState after = Disk();
    EXPECT_TRUE(after.records.empty());
    EXPECT_EQ(after.gems, 100);
}

// Each row: a started purchase of the 100-gem offer, then what the host sends about it.
TEST_F(PurchaseFlowTest, EveryAnswerTheHostCanGiveToAStartedPurchase) {
    // Has the form of a real client purchase id, but no record carries it.
    const std::string other = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* name;
        // Takes the fixture as an argument, because the table's lambdas are not members of the
        // test and can reach only its public helpers.
        std::function<void(PurchaseFlowTest&, const std::string& id)> host;
        std::vector<std::string> tips;
        int32_t gems;
        // The answers the host gets: true when the purchase was paid, false when the result was
        // refused for its product or authority. An empty list means that the flow said nothing and
        // the transaction stays open on the host.
        std::vector<std::string> finishes;
        // In this table the record goes exactly in the rows that pay. A kept record is what lets a
        // later result still be paid, as the row with the pending purchase shows.
        bool recordKept;
        bool busyAfter;
        std::string logged;  // a line the flow must have written, "" for none in particular
    };
    const std::string support(SdkCopy::PaymentDeliveryFailed);
    // The bonus text maps item ids to amounts. {"1":10} adds 10 gems to the offer's 100 and gives
    // 110. {"7":3} names an item the game lacks, so it counts as unknown=1 and 100 is paid. Text
    // that is not JSON sets unparsable=True and also pays 100: a bad bonus does not hold up what
    // was bought.
    const std::vector<Case> cases = {
        {"success", [](auto& t, auto& id) { t.Verified("tx-a", id); }, {std::string(SdkCopy::PaymentSuccess)}, 100,
         {"finish tx-a true"}, false, false, ""},
        {"a bonus in the result is paid with the offer",
         [](auto& t, auto& id) { t.Verified("tx-a", id, "gems_100", R"({"1":10})"); },
         {std::string(SdkCopy::PaymentSuccess)}, 110, {"finish tx-a true"}, false, false,
         Line("purchase_bonus_reward", "lines=1 " + Tx("tx-a"))},
        {"a bonus of items the game does not have: the offer alone, and a warning",
         [](auto& t, auto& id) { t.Verified("tx-a", id, "gems_100", R"({"7":3})"); },
         {std::string(SdkCopy::PaymentSuccess)}, 100, {"finish tx-a true"}, false, false,
         Line("purchase_extra_reward_skipped", "skipped=0 unknown=1 unparsable=False")},
        {"an unreadable bonus: the offer alone, and a warning",
         [](auto& t, auto& id) { t.Verified("tx-a", id, "gems_100", "not json"); },
         {std::string(SdkCopy::PaymentSuccess)}, 100, {"finish tx-a true"}, false, false,
         Line("purchase_extra_reward_skipped", "skipped=0 unknown=0 unparsable=True")},
        {"cancel",
         [](auto& t, auto& id) {
             t.Send("PurchaseStarted", {{"productId", "gems_100"}, {"clientPurchaseId", id}});
             t.AboutAttempt("PurchaseCanceled", id);
         },
         {std::string(SdkCopy::PaymentCanceled)}, 0, {}, true, false, ""},
        {"start failed", [](auto& t, auto& id) { t.AboutAttempt("PurchaseStartFailed", id, "BILLING_UNAVAILABLE"); },
         {std::string(SdkCopy::PaymentStartFailed)}, 0, {}, true, false,
         Line("purchase_start_failed", "BILLING_UNAVAILABLE")},
        {"pending, then verified later: paid without a second tip",
         [](auto& t, auto& id) {
             // Pending ends the attempt with its own tip but keeps the record. The verified result
             // then finds that record and pays the 100 gems silently, since the player has already
             // been told something about this purchase.
             t.AboutAttempt("PurchasePending", id);
             t.Verified("tx-a", id);
         },
         {std::string(SdkCopy::PaymentUnconfirmed)}, 100, {"finish tx-a true"}, false, false, ""},
        {"verified twice: paid once, both answered handled",
         [](auto& t, auto& id) {
             // The first result removes the record, so the second can be answered only from the
             // ledger. The gems stay at 100 instead of reaching 200, and the host still hears true
             // both times, which lets it close the transaction.
             t.Verified("tx-a", id);
             t.Verified("tx-a", id);
         },
         {std::string(SdkCopy::PaymentSuccess)}, 100, {"finish tx-a true", "finish tx-a true"}, false, false,
         Line("purchase_already_delivered", Tx("tx-a"))},
        {"wrong product", [](auto& t, auto& id) { t.Verified("tx-a", id, "gems_500"); }, {support}, 0,
         {"finish tx-a false"}, true, false, Line("purchase_product_mismatch", Tx("tx-a"))},
        {"authority SERVER",
         [](auto& t, auto& id) { t.Verified("tx-a", id, "gems_100", "", "SERVER"); }, {support}, 0,
         {"finish tx-a false"}, true, false, Line("purchase_authority_invalid", "SERVER")},
        {"unknown client purchase id: not this attempt, left open",
         [other](auto& t, auto&) { t.Verified("tx-a", other); }, {}, 0, {}, true, true,
         Line("purchase_snapshot_missing", Tx("tx-a"))},
        {"the sheet closed and no result of its own came: the store is given back, the record kept",
         [other](auto& t, auto&) {
             // With the sheet hidden, a result for some other purchase must not count as this
             // one's answer. One second past the limit the flow stops waiting and frees the store.
             // In the row before, the sheet never closes and no time passes, so the flow stays
             // busy.
             t.Send("PaymentUiStateChanged", {{"visible", false}});
             t.Verified("tx-a", other);
             t.app.RunSeconds(PurchaseFlow::ResultOverdueSeconds + 1);
         },
         {std::string(SdkCopy::PaymentUnconfirmed)}, 0, {}, true, false, Line("purchase_result_overdue", "record_kept")},
        {"empty key: left open", [](auto& t, auto& id) { t.Verified("", id); }, {support}, 0, {}, true, false,
         Line("purchase_missing_transaction_key")},
        {"another account signed in: left open for them",
         [](auto& t, auto& id) {
             // The account changes after the record was written for u-0001. Paying now would give
             // one player's purchase to another, so the result waits.
             t.host->userId = "u-0002";
             t.Verified("tx-a", id);
         },
         {std::string(SdkCopy::PaymentUnconfirmed)}, 0, {}, true, false, Line("purchase_account_mismatch", Tx("tx-a"))},
        {"nobody signed in: left open",
         [](auto& t, auto& id) {
             // The host's id and the fallback both have to be empty, or an account could still be
             // found. The fallback stays emptied for later rows, which do not need it because the
             // loop sets host->userId again.
             t.host->userId = "";
             SdkDiagnostics::HostUserIdFallback = [] { return std::string(); };
             t.Verified("tx-a", id);
         },
         {std::string(SdkCopy::PaymentUnconfirmed)}, 0, {}, true, false, Line("purchase_account_missing", Tx("tx-a"))},
        {"the delivery's write fails: left open",
         [](auto& t, auto& id) {
             // The fault starts after Buy, so the record is already on disk and just the delivery
             // fails. Gems given in memory must be taken back as well: the loop expects 0 both
             // live and on disk.
             t.FailWrites();
             t.Verified("tx-a", id);
             t.fs->Reset();
         },
         {std::string(SdkCopy::PaymentUnconfirmed)}, 0, {}, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row uses the key tx-a, so each needs an empty folder. With the previous row's
        // ledger still there, the result would be answered as already delivered and nothing would
        // be paid.
        Restart(true);
        host->calls.clear();
        host->userId = "u-0001";
        tips.clear();
        log.Clear();
        CurrencyController::Set(CurrencyType::Gems, 0);
        const std::string id = Buy();
        c.host(*this, id);
        EXPECT_EQ(tips, c.tips);
        EXPECT_EQ(Gems(), c.gems);
        EXPECT_EQ(Calls("finish"), c.finishes);
        EXPECT_EQ(flow->IsBusy(), c.busyAfter);
        const DiskState disk = Disk();
        EXPECT_EQ(disk.gems, c.gems);
        EXPECT_EQ(std::find(disk.records.begin(), disk.records.end(), id) != disk.records.end(), c.recordKept);
        // The ledger must hold the key exactly when gems were paid. A key without gems would lose
        // the purchase on a resend, and gems without a key would let it be paid twice.
        EXPECT_EQ(std::find(disk.ledger.begin(), disk.ledger.end(), "tx-a") != disk.ledger.end(), c.gems > 0);
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.Has(c.logged)) << c.logged;
        }
    }
}

// What a start that does not reach the payment leaves: the tip, the result and no record on disk,
// except for a host that threw (it may have opened the payment before it failed).
TEST_F(PurchaseFlowTest, APurchaseRefusedBeforeOrAtItsStart) {
    struct Case {
        const char* name;
        std::function<void(PurchaseFlowTest&)> arrange;
        StoreIapOffer offer;
        PurchaseRequestResult result;
        // The detail written to the log. It separates cases that share a result, such as the four
        // reasons behind NotReady, while the player sees the same tip for all of them.
        std::string reason;
        bool hostAsked;
        // The record is written before the host is asked. A host that returns false has not opened
        // a payment, so the record is removed again; after a throw that is uncertain, so it stays
        // and a later result can be matched.
        bool recordOnDisk;
    };
    // The overflow row sets the gems to INT_MAX - 99. Adding the offer's 100 would give INT_MAX +
    // 1, one more than an int32_t can hold, so the offer is refused before any money is taken.
    const std::vector<Case> cases = {
        {"the host declines", [](auto& t) { t.host->start = ScriptedHost::Start::No; }, Offer(),
         PurchaseRequestResult::NotReady, "start_returned_false", true, false},
        {"the host throws", [](auto& t) { t.host->start = ScriptedHost::Start::Throw; }, Offer(),
         PurchaseRequestResult::NotReady, "start_threw", true, true},
        {"the host is not ready", [](auto&) { SdkHost::Stop(); }, Offer(), PurchaseRequestResult::NotReady,
         "not_ready", false, false},
        {"nobody signed in",
         [](auto& t) {
             t.host->userId = "";
             SdkDiagnostics::HostUserIdFallback = [] { return std::string(); };
         },
         Offer(), PurchaseRequestResult::NotReady, "no_account", false, false},
        {"busy with another purchase", [](auto& t) { t.Buy(); }, Offer(), PurchaseRequestResult::Busy, "busy", false,
         false},
        {"an offer of something else than gems",
         [](auto&) {},
         [] {
             auto o = Offer();
             o.RewardItemId = 2;
             return o;
         }(),
         PurchaseRequestResult::InvalidOffer, "invalid_offer", false, false},
        {"no product id", [](auto&) {}, Offer(""), PurchaseRequestResult::InvalidOffer, "invalid_offer", false, false},
        {"payments off on the host", [](auto& t) { t.host->payments = false; }, Offer(),
         PurchaseRequestResult::PaymentsUnavailable, "payments_unavailable", false, false},
        {"gems that would pass the 32-bit maximum",
         [](auto&) { CurrencyController::Set(CurrencyType::Gems, INT_MAX - 99); }, Offer(),
         PurchaseRequestResult::InvalidOffer, "gem_total_overflows", false, false},
        {"the record cannot be written", [](auto& t) { t.FailWrites(); },
         Offer(), PurchaseRequestResult::PersistFailed, "snapshot_persist_failed", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(true);
        host->start = ScriptedHost::Start::Yes;
        host->payments = true;
        host->userId = "u-0001";
        CurrencyController::Set(CurrencyType::Gems, 0);
        c.arrange(*this);
        // Counted after the arrangement, because the busy row has already bought once and has one
        // record of its own. The checks below look at what the refused attempt adds to that.
        const size_t recordsArranged = Disk().records.size();
        // Cleared after the arrangement too, so that the busy row's first purchase does not count
        // as a start, a tip or a tracked event of the refused one.
        host->calls.clear();
        tips.clear();
        log.Clear();
        EXPECT_EQ(flow->TryPurchase(&c.offer), c.result);
        fs->Reset();
        EXPECT_EQ(Calls("start").size(), c.hostAsked ? 1u : 0u);
        EXPECT_EQ(tips, std::vector<std::string>{std::string(SdkCopy::PaymentStartFailed)});
        EXPECT_TRUE(log.Has(Line("purchase_start_rejected", c.reason))) << c.reason;
        EXPECT_EQ(Disk().records.size(), recordsArranged + (c.recordOnDisk ? 1 : 0));
        // Memory must agree with the disk. After a failed write in particular, a record left in
        // memory would reach the disk with the next save that succeeds.
        EXPECT_EQ(Store()->Snapshots.size(), recordsArranged + (c.recordOnDisk ? 1 : 0));
        EXPECT_TRUE(Calls("track host_purchase_started").empty());
    }
    EXPECT_EQ(flow->TryPurchase(nullptr), PurchaseRequestResult::InvalidOffer);

    // A flow for a host configured for another payment mode never sells.
    PurchaseFlow otherMode(false);
    const auto offer = Offer();
    EXPECT_EQ(otherMode.TryPurchase(&offer), PurchaseRequestResult::PaymentsUnavailable);
}

// The host forgets a "handled" (it crashed) and sends the result again at the next start: the ledger
// answers for it, however the record fares.
TEST_F(PurchaseFlowTest, AResultSentAgainInALaterRunIsAnsweredHandledFromTheLedger) {
    const std::string id = Buy();
    Verified("tx-r", id);
    ASSERT_EQ(Gems(), 100);

    // Keeps the folder, so the new run knows of tx-r only through the ledger it loads. The record
    // is already gone, which means the ledger has to be asked before the record is looked for;
    // otherwise the result would be left open as a missing snapshot.
    Restart();
    host->calls.clear();
    tips.clear();
    Verified("tx-r", id);
    EXPECT_EQ(Calls("finish"), std::vector<std::string>{"finish tx-r true"});
    EXPECT_EQ(Gems(), 100);
    EXPECT_TRUE(tips.empty());

    // A record left behind by a cleanup that failed goes with the answer; a delivery still owed
    // from an earlier run is paid silently.
    PurchaseSnapshotRecord leftOver;
    leftOver.ClientPurchaseId = "11111111111111111111111111111111";
    leftOver.ProductId = "gems_100";
    leftOver.AccountId = SdkDiagnostics::AccountId("u-0001");
    // Marks the record as made in an earlier host session, so the delivery it leads to is not the
    // answer to a purchase the player is waiting for and shows no tip.
    leftOver.SessionGeneration = SdkHost::Generation() - 2;
    leftOver.CreatedAtUnix = engine::Time::UtcNowUnixMillis() / 1000;
    leftOver.Rewards = {{1, 100}};
    PurchaseSnapshotRecord owed = leftOver;
    owed.ClientPurchaseId = "22222222222222222222222222222222";
    Store()->Add(leftOver);
    Store()->Add(owed);
    std::string error;
    // Add changes memory only. Without this commit the restart below would load a save without the
    // two records.
    ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed) << error;
    Restart();
    host->calls.clear();
    Verified("tx-r", leftOver.ClientPurchaseId);
    Verified("tx-o", owed.ClientPurchaseId);
    EXPECT_EQ(Calls("finish"), (std::vector<std::string>{"finish tx-r true", "finish tx-o true"}));
    // tx-r is in the ledger and adds nothing, although its record offers 100. tx-o is new and pays
    // 100, so the total goes from 100 to 200.
    EXPECT_EQ(Gems(), 200);
    EXPECT_TRUE(tips.empty());
    const DiskState disk = Disk();
    EXPECT_TRUE(disk.records.empty());
    EXPECT_EQ(disk.gems, 200);
}

// A verified write that fails and cannot be undone for sure leaves the disk unknown: nothing more
// is delivered in this run, and the host is told nothing, so the result comes again at the next.
TEST_F(PurchaseFlowTest, ADeliveryWhoseDiskStateIsUnknownStopsEveryLaterOneInTheRun) {
    std::string id;
    // The delivery is unknown only if a file call fails at a point where the undo fails too, and
    // the test does not fix which call that is. It therefore tries calls 1 to 40 in both fault
    // modes, each in a fresh game, and stops at the first that halts the flow.
    for (int call = 1; call <= 40 && !flow->IsHalted(); ++call) {
        for (auto mode : {test_support::FaultMode::FailAfter, test_support::FaultMode::Partial}) {
            Restart(true);
            id = Buy();
            host->calls.clear();
            fs->Reset();
            // Set after Buy, so that the fault falls into the delivery and not into writing the
            // record.
            fs->FailOnCall(call, mode);
            Verified("tx-u", id);
            fs->Reset();
            if (flow->IsHalted()) break;
        }
    }
    // Fails the test if the search never found such a call, since the checks below would otherwise
    // describe an ordinary delivery.
    ASSERT_TRUE(flow->IsHalted());
    EXPECT_TRUE(
        log.Has(Line("purchase_delivery_rollback_failed", Tx("tx-u") + " on_disk_state=unknown delivery=halted")));
    EXPECT_TRUE(Calls("finish").empty());
    EXPECT_EQ(Calls("track host_purchase_result"),
              std::vector<std::string>{R"(track host_purchase_result {"result":"rollback_failed","tx":")" +
                                       SdkDiagnostics::Hash8("tx-u") + R"("})"});
    EXPECT_FALSE(flow->IsBusy());

    // A halted flow still starts purchases; what stops is delivery. The new result gets no gems
    // and no answer, so it stays open on the host.
    const std::string next = Buy();
    // Compared with itself later rather than with a fixed number, because the failed undo leaves
    // the balance in memory uncertain.
    const int32_t gems = Gems();
    Verified("tx-v", next);
    EXPECT_TRUE(Calls("finish").empty());
    EXPECT_EQ(Gems(), gems);
    EXPECT_TRUE(log.Has(Line("purchase_delivery_halted", Tx("tx-v"))));
}

TEST_F(PurchaseFlowTest, ThePurgeDropsRecordsOlderThanSevenDaysAndKeepsOnesFromTheFuture) {
    const int64_t now = engine::Time::UtcNowUnixMillis() / 1000;
    auto store = Store();
    const auto add = [&](const std::string& id, int64_t created) {
        PurchaseSnapshotRecord record;
        record.ClientPurchaseId = id;
        record.CreatedAtUnix = created;
        store->Add(record);
    };
    // The limit is 7 * 86400 = 604800 seconds, and only an age above it is stale: eight days is
    // 691200 and goes, exactly seven days is 604800 and stays.
    add("eight-days", now - 8 * 86400);
    add("exactly-seven", now - 7 * 86400);
    add("six-days", now - 6 * 86400);
    store->Snapshots.emplace_back(std::nullopt);
    add("", now);
    // Created a day ahead of the clock, so its age is negative. It is kept, since a clock that was
    // set back says nothing about how old the purchase is.
    add("clock-turned-back", now + 86400);
    std::string error;
    ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed) << error;

    flow->PurgeStaleSnapshots();
    const std::vector<std::string> kept = {"exactly-seven", "six-days", "clock-turned-back"};
    EXPECT_EQ(Disk().records, kept);
    // The three are the eight-day record, the empty entry and the record without an id.
    EXPECT_TRUE(log.Has(Line("purchase_purged", "count=3")));

    // A purge whose write fails leaves memory as the disk has it.
    app.clock().AdvanceUtc(2 * 86400);
    // Two days on, the kept records are nine days, eight days and one day old. The purge would
    // drop the first two, but the write fails, so all three must be back in memory.
    FailWrites();
    flow->PurgeStaleSnapshots();
    fs->Reset();
    ASSERT_EQ(Store()->Snapshots.size(), 3u);
    EXPECT_EQ(Disk().records, kept);
}

// Results that come before the save is final for the session wait, in order and once each, and
// reach the host only when the gate opens.
TEST_F(PurchaseFlowTest, TheGateHoldsResultsUntilTheSaveIsFinalAndReplaysThemInOrder) {
    // The records are added by hand so that two results can be delivered without going through the
    // store, which allows one purchase at a time.
    auto store = Store();
    for (const char* id : {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}) {
        PurchaseSnapshotRecord record;
        record.ClientPurchaseId = id;
        record.ProductId = "gems_100";
        record.AccountId = SdkDiagnostics::AccountId("u-0001");
        record.CreatedAtUnix = engine::Time::UtcNowUnixMillis() / 1000;
        record.Rewards = {{1, 100}};
        store->Add(record);
    }
    std::string error;
    ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed) << error;

    // A new session whose first cloud sync is still running, and no currencies yet.
    flow.reset();
    // Without currencies there is nowhere to put the gems, so the gate has to stay closed even
    // after the host becomes ready.
    currencies.reset();
    SdkHost::Stop();
    SdkHost::Start();
    flow = std::make_unique<PurchaseFlow>(true);
    host->calls.clear();
    // Sent before BootstrapReady, so that event alone cannot make the session ready; readiness
    // comes with the later IDLE.
    Send("CloudSyncStateChanged", {{"state", "LOADING"}});
    Verified("tx-a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    Send("PurchaseFinished", {{"transactionKey", "tx-x"}});
    Verified("tx-a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");  // sent twice: kept once
    Verified("tx-b", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    Send("BootstrapReady", {{"userId", "u-0001"}});
    EXPECT_FALSE(SdkHost::IsReady());
    const auto offer = Offer();
    EXPECT_EQ(flow->TryPurchase(&offer), PurchaseRequestResult::NotReady);
    Send("CloudSyncStateChanged", {{"state", "IDLE"}});
    ASSERT_TRUE(SdkHost::IsReady());
    app.RunFrames(2);
    // Held are tx-a, the PurchaseFinished for tx-x and tx-b. The repeated tx-a is not counted
    // again.
    EXPECT_EQ(flow->Gate().HeldCount(), 3u);
    EXPECT_TRUE(Calls("finish").empty());
    EXPECT_TRUE(Calls("start").empty());

    // The currencies appear without an event; the gate sees them at the next frame.
    StartCurrencies();
    app.RunFrames(1);
    EXPECT_TRUE(flow->Gate().IsOpen());
    EXPECT_EQ(flow->Gate().HeldCount(), 0u);
    // Replayed in the order of arrival. The held PurchaseFinished is replayed too but calls for no
    // answer, so two finishes remain.
    EXPECT_EQ(Calls("finish"), (std::vector<std::string>{"finish tx-a true", "finish tx-b true"}));
    EXPECT_EQ(Gems(), 200);
    EXPECT_TRUE(Disk().records.empty());

    // Start-up that settles the save's owner opens the gate itself; held results of a session
    // that ended are dropped, not replayed into the next.
    flow->Gate().Reset();
    // From here the gate no longer opens by itself: the save and the currencies are there and
    // frames run below, yet it holds until Open is called.
    flow->Gate().SetWaitsForOpen(true);
    // No record exists for tx-c or tx-d, so a replay of either would log a missing snapshot. Those
    // lines show below which of them was let through.
    Verified("tx-c", "cccccccccccccccccccccccccccccccc");
    EXPECT_EQ(flow->Gate().HeldCount(), 1u);
    SdkHost::Stop();
    BecomeReady();
    flow->Attach();
    Verified("tx-d", "dddddddddddddddddddddddddddddddd");
    app.RunFrames(2);
    // One, not two: tx-c was dropped with its session and only tx-d, sent after Attach, is held.
    EXPECT_EQ(flow->Gate().HeldCount(), 1u);
    host->calls.clear();
    flow->Gate().Open();
    EXPECT_TRUE(flow->Gate().IsOpen());
    EXPECT_EQ(flow->Gate().HeldCount(), 0u);
    EXPECT_TRUE(log.Has(Line("purchase_snapshot_missing", Tx("tx-d"))));
    EXPECT_FALSE(log.Has(Line("purchase_snapshot_missing", Tx("tx-c"))));
    // A result without a record is left open, so even the replayed tx-d gets no answer.
    EXPECT_TRUE(Calls("finish").empty());
}

}  // namespace
}  // namespace game
