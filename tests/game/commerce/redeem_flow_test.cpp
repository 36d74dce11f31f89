// Gift codes against the bridge, a fake host and a real save folder: every answer the desktop
// host gives maps to its outcome and tip, a granted reward is paid once whatever the host repeats
// or however late it comes, and receipts carry a gift across a failed write and a restart.
#include "game/commerce/redeem_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "../sdk/fake_host.h"
#include "engine/core/node.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/input_field.h"
#include "engine/ui/widgets.h"
#include "game/commerce/commerce_registration.h"
#include "game/commerce/redeem_error_map.h"
#include "game/commerce/redeem_receipt_store.h"
#include "game/commerce/reward_ledger.h"
#include "game/commerce/ui/gift_code_open_button.h"
#include "game/commerce/ui/gift_code_page.h"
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
#include "game/ui/ui_controller.h"
#include "game/ui/ui_registration.h"
#include "support/failing_file_system.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game {
namespace {

using test_sdk::FakeHost;

// The reward travels as a string inside the JSON, not as a nested object, so it is escaped here
// and needs a second parse on the receiving side: `{"1":50}` goes out as `"{\"1\":50}"`. An empty
// key or a reward that is no JSON at all passes through unchanged, which the NOKEY and BADJSON
// rows rely on.
std::string Granted(const std::string& key, const std::string& rewardJson) {
    nlohmann::ordered_json payload = {{"ok", true}, {"transactionKey", key}, {"rewardJson", rewardJson}};
    return payload.dump();
}
// `message` is written even when it is empty, so a payload from here has all three fields. The
// case of absent fields needs a hand-written payload, as in the E_NONE row.
std::string Refused(const std::string& errorCode, const std::string& message = "") {
    nlohmann::ordered_json payload = {{"ok", false}, {"errorCode", errorCode}, {"message", message}};
    return payload.dump();
}
// The standard gift: item id 1 with a count of 50, which the save receives as 50 gems. Tests that
// pay it expect the balance to move in steps of 50.
const std::string kFifty = R"({"1":50})";

class RedeemFlowTest : public ::testing::Test {
protected:
    // If the assertion on the bridge fails, gtest skips the test body but still runs TearDown, so
    // everything TearDown touches has to cope with members that were never set.
    void SetUp() override {
        ResetSdkForTests();
        RegisterSaveKeys();
        RegisterCommerce();
        // Each toast is recorded instead of shown, so a test can check both the text and how many
        // there were; silence is an empty `tips`. The second argument is ignored.
        SdkServices::TipDisplay = [this](const std::string& message, float) { tips.push_back(message); };
        app.LoadEmptyScene();
        runtimeNode = engine::Node::Create("SdkRuntime");
        SdkRuntime::Ensure(*runtimeNode);
        host->userId = "u-0001";
        // The factory hands out the fixture's own host rather than a new one, so a test can change
        // `userId`, read `calls` and send events through `listener` on the very object the bridge
        // talks to.
        PellumSdkVantor::SetHostFactory([this] { return host; });
        ASSERT_TRUE(SdkBridge::Initialize("{}"));
        // It must exist before StartSave, which copies the pointer into the save wrapper's
        // factory. The same object serves later restarts too, so an injected fault stays in force
        // until a test resets it.
        fs = std::make_shared<test_support::FailingFileSystem>();
        StartSave(dir.Path());
    }
    void TearDown() override {
        // The flow goes first, while the save and the bridge it works with still stand. Its
        // callbacks also write into `finished` and `late`, which are declared after it and would
        // otherwise be destroyed before it.
        flow.reset();
        StopSave();
        MainThread().Drain();
        ResetCommerceForTests();
        ResetSaveForTests();
        ResetSdkForTests();
    }

    // The save and the currencies, as the game's start makes them.
    void StartSave(const std::filesystem::path& folder) {
        // A local copy, because a lambda cannot capture a member by name. The factory then shares
        // ownership of the file system and does not reach back into the fixture.
        auto shared = fs;
        SaveController::wrapperFactory = [folder, shared] {
            return std::make_unique<DefaultSaveWrapper>(folder, shared);
        };
        saveOwner = engine::Node::Create("[Initializer]");
        auto* runner = saveOwner->AddComponent<Runner>();
        save = std::make_unique<SaveInitModule>();
        // No frame is run between this call and the assertion below, so the load has to finish
        // within StartRoutine itself.
        runner->StartRoutine(save->InitAsync(saveOwner));
        ASSERT_TRUE(SaveController::instance && SaveController::instance->manager->IsSaveLoaded);
        Currency gems;
        gems.currencyType = CurrencyType::Gems;
        // Assigned, not appended, so a second StartSave in the same test still leaves exactly one
        // currency in the database.
        database.currencies = {gems};
        currencies = std::make_unique<CurrencyController>(database);
    }
    void StopSave() {
        // The reverse of StartSave: the currencies go before the save they were built over. The
        // null check on `save` matters when SetUp stopped before StartSave was reached.
        currencies.reset();
        if (save) save->Unload();
        save.reset();
        app.RunFrames(1);
    }
    // What start-up does once the host is ready: the flow, its pending receipts, its gate.
    void StartFlow(const std::string& user = "u-0001") {
        // Works both for a first start and for a repeated call. The ready event is sent only when
        // the host is not ready yet, and the flow with its two listeners is made only when there
        // is none, so calling it twice does not record an outcome twice.
        host->userId = user;
        if (!SdkHost::IsReady()) {
            SdkHost::Start();
            // Spells out `{"userId":"u-0001"}` for the default user. The id is pasted in without
            // escaping, so it must not contain quotes or backslashes.
            SdkHost::OnRawEvent("BootstrapReady", R"({"userId":")" + user + R"("})");
            ASSERT_TRUE(SdkHost::IsReady());
        }
        if (!flow) {
            flow = std::make_unique<RedeemFlow>();
            flow->AddFinished([this](const RedeemOutcome& o) { finished.push_back(o); });
            flow->AddLateResolved([this](const RedeemOutcome& o) { late.push_back(o); });
        }
        // Comes last because this call opens the gate: until it has run, answers from the host are
        // held and not handled.
        flow->ResumePendingReceipts();
    }
    // A restart of the game from the same folder.
    void Restart() {
        // The flow, the save and the SDK host are torn down and rebuilt, while the fake host, its
        // list of calls, the file system and the captured log live on. Counts taken from `calls`
        // or the log therefore span both runs. The player who comes back is u-0001, whoever was
        // signed in before.
        flow.reset();
        finished.clear();
        late.clear();
        tips.clear();
        StopSave();
        // Without this the host would still be ready and StartFlow would skip the ready event, so
        // the second run would not go through start-up.
        SdkHost::Stop();
        StartSave(dir.Path());
        StartFlow();
    }
    // As the host's event thread sends it; it reaches the flow when the main thread drains.
    void Answer(const std::string& payload) {
        host->listener->onVantorEvent("RedeemResult", payload);
        MainThread().Drain();
    }
    // A diagnostics line that starts with `text` (its code, and as much of its detail as given).
    bool Logged(const std::string& text) const { return LoggedCount(text) > 0; }
    int LoggedCount(const std::string& text) const {
        int n = 0;
        // Adds one for each line that matches, since the comparison is a bool. It is a prefix
        // match, so a code given alone also counts lines whose code merely begins with it.
        for (const auto& line : log.Lines()) n += line.text.starts_with("[PellumSDK][host] " + text);
        return n;
    }
    std::string LastRedeemCall() const {
        // Searched from the back because the list also holds other calls, such as the `track` line
        // that a submit leaves. An empty string means no code was sent.
        for (auto it = host->calls.rbegin(); it != host->calls.rend(); ++it)
            if (it->starts_with("redeem ")) return *it;
        return "";
    }
    int RedeemCalls() const {
        int n = 0;
        // `rfind` with position 0 can only match at the very start, so this is a prefix test and
        // `track host_redeem_submitted` is not counted.
        for (const auto& call : host->calls) n += call.rfind("redeem ", 0) == 0;
        return n;
    }
    int32_t Gems() const { return CurrencyController::Get(CurrencyType::Gems); }
    std::shared_ptr<RedeemReceiptStore> Receipts() {
        // Looked up on each call and not stored, because Restart rebuilds the save and a pointer
        // taken before it may belong to the old store.
        return SaveController::GetSaveObject<RedeemReceiptStore>(RedeemReceiptStore::KEY);
    }
    // Receipts name their owner by this derived id, not by the raw user id, so a test has to pass
    // its user through here before it compares or builds a record.
    std::string Account(const std::string& user = "u-0001") const { return SdkDiagnostics::AccountId(user); }
    void Commit() {
        std::string error;
        // Forces the save to disk and insists on a verified write, for tests that place records by
        // hand and then expect a restart to find them.
        ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed) << error;
    }
    // The empty string stands for "no toast yet", so a comparison with a real tip fails normally
    // and does not read past an empty vector.
    std::string LastTip() const { return tips.empty() ? "" : tips.back(); }

    // Has no behaviour of its own; it only gives the save's loading routine a component to run on.
    struct Runner : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir{"redeem"};
    std::shared_ptr<test_support::FailingFileSystem> fs;
    test_support::HeadlessApp app;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    engine::Node* runtimeNode = nullptr;
    engine::Node* saveOwner = nullptr;
    std::unique_ptr<SaveInitModule> save;
    // Declared before the controller built from it, so it is also destroyed after it.
    CurrencyDatabase database;
    std::unique_ptr<CurrencyController> currencies;
    std::unique_ptr<RedeemFlow> flow;
    std::vector<std::string> tips;
    std::vector<RedeemOutcome> finished;
    std::vector<RedeemOutcome> late;
};

// Every answer of the desktop host's test codes, with what the player gets and reads.
TEST_F(RedeemFlowTest, EachAnswerOfTheHostGivesItsOutcomeAndTip) {
    // `gems` is the change this answer causes, not a balance, and `receiptKept` says whether a
    // pending receipt remains afterwards. A delivered receipt and a missing one both count as
    // false.
    struct Case {
        const char* code;
        std::string payload;
        RedeemOutcomeKind kind;
        RedeemFailure failure;
        std::string_view tip;
        int32_t gems;
        bool receiptKept;
    };
    using K = RedeemOutcomeKind;
    using F = RedeemFailure;
    // For SERVER_REJECTED the error code says nothing about the cause, so the rows that use this
    // helper differ only in their message, and that text alone decides the failure.
    const auto sr = [](const std::string& message) { return Refused("SERVER_REJECTED", message); };
    // OK50, ARR50, REW50 and MAP50 give the same 50 in four shapes. MIXED adds an unknown item 7,
    // which is skipped while the 50 is paid; with only item 7 nothing can be paid and the receipt
    // stays pending. Without a key, or with `ok` missing or sent as the text "true", no receipt is
    // written at all. Error codes are case-sensitive, see E_CASE. SR_BOTH contains the phrases of
    // both SR_REACHED and SR_LIMIT, and "already used" wins, so the order of those checks matters.
    const std::vector<Case> cases = {
        {"OK50", Granted("rd-ok50", kFifty), K::Success, F::None, SdkCopy::RedeemSuccess, 50, false},
        {"ARR50", Granted("rd-arr50", R"([{"item_id":1,"item_count":50}])"), K::Success, F::None,
         SdkCopy::RedeemSuccess, 50, false},
        {"REW50", Granted("rd-rew50", R"({"rewards":[{"id":"1","amount":50}]})"), K::Success, F::None,
         SdkCopy::RedeemSuccess, 50, false},
        {"MAP50", Granted("rd-map50", R"({"itemMap":{"1":50}})"), K::Success, F::None, SdkCopy::RedeemSuccess, 50,
         false},
        {"MIXED", Granted("rd-mixed", R"({"rewards":{"1":50,"7":3}})"), K::Success, F::None, SdkCopy::RedeemSuccess,
         50, false},
        {"ONLYUNK", Granted("rd-onlyunk", R"({"7":3})"), K::Failure, F::RewardInvalid, SdkCopy::RedeemRewardInvalid, 0,
         true},
        {"BADJSON", Granted("rd-badjson", "not json"), K::Failure, F::RewardInvalid, SdkCopy::RedeemRewardInvalid, 0,
         true},
        {"EMPTYREW", Granted("rd-emptyrew", ""), K::Failure, F::RewardInvalid, SdkCopy::RedeemRewardInvalid, 0, true},
        {"NOKEY", Granted("", kFifty), K::Failure, F::Unknown, SdkCopy::RedeemFailed, 0, false},
        {"OKTEXT", R"({"ok":"true","transactionKey":"rd-oktext","rewardJson":"{\"1\":50}"})", K::Failure, F::Unknown,
         SdkCopy::RedeemFailed, 0, false},
        {"OKMISSING", R"({"transactionKey":"rd-okmissing","rewardJson":"{\"1\":50}"})", K::Failure, F::Unknown,
         SdkCopy::RedeemFailed, 0, false},
        {"E_EMPTY", Refused("EMPTY_INPUT"), K::Failure, F::EmptyInput, SdkCopy::RedeemEmpty, 0, false},
        {"E_BUSY", Refused("REDEEM_BUSY"), K::Failure, F::Busy, SdkCopy::RedeemFailed, 0, false},
        {"E_NOTREADY", Refused("SDK_NOT_READY"), K::Failure, F::NotReady, SdkCopy::RedeemFailed, 0, false},
        {"E_NET", Refused("NETWORK_ERROR"), K::Failure, F::Network, SdkCopy::RedeemNetwork, 0, false},
        {"E_AUTHNET", Refused("AUTH_NETWORK"), K::Failure, F::Network, SdkCopy::RedeemNetwork, 0, false},
        {"E_INVALID", Refused("REDEEM_INVALID_CODE"), K::Failure, F::InvalidCode, SdkCopy::RedeemInvalid, 0, false},
        {"E_ACTIVITY", Refused("ACTIVITY_UNAVAILABLE"), K::Failure, F::EventClosed, SdkCopy::RedeemEventEnded, 0,
         false},
        {"E_AUTH1", Refused("UNAUTHORIZED"), K::Failure, F::ServiceUnavailable, SdkCopy::RedeemFailed, 0, false},
        {"E_AUTH2", Refused("AUTH_FAILED"), K::Failure, F::ServiceUnavailable, SdkCopy::RedeemFailed, 0, false},
        {"E_AUTH3", Refused("AUTH_TOKEN_EXPIRED"), K::Failure, F::ServiceUnavailable, SdkCopy::RedeemFailed, 0, false},
        {"E_AUTH4", Refused("AUTH_SERVER"), K::Failure, F::ServiceUnavailable, SdkCopy::RedeemFailed, 0, false},
        {"E_RESP", Refused("RESPONSE_INVALID"), K::Failure, F::Unknown, SdkCopy::RedeemFailed, 0, false},
        {"E_UNKNOWN", Refused("XYZ"), K::Failure, F::Unknown, SdkCopy::RedeemFailed, 0, false},
        {"E_NONE", R"({"ok":false})", K::Failure, F::Unknown, SdkCopy::RedeemFailed, 0, false},
        {"E_CASE", Refused("network_error"), K::Failure, F::Unknown, SdkCopy::RedeemFailed, 0, false},
        {"SR_REACHED", sr("You have reached the limit"), K::Failure, F::AlreadyUsed, SdkCopy::RedeemAlreadyUsed, 0,
         false},
        {"SR_USED", sr("already used"), K::Failure, F::AlreadyUsed, SdkCopy::RedeemAlreadyUsed, 0, false},
        {"SR_USED_BACKEND", sr("You have already used this code"), K::Failure, F::AlreadyUsed,
         SdkCopy::RedeemAlreadyUsed, 0, false},
        {"SR_USED_ZH", sr("已达到该兑换码的使用上限"), K::Failure, F::AlreadyUsed, SdkCopy::RedeemAlreadyUsed, 0, false},
        {"SR_EXPIRED", sr("Expired"), K::Failure, F::Expired, SdkCopy::RedeemExpired, 0, false},
        {"SR_EXPIRED_ZH", sr("已过期"), K::Failure, F::Expired, SdkCopy::RedeemExpired, 0, false},
        {"SR_CLOSED", sr("closed"), K::Failure, F::EventClosed, SdkCopy::RedeemEventEnded, 0, false},
        {"SR_CLOSED_ZH", sr("已关闭"), K::Failure, F::EventClosed, SdkCopy::RedeemEventEnded, 0, false},
        {"SR_ENDED_ZH", sr("活动已结束"), K::Failure, F::EventClosed, SdkCopy::RedeemEventEnded, 0, false},
        {"SR_NOTFOUND", sr("Not found"), K::Failure, F::InvalidCode, SdkCopy::RedeemInvalid, 0, false},
        {"SR_LIMIT", sr("USAGE LIMIT REACHED"), K::Failure, F::InvalidCode, SdkCopy::RedeemInvalid, 0, false},
        {"SR_MISSING_ZH", sr("不存在"), K::Failure, F::InvalidCode, SdkCopy::RedeemInvalid, 0, false},
        {"SR_INVALID_ZH", sr("无效"), K::Failure, F::InvalidCode, SdkCopy::RedeemInvalid, 0, false},
        {"SR_EMPTY", sr("cannot be empty"), K::Failure, F::EmptyInput, SdkCopy::RedeemEmpty, 0, false},
        {"SR_ISEMPTY", sr("is empty"), K::Failure, F::EmptyInput, SdkCopy::RedeemEmpty, 0, false},
        {"SR_EMPTY_ZH", sr("不能为空"), K::Failure, F::EmptyInput, SdkCopy::RedeemEmpty, 0, false},
        {"SR_OTHER", sr("other"), K::Failure, F::Unknown, SdkCopy::RedeemFailed, 0, false},
        {"SR_BLANK", sr(""), K::Failure, F::Unknown, SdkCopy::RedeemFailed, 0, false},
        {"SR_BOTH", sr("you have reached the usage limit reached"), K::Failure, F::AlreadyUsed,
         SdkCopy::RedeemAlreadyUsed, 0, false},
    };
    StartFlow();
    // The rows share one flow and one save, so each must bring the flow back to Idle or the next
    // submit is refused as busy. Their transaction keys differ, because a key already paid would
    // not pay again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        finished.clear();
        tips.clear();
        // Gems pile up over the rows, 250 by the end, so each row is judged by its difference.
        const int32_t before = Gems();
        ASSERT_EQ(flow->Submit(c.code), RedeemRequestResult::Accepted);
        EXPECT_EQ(flow->State(), RedeemState::WaitingResult);
        EXPECT_EQ(LastRedeemCall(), std::string("redeem ") + c.code);
        Answer(c.payload);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].Kind, c.kind);
        EXPECT_EQ(finished[0].Failure, c.failure);
        EXPECT_EQ(finished[0].Message, c.tip);
        EXPECT_EQ(tips, std::vector<std::string>{std::string(c.tip)});
        EXPECT_EQ(Gems() - before, c.gems);
        EXPECT_EQ(flow->State(), RedeemState::Idle);
        // The key is read back from the payload itself and is empty for answers that carry none.
        // For OKTEXT and OKMISSING it is a real key, so the lookup proves that a malformed success
        // left no receipt.
        const auto key = nlohmann::json::parse(c.payload).value("transactionKey", std::string());
        const RedeemReceiptRecord* receipt = Receipts()->Find(key);
        EXPECT_EQ(receipt && receipt->IsPending(), c.receiptKept);
        if (c.gems > 0) {
            EXPECT_EQ(finished[0].TransactionKey, key);
            ASSERT_EQ(finished[0].Rewards.size(), 1u);
            EXPECT_EQ(finished[0].Rewards[0].Amount, 50);
            // Delivery marks the receipt and leaves it in the store; it is removed later, when
            // pending receipts are next resumed.
            ASSERT_TRUE(receipt);
            EXPECT_FALSE(receipt->IsPending());
        }
    }
    EXPECT_EQ(LoggedCount("redeem_reward_filtered skipped=0 unknown=1 unparsable=False"), 2);  // MIXED, ONLYUNK
    EXPECT_TRUE(Logged("redeem_reward_filtered skipped=0 unknown=0 unparsable=True"));
    // What reached the disk: the five gifts, the receipts of the three with nothing to pay.
    EXPECT_EQ(Receipts()->FindPending(Account()).size(), 3u);
    // One ledger key for each paid row: OK50, ARR50, REW50, MAP50 and MIXED. The three unpayable
    // gifts must not appear here, or they would count as paid.
    EXPECT_EQ(SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY)->ProcessedKeys.size(), 5u);
}

// The flow is built by hand, not by StartFlow, so that the first submit meets a host that has not
// started. The checks then go from readiness over the input to an attempt already under way.
TEST_F(RedeemFlowTest, WhatCannotBeSubmittedIsRefusedWithoutAskingTheHost) {
    flow = std::make_unique<RedeemFlow>();
    EXPECT_EQ(flow->Submit("OK50"), RedeemRequestResult::RejectedNotReady);  // the host is not ready
    EXPECT_EQ(LastTip(), SdkCopy::RedeemFailed);
    // Neither the host nor the ready event names a user now, so the host counts as ready while
    // there is no account a gift could be booked to.
    host->userId.reset();  // ready, but nobody to pay
    SdkHost::Start();
    SdkHost::OnRawEvent("BootstrapReady", "{}");
    ASSERT_TRUE(SdkHost::IsReady());
    EXPECT_EQ(flow->Submit("OK50"), RedeemRequestResult::RejectedNotReady);
    host->userId = "u-0001";

    tips.clear();
    EXPECT_EQ(flow->Submit(" \t "), RedeemRequestResult::RejectedEmpty);
    EXPECT_EQ(LastTip(), SdkCopy::RedeemEmpty);
    // Counted in characters after trimming: 129 two-byte letters are too long, 128 are not.
    std::string letters;
    // Each letter takes two bytes in UTF-8, so this is 258 bytes but 129 characters, one over the
    // limit of 128.
    for (int i = 0; i < 129; ++i) letters += "é";
    EXPECT_EQ(flow->Submit("  " + letters + "  "), RedeemRequestResult::RejectedTooLong);
    EXPECT_EQ(LastTip(), SdkCopy::RedeemInvalid);
    // Covers all four refusals above: the host not ready, no user, a blank code and one that is
    // too long.
    EXPECT_EQ(RedeemCalls(), 0);

    // Two bytes are one letter, which leaves 128 characters in 256 bytes. A limit counted in bytes
    // would still refuse it.
    letters.resize(letters.size() - 2);
    EXPECT_EQ(flow->Submit("  " + letters + "  "), RedeemRequestResult::Accepted);
    // The spaces around the code are gone by the time it reaches the host.
    EXPECT_EQ(LastRedeemCall(), "redeem " + letters);
    EXPECT_FALSE(flow->CanSubmit());
    EXPECT_EQ(flow->Submit("OK50"), RedeemRequestResult::RejectedBusy);
    EXPECT_EQ(RedeemCalls(), 1);
    // The tracking event carries a hash of the code, never the code itself. The hash is taken of
    // the trimmed text, the same text the host received.
    const std::string submitted =
        R"(track host_redeem_submitted {"code_hash8":")" + SdkDiagnostics::Hash8(letters) + R"("})";
    EXPECT_NE(std::find(host->calls.begin(), host->calls.end(), submitted), host->calls.end());
}

// The player saw the time-out; the gems still come, once, with the page told by LateResolved.
TEST_F(RedeemFlowTest, AnAnswerAfterTheTimeOutIsPaidSilentlyAndReportedLate) {
    StartFlow();
    std::vector<RedeemState> states;
    // Added before the first submit so that the list below holds the whole life of one attempt,
    // from Submitting back to Idle.
    flow->AddStateChanged([&](RedeemState s) { states.push_back(s); });
    ASSERT_EQ(flow->Submit("SLOW70"), RedeemRequestResult::Accepted);
    // Together with the next step this brackets the time-out: nothing at 59.5 seconds, an outcome
    // by 60.5. A change to the limit has to move both numbers.
    app.RunSeconds(59.5);
    EXPECT_TRUE(finished.empty());
    app.RunSeconds(1);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].Kind, RedeemOutcomeKind::TimedOut);
    EXPECT_EQ(finished[0].Failure, RedeemFailure::ServiceUnavailable);
    EXPECT_EQ(tips, std::vector<std::string>{std::string(SdkCopy::RedeemFailed)});
    EXPECT_EQ(flow->State(), RedeemState::TimedOut);
    // A time-out ends the wait for the player, not the attempt. The host still owes an answer, and
    // until it comes a new code is refused so that the two cannot be confused.
    EXPECT_EQ(flow->Submit("OK50"), RedeemRequestResult::RejectedBusy);
    EXPECT_TRUE(Logged("redeem_timeout"));

    Answer(Granted("rd-slow", kFifty));
    EXPECT_EQ(Gems(), 50);
    // An attempt reports through Finished once. What arrives after the time-out goes to the late
    // listeners only, so the count stays at one.
    EXPECT_EQ(finished.size(), 1u);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].Kind, RedeemOutcomeKind::LateSuccess);
    EXPECT_TRUE(late[0].IsSuccess());
    EXPECT_EQ(tips.size(), 1u);  // no second toast
    EXPECT_EQ(flow->State(), RedeemState::Idle);
    // The late answer goes from TimedOut straight to Delivering, without passing through
    // WaitingResult again.
    EXPECT_EQ(states, (std::vector<RedeemState>{RedeemState::Submitting, RedeemState::WaitingResult,
                                                RedeemState::TimedOut, RedeemState::Delivering, RedeemState::Idle}));

    // A late refusal is reported late too, also without a toast.
    ASSERT_EQ(flow->Submit("NEVER"), RedeemRequestResult::Accepted);
    // Past the 60-second limit with a second to spare, so the refusal that follows counts as late.
    app.RunSeconds(61);
    Answer(Refused("REDEEM_INVALID_CODE"));
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[1].Kind, RedeemOutcomeKind::LateFailure);
    EXPECT_EQ(late[1].Failure, RedeemFailure::InvalidCode);
    EXPECT_EQ(tips.size(), 2u);  // the second time-out's
}

// The host sending a success twice, or again after a restart, or after the attempt was reset.
TEST_F(RedeemFlowTest, ASuccessThatComesAgainOrWithNobodyWaitingIsPaidOnce) {
    StartFlow();
    ASSERT_EQ(flow->Submit("DUP"), RedeemRequestResult::Accepted);
    Answer(Granted("rd-dup", kFifty));
    // The first answer has already brought the flow back to Idle, so this one finds nobody
    // waiting. Its key is in the ledger, which is why it is logged as a duplicate and adds neither
    // gems nor an outcome.
    Answer(Granted("rd-dup", kFifty));
    EXPECT_EQ(Gems(), 50);
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_TRUE(Logged("redeem_result_duplicate"));

    Restart();  // the host re-delivers at its start: nobody waits, the ledger answers
    Answer(Granted("rd-dup", kFifty));
    EXPECT_EQ(Gems(), 50);

    // An old answer sent again while a new code waits is not taken for the new code's answer.
    tips.clear();
    ASSERT_EQ(flow->Submit("OK50"), RedeemRequestResult::Accepted);
    // The key tells the two apart: `rd-dup` is already in the ledger, so the answer is dropped and
    // the attempt for OK50 goes on waiting.
    Answer(Granted("rd-dup", kFifty));
    EXPECT_EQ(Gems(), 50);
    EXPECT_TRUE(tips.empty());
    EXPECT_FALSE(flow->CanSubmit());  // still waiting for its own
    Answer(Granted("rd-ok50", kFifty));
    EXPECT_EQ(Gems(), 100);
    EXPECT_EQ(tips, std::vector<std::string>{std::string(SdkCopy::RedeemSuccess)});
    Restart();
    // Lowers the balance from 100 to 50, so that the gift paid below shows as 100. The restart
    // before it has also emptied the lists of tips and outcomes.
    CurrencyController::Set(CurrencyType::Gems, 50);

    // A reset while the host still works on a code: its answer is paid, quietly.
    ASSERT_EQ(flow->Submit("OK50"), RedeemRequestResult::Accepted);
    // Attaching again drops the attempt without an outcome, yet the host is still working on the
    // code. The answer then comes under a key the ledger has not seen, so it must be paid although
    // no attempt is left to report to.
    flow->Attach();
    EXPECT_EQ(flow->State(), RedeemState::Idle);
    Answer(Granted("rd-after-reset", kFifty));
    EXPECT_EQ(Gems(), 100);
    EXPECT_TRUE(finished.empty() && late.empty());
    EXPECT_TRUE(tips.empty());
    EXPECT_FALSE(Receipts()->Find("rd-after-reset")->IsPending());
}

// Sign-out or an account switch while the code was out: nothing is paid to whoever is there
// now; the receipt waits for the account that asked.
TEST_F(RedeemFlowTest, AnAnswerAfterAnAccountSwitchPaysOnlyTheAccountThatAsked) {
    StartFlow();
    ASSERT_EQ(flow->Submit("AFTER_SIGNOUT"), RedeemRequestResult::Accepted);
    // Only the id changes and no event is sent, so the flow has to compare the account when the
    // answer comes in, not rely on being told about the switch.
    host->userId = "u-0002";
    Answer(Granted("rd-switch", kFifty));
    EXPECT_EQ(Gems(), 0);
    EXPECT_TRUE(finished.empty());  // silent unless the attempt had timed out
    EXPECT_TRUE(tips.empty());
    EXPECT_TRUE(Logged("redeem_result_stale_session"));
    EXPECT_EQ(Receipts()->Find("rd-switch"), nullptr);  // not in u-0002's save
    // The gift is held in the flow's memory under the account that asked, because the save now
    // open belongs to someone else.
    ASSERT_EQ(flow->UndurableReceipts().size(), 1u);
    EXPECT_EQ(flow->UndurableReceipts()[0].AccountId, Account("u-0001"));
    EXPECT_EQ(flow->State(), RedeemState::Idle);

    // After a time-out the page hears of it.
    host->userId = "u-0001";
    // A receipt held in memory does not block new codes.
    ASSERT_EQ(flow->Submit("SLOW70"), RedeemRequestResult::Accepted);
    app.RunSeconds(61);
    host->userId = "u-0002";
    Answer(Refused("NETWORK_ERROR"));
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].Kind, RedeemOutcomeKind::LateFailure);
    // The answer itself said NETWORK_ERROR, but the account is checked first, so the page hears
    // that the session ended and not what the host replied.
    EXPECT_EQ(late[0].Failure, RedeemFailure::SessionExpired);

    // The account that asked comes back: its gift is paid.
    host->userId = "u-0001";
    // Resuming tries the held receipts again and now finds the account that asked. The 50 gems are
    // those of `rd-switch`; the refused SLOW70 left nothing to pay.
    flow->ResumePendingReceipts();
    EXPECT_EQ(Gems(), 50);
    EXPECT_TRUE(flow->UndurableReceipts().empty());
}

// The receipt is what carries a granted gift across a failed write and a restart.
TEST_F(RedeemFlowTest, AReceiptIsDeliveredOnceAcrossAFailedWriteAndRestarts) {
    StartFlow();
    // Writes are made to fail before the code goes out, so the flow cannot store the receipt when
    // the answer comes. The fault lasts until the Reset further down.
    fs->Inject({.call = test_support::FsCall::Write, .nth = 1, .times = 0});
    ASSERT_EQ(flow->Submit("OK50"), RedeemRequestResult::Accepted);
    Answer(Granted("rd-pending", kFifty));
    ASSERT_EQ(finished.size(), 1u);
    // The gift was granted but not handed over. The outcome has its own failure for that, while
    // the player reads the general failure tip.
    EXPECT_EQ(finished[0].Failure, RedeemFailure::DeliveryPending);
    EXPECT_EQ(LastTip(), SdkCopy::RedeemFailed);
    EXPECT_EQ(Gems(), 0);  // never paid before its receipt is on disk
    EXPECT_TRUE(Logged("redeem_receipt_required_but_not_durable tx=" + SdkDiagnostics::Hash8("rd-pending")));
    // The failed record is taken out of the store again as well, so the save in memory does not
    // claim a receipt the disk lacks. The copy in the flow is then the only one.
    EXPECT_EQ(Receipts()->Find("rd-pending"), nullptr);
    EXPECT_EQ(flow->UndurableReceipts().size(), 1u);

    // The same process starts again with a working disk: the kept receipt is retried and paid.
    fs->Reset();
    flow->ResumePendingReceipts();
    EXPECT_EQ(Gems(), 50);
    EXPECT_TRUE(flow->UndurableReceipts().empty());
    EXPECT_EQ(Receipts()->Find("rd-pending"), nullptr);  // delivered, then purged

    // A receipt that reached the disk but not its delivery (a crash in between).
    RedeemReceiptRecord crashed{"rd-crash", kFifty, Account(), 1, engine::Time::UtcNowUnixMillis() / 1000,
                                RedeemReceiptRecord::StatePending};
    // Written without a ledger entry, which is just what a stop between storing the receipt and
    // paying it leaves behind. The ledger does not know the key, so the next start has to pay.
    Receipts()->AddOrReplace(crashed);
    Commit();
    Restart();
    EXPECT_EQ(Gems(), 100);
    EXPECT_TRUE(Logged("redeem_receipt_resumed tx=" + SdkDiagnostics::Hash8("rd-crash")));
    // A second start must find the gift settled on disk: the balance stays at 50 + 50 and no
    // receipt is left to resume.
    Restart();
    EXPECT_EQ(Gems(), 100);
    EXPECT_TRUE(Receipts()->Receipts.empty());
}

// Pending receipts are paid before the purge; what a turned-back clock stamped "later" stays.
TEST_F(RedeemFlowTest, ThePurgeRunsAfterPendingReceiptsArePaid) {
    // Receipt times are in whole seconds, so the clock's milliseconds are divided by 1000 and
    // `day` is 86400.
    const int64_t now = engine::Time::UtcNowUnixMillis() / 1000;
    const int64_t day = 24 * 60 * 60;
    const auto record = [&](std::string key, std::string reward, int64_t at, int32_t state,
                            const std::string& user = "u-0001") {
        return RedeemReceiptRecord{std::move(key), std::move(reward), Account(user), 1, at, state};
    };
    // Readable JSON whose only item is unknown. It stays pending whatever is tried, so whether it
    // survives depends on its age alone.
    const std::string unpayable = R"({"7":3})";
    auto store = Receipts();
    // The age limit lies between the 6 and 8 days used here: the unpayable gift goes at 8 and
    // stays at 6. A stamp one day ahead gives a negative age and is kept. A delivered receipt goes
    // after only a day, one without a key goes unpaid, and the other account's is left alone.
    store->Receipts = {
        record("old-payable", kFifty, now - 8 * day, RedeemReceiptRecord::StatePending),
        record("old-unpayable", unpayable, now - 8 * day, RedeemReceiptRecord::StatePending),
        record("future-unpayable", unpayable, now + day, RedeemReceiptRecord::StatePending),
        record("recent-unpayable", unpayable, now - 6 * day, RedeemReceiptRecord::StatePending),
        record("recent-delivered", kFifty, now - day, RedeemReceiptRecord::StateDelivered),
        record("other-account", kFifty, now - day, RedeemReceiptRecord::StatePending, "u-0002"),
        record("", kFifty, now, RedeemReceiptRecord::StatePending),
    };
    Commit();
    StartFlow();
    // Exactly one gift, `old-payable`. A purge that ran first would have dropped it at 8 days and
    // left 0; paying the other account's receipt, the delivered one or the one without a key would
    // give more than 50.
    EXPECT_EQ(Gems(), 50);
    std::vector<std::string> kept;
    for (const auto& r : Receipts()->Receipts) kept.push_back(r.TransactionKey);
    // Compared as a list, so the survivors must also keep their order in the store.
    EXPECT_EQ(kept, (std::vector<std::string>{"future-unpayable", "recent-unpayable", "other-account"}));
    // And on disk.
    Restart();
    EXPECT_EQ(Receipts()->Receipts.size(), 3u);
    EXPECT_EQ(Gems(), 50);
}

// Answers that come before start-up settled the save wait, and are handled once it has.
TEST_F(RedeemFlowTest, AnswersWaitBehindTheGateUntilStartUpResumesTheReceipts) {
    host->userId = "u-0001";
    // The steps of StartFlow by hand, stopping short of ResumePendingReceipts, so that the gate is
    // still shut when the answer arrives.
    SdkHost::Start();
    SdkHost::OnRawEvent("BootstrapReady", R"({"userId":"u-0001"})");
    flow = std::make_unique<RedeemFlow>();
    Answer(Granted("rd-early", kFifty));
    EXPECT_EQ(flow->HeldResultCount(), 1u);
    EXPECT_EQ(Gems(), 0);
    // Opens the gate and handles the held answer within the same call. Nobody submitted this code
    // in the present run, and it is paid all the same.
    flow->ResumePendingReceipts();
    EXPECT_EQ(flow->HeldResultCount(), 0u);
    EXPECT_EQ(Gems(), 50);
}

// The rest of the services, as far as the gift-code page needs them.
struct IdleReadiness : ISdkReadiness {
    // Host state, readiness and user id come from the real SdkHost, so the page and the flow see
    // the same answer. Only the change events are left out: the empty subscription means a
    // listener is never called.
    SdkHostState State() const override { return SdkHost::State(); }
    bool IsReady() const override { return SdkHost::IsReady(); }
    bool CanPayments() const override { return false; }
    std::string UserId() const override { return SdkHost::UserId(); }
    engine::Subscription AddStateChanged(std::function<void(SdkHostState)>) override { return {}; }
    void RemoveStateChanged(engine::Subscription) override {}
};
// A shop with nothing in it. It never changes, so its listeners are dropped and the open, close
// and resume notices do nothing.
struct NoStore : IStoreCatalog {
    std::shared_ptr<const StoreCatalogView> Current() const override { return StoreCatalogView::Unavailable(); }
    engine::Subscription AddChanged(std::function<void(std::shared_ptr<const StoreCatalogView>)>) override {
        return {};
    }
    void RemoveChanged(engine::Subscription) override {}
    void NotifyOpened() override {}
    void NotifyClosed() override {}
    void NotifyForegroundResumed() override {}
};
// Never busy and refuses each purchase, so nothing on this side can hold the gift-code page back.
struct NoPurchases : IPurchaseEntry {
    bool IsBusy() const override { return false; }
    engine::Subscription AddBusyChanged(std::function<void(bool)>) override { return {}; }
    void RemoveBusyChanged(engine::Subscription) override {}
    PurchaseRequestResult TryPurchase(const StoreIapOffer*, std::string_view) override {
        return PurchaseRequestResult::NotReady;
    }
};

// The popup over the real flow: the player cannot type or leave while a code is out, gets the
// field back for what they must fix, and finds it empty after a gift.
TEST_F(RedeemFlowTest, ThePageHoldsThePlayerWhileACodeIsOut) {
    StartFlow();
    // The redeem service points at the fixture's flow with a deleter that does nothing, so the
    // `unique_ptr` stays the sole owner and the flow is not freed twice. The registered pointer
    // does not keep the flow alive, so nothing may use the service once `flow` is reset.
    SdkServices::Register(std::make_shared<IdleReadiness>(), std::make_shared<NoStore>(),
                          std::make_shared<NoPurchases>(), std::shared_ptr<IRedeemEntry>(flow.get(), [](auto*) {}),
                          nullptr);
    engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
    engine::Node* root = engine::ui::CreateCanvas("UI", 0);
    auto* opener = engine::ui::CreateButton("Gift Code Button", root, "Gift code");
    GiftCodeOpenButton::Attach(opener);
    opener->onClick.Invoke();
    EXPECT_TRUE(log.PlatformErrors("[GiftCodeOpenButton]").size() == 1);  // no page controller yet

    auto* ui = root->AddComponent<UIController>();
    ui->cachedPages.Add<GiftCodePage>(GiftCodePage::Create);
    ui->Init();
    ui->InitPages();
    app.RunFrames(1);
    opener->onClick.Invoke();
    app.RunSeconds(0.5);
    auto* page = UIController::GetPage<GiftCodePage>();
    ASSERT_TRUE(page && page->IsPageDisplayed());
    EXPECT_TRUE(page->codeInput->isFocused());
    // The same 128 the flow enforces, so a code the field accepts is not then refused for its
    // length.
    EXPECT_EQ(page->codeInput->characterLimit, 128);
    EXPECT_GT(page->PanelScale(), 0);

    // Focus is taken away first; otherwise the check after the claim would pass merely because the
    // field had kept it since opening.
    page->codeInput->Blur();
    page->OnClaimClicked();  // nothing typed: the toast, and the field to type in
    EXPECT_EQ(LastTip(), SdkCopy::RedeemEmpty);
    EXPECT_TRUE(page->codeInput->isFocused());

    page->codeInput->SetText("OK50");
    page->OnClaimClicked();
    EXPECT_EQ(LastRedeemCall(), "redeem OK50");
    EXPECT_TRUE(page->IsBusy());
    EXPECT_FALSE(page->codeInput->interactable);
    EXPECT_FALSE(page->claimButton->interactable);
    EXPECT_FALSE(page->closeButton->interactable);
    EXPECT_TRUE(page->busyBlocker->activeSelf());
    // Calls the handler directly, past the disabled button, so the page itself has to refuse to
    // close while a code is out. The half second that follows is as long as the closing further
    // down is given.
    page->OnCloseClicked();
    app.RunSeconds(0.5);
    EXPECT_TRUE(page->IsPageDisplayed());

    Answer(Granted("rd-page", kFifty));
    EXPECT_EQ(Gems(), 50);
    // A paid gift empties the field and does not focus it again, unlike the empty claim above,
    // which returned the focus.
    EXPECT_EQ(page->codeInput->text(), "");
    EXPECT_FALSE(page->codeInput->isFocused());
    EXPECT_TRUE(page->claimButton->interactable && page->closeButton->interactable);
    EXPECT_FALSE(page->busyBlocker->activeSelf());

    bool closed = false;
    // Only the address is compared, so the callback does not look into a page that is on its way
    // out. It writes to the local `closed`, so it must be unsubscribed before the test ends.
    const auto token = UIController::PageClosed.Subscribe([&](UIPage* p, std::type_index) { closed |= p == page; });
    page->OnCloseClicked();
    app.RunSeconds(0.5);  // a cached page goes with its closing: `page` is not used after this
    EXPECT_TRUE(closed);
    UIController::PageClosed.Unsubscribe(token);
    // The canvas, with the controller and the opener on it, is taken down here and given a frame
    // to go, because TearDown resets the commerce, the save and the SDK but not the UI.
    engine::Node::Destroy(root);
    app.RunFrames(1);
    ResetUiForTests();
}

}  // namespace
}  // namespace game
