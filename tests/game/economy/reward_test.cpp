// Rewards: bundles paid in the frame of the grant and saved, previews, rewards read from
// configuration, priced products, and flights into the header that credit first.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/node.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/audio.h"
#include "engine/ui/button.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/widgets.h"
#include "game/core/reset_for_tests.h"
#include "game/economy/currency_controller.h"
#include "game/economy/currency_reward.h"
#include "game/economy/currency_rewards_holder.h"
#include "game/economy/economy_registration.h"
#include "game/economy/energy_controller.h"
#include "game/economy/energy_reward.h"
#include "game/economy/reward_bundle.h"
#include "game/economy/reward_reader.h"
#include "game/economy/rewards_map.h"
#include "game/economy/rewards_popup.h"
#include "game/economy/ui/currency_reward_view.h"
#include "game/economy/ui/energy_reward_view.h"
#include "game/economy/ui/reward_fly_controller.h"
#include "game/economy/ui/single_reward.h"
#include "game/economy/ui/ui_currency_button.h"
#include "game/economy/ui/ui_header.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/save/simple_value_saves.h"
#include "game/scene/game_scene.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/ui/ui_controller.h"
#include "game/tutorial/first_start_tutorial.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using game::CurrencyController;
using game::CurrencyType;
using game::EnergyController;
using nlohmann::json;

namespace {

// A save controller over a temp folder, coins (with preview pictures), gems and energy at its
// cap of 50; every change is counted as its listeners see it.
class RewardTest : public ::testing::Test {
protected:
    // Runs in a fixed order: keys, reward map and save factory are registered first, then the save
    // is loaded, and only then are the controllers built and listened to. A subclass that needs
    // more, such as a scene, adds it after calling this.
    void SetUp() override {
        game::RegisterSaveKeys();
        game::GeneratedRewardsMap::Register();
        auto folder = dir.Path();
        // The factory is static and outlives this function, so the lambda holds its own copy of
        // the folder path. TearDown clears it so that the next test does not write into this
        // test's folder.
        game::SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
        app.LoadEmptyScene();
        owner = engine::Node::Create("[Initializer]");
        // The node hosts the loading routine, and a derived fixture loads another scene later, so
        // it has to survive scene changes.
        engine::Node::DontDestroyOnLoad(owner);
        owner->AddComponent<Host>()->StartRoutine(saveModule.InitAsync(owner));
        saveModule.autoSaveDelay = 0;
        // Loading is a routine that advances with frames, so frames are run until it reports done.
        // The limit of 30 keeps a load that never finishes from hanging the test run.
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);

        game::Currency coins;
        coins.currencyType = CurrencyType::Coins;
        coins.defaultAmount = 100;
        coins.icon = "🪙";
        // Written out of order: the currency sorts them.
        coins.previewSettings.emplace();
        coins.previewSettings->overrides = {{500, "💰"}, {100, "🪙"}};
        game::Currency gems;
        gems.currencyType = CurrencyType::Gems;
        gems.defaultAmount = 10;
        gems.icon = "💎";
        gems.floatingCloud.addToCloud = false;  // no "Gems" cloud in the scene
        database.currencies = {coins, gems};
        currencies = std::make_unique<CurrencyController>(database);
        energy = std::make_unique<EnergyController>(game::EnergyData{});
        // Subscribed after the controllers are built, so `seen` starts empty and records only what
        // the test itself causes. Each entry is the currency and the difference, not the new
        // balance: 100 coins going to 250 is recorded as {Coins, 150}.
        changes = CurrencyController::SubscribeGlobalCallback(
            [this](game::Currency* c, int32_t diff) { seen.emplace_back(c->Type(), diff); });
        // Only the number of notifications matters here, so both arguments are ignored; the tests
        // read the balance itself from the controller.
        energyChanges = EnergyController::OnEnergyChanged.Subscribe([this](int32_t, int32_t) { ++energyEvents; });
    }
    // Takes things down in the reverse of SetUp: scene nodes go first, with a frame to finish,
    // while the controllers they may use still exist; then the controllers, and then the save
    // module. The static state is reset last, since it would otherwise carry over into the next
    // test in the same process.
    void TearDown() override {
        engine::SceneManager::Instance().UnloadAll();
        app.RunFrames(1);
        currencies.reset();
        energy.reset();
        saveModule.Unload();
        app.RunFrames(1);
        game::SaveController::wrapperFactory = nullptr;
        engine::SceneManager::Instance().ClearRegistrations();
        engine::Audio::Instance().Shutdown();
        game::ResetSaveForTests();
        game::ResetEconomyForTests();
        game::ResetCoreForTests();
    }

    bool SaveIsDirty() { return game::SaveController::instance->manager->defaultFile->IsDirty(); }
    // Forces a save and returns the text of the file on disk. It also leaves the save not dirty,
    // so tests call it just before a grant and drop the result: a dirty flag seen afterwards can
    // then only come from that grant.
    std::string SaveText() {
        game::SaveController::Save(true, false);
        std::string text;
        EXPECT_TRUE(engine::FileSystem::Real()->ReadAll(dir / "save.save", text).Ok());
        return text;
    }
    // Builds a new object on each call, so a test may change the one it gets, for example by
    // adding a second currency, without touching another reward.
    static std::shared_ptr<game::CurrencyReward> Coins(int32_t amount) {
        auto r = std::make_shared<game::CurrencyReward>();
        r->currencies = {{CurrencyType::Coins, amount}};
        return r;
    }
    static std::shared_ptr<game::EnergyReward> Energy(int32_t amount) {
        auto r = std::make_shared<game::EnergyReward>();
        r->amount = amount;
        return r;
    }

    // An empty component, needed only because a routine has to be started on some component of the
    // node.
    struct Host : engine::Component {};
    // Members are destroyed in the reverse of this order, so the app shuts down before the temp
    // folder is removed and before log capture ends.
    test_support::LogCapture log;
    test_support::TempDir dir;
    test_support::HeadlessApp app;
    engine::Node* owner = nullptr;
    game::SaveInitModule saveModule;
    game::CurrencyDatabase database;
    std::unique_ptr<CurrencyController> currencies;
    std::unique_ptr<EnergyController> energy;
    engine::Subscription changes, energyChanges;
    std::vector<std::pair<CurrencyType, int32_t>> seen;
    int energyEvents = 0;
};

}  // namespace

// The bundle pays every reward it holds exactly once, in the call, above the energy cap, and
// all of it is in the next save; empty and missing slots are skipped.
TEST_F(RewardTest, ABundlePaysEachRewardOnceInTheFrameOfTheGrantAndSaves) {
    // One reward with two currencies, so a single grant has to report two separate changes, in the
    // order the currencies are listed.
    auto coinsAndGems = Coins(150);
    coinsAndGems->currencies.push_back({CurrencyType::Gems, 3});
    game::RewardBundle bundle;
    auto slot = [](std::shared_ptr<game::Reward> r) {
        return std::make_shared<game::SimpleReward>(game::SimpleReward{std::move(r)});
    };
    // Covers both kinds of empty slot: a missing slot, and a slot that holds no reward. Of the
    // four entries only the second and the fourth may come out of GetRewards, in that order.
    bundle.rewards = {nullptr, slot(Energy(50)), slot(nullptr), slot(coinsAndGems)};
    std::vector<std::string_view> kinds;
    for (const auto& r : bundle.GetRewards()) kinds.push_back(r->TypeName());
    EXPECT_EQ(kinds, (std::vector<std::string_view>{"EnergyReward", "CurrencyReward"}));
    EXPECT_FALSE(bundle.IsEmpty());
    // Energy has to start exactly at the cap of 50. Only then does a result of 100 after a reward
    // of 50 show that the cap was not applied.
    ASSERT_EQ(EnergyController::Current(), 50);
    SaveText();
    ASSERT_FALSE(SaveIsDirty());

    bundle.ApplyReward();

    EXPECT_EQ(CurrencyController::Get(CurrencyType::Coins), 250);
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Gems), 13);
    EXPECT_EQ(EnergyController::Current(), 100) << "energy rewards go past the cap";
    // The whole list is compared, so a second payment, a missing one or another order fails.
    // Balances alone would not show a change that was split into several notifications.
    const std::vector<std::pair<CurrencyType, int32_t>> once = {{CurrencyType::Coins, 150}, {CurrencyType::Gems, 3}};
    EXPECT_EQ(seen, once);
    EXPECT_EQ(energyEvents, 1);
    EXPECT_TRUE(SaveIsDirty()) << "the grant asks for a save in its own frame";
    const std::string text = SaveText();
    // Each currency is saved under its own key, with its value as a JSON string inside the outer
    // JSON, which is why the quotes are escaped in the text searched for. The closing brace after
    // 250 rules out a longer number that merely starts with those digits.
    EXPECT_NE(text.find(R"("key":"currency:0","json":"{\"amount\":250}")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("key":"currency:1","json":"{\"amount\":13}")"), std::string::npos) << text;
    // The trailing comma ends the number, so 1000 would not match, and it leaves the fields that
    // follow out of the comparison.
    EXPECT_NE(text.find(R"({\"Energy\":100,)"), std::string::npos) << text;

    // Walking the rewards again starts from the first slot; an empty bundle pays nothing.
    EXPECT_EQ(std::ranges::distance(bundle.GetRewards()), 2);
    game::RewardBundle empty;
    EXPECT_TRUE(empty.IsEmpty());
    // `seen` keeps its two entries from the first bundle, so an empty grant neither pays nor
    // notifies with a zero difference.
    empty.ApplyReward();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(RewardTest, PreviewsPictureEachAmountByItsCurrencysSettings) {
    struct Case {
        CurrencyType type;
        int32_t amount;
        const char* icon;
        const char* text;
    };
    // Sorted, the coin overrides are 100 and then 500. For 50 the first one greater is 100, giving
    // its picture; for 100 the entry 100 is not greater, so the search goes on to 500. The texts
    // also fix the short form: 1500 reads 1.5K and 12000 reads 12K without a decimal.
    const Case cases[] = {
        {CurrencyType::Coins, 50, "🪙", "50"},     // the first override above the amount
        {CurrencyType::Coins, 100, "💰", "100"},   // an override is above only when greater
        {CurrencyType::Coins, 150, "💰", "150"},
        {CurrencyType::Coins, 1500, "💰", "1.5K"}, // past the last override, the last one
        {CurrencyType::Gems, 12000, "💎", "12K"},  // no settings: the currency's icon
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        game::CurrencyReward reward;
        reward.currencies = {{c.type, c.amount}};
        const auto previews = reward.GetRewardPreviews();
        ASSERT_EQ(previews.size(), 1u);
        EXPECT_EQ(previews[0]->Icon(), c.icon);
        EXPECT_EQ(previews[0]->Text(), c.text);
        EXPECT_EQ(previews[0]->SortingOrder(), 10);
        EXPECT_FALSE(previews[0]->GetCustomTemplate());
    }
    // Settings without overrides show their own picture, or the icon without one.
    game::RewardPreviewSettings plain;
    plain.previewSprite = "👛";
    // Init passes in the currency's icon as the fallback. It is used only when the settings have
    // neither overrides nor a picture of their own, as the second object shows.
    plain.Init("🪙");
    EXPECT_EQ(plain.GetSprite(5), "👛");
    game::RewardPreviewSettings bare;
    bare.Init("🪙");
    EXPECT_EQ(bare.GetSprite(5), "🪙");

    EXPECT_TRUE(game::CurrencyReward{}.GetRewardPreviews().empty());
    const auto energyPreview = game::SimpleReward{Energy(20)}.GetPreview();
    ASSERT_NE(energyPreview, nullptr);
    EXPECT_EQ(energyPreview->Icon(), "⚡");
    EXPECT_EQ(energyPreview->Text(), "+20");
    EXPECT_EQ(energyPreview->SortingOrder(), 0);
    // A slot without a reward answers with a null preview, so a caller has to check for null
    // before using it.
    EXPECT_EQ(game::SimpleReward{}.GetPreview(), nullptr);

    game::RewardsSet set;
    // Four entries give two previews: the null one is skipped, and the currency reward with no
    // currencies adds none. Coins show the bare amount while energy puts a plus sign in front.
    set.rewards = {Coins(5), nullptr, Energy(3), std::make_shared<game::CurrencyReward>()};
    std::vector<std::string> texts;
    for (const auto& p : set.GetPreviews()) texts.push_back(p->Text());
    EXPECT_EQ(texts, (std::vector<std::string>{"5", "+3"}));
}

// What configuration files write reads into the same rewards; anything else is refused with
// its place named.
TEST_F(RewardTest, RewardsReadFromJsonAndEveryMistakeIsNamed) {
    // Null, an empty object and an object whose reward is null are all accepted ways to write an
    // empty slot; none of them is an error.
    const json good = json::parse(R"({"rewards": [
        null,
        {"reward": {"type": "EnergyReward", "amount": 20}},
        {},
        {"reward": null},
        {"reward": {"type": "CurrencyReward", "analyticsSource": "zone",
                    "currencies": [{"currencyType": "Coins", "amount": 100}, {"currencyType": "Gems", "amount": 2}]}}
    ]})");
    std::string error;
    auto bundle = game::RewardReader::TryReadBundle(good, "step", &error);
    ASSERT_TRUE(bundle) << error;
    // Empty slots keep their place in the list instead of being dropped, so all five entries are
    // there and an index in an error message matches the position in the file.
    ASSERT_EQ(bundle->rewards.size(), 5u);
    EXPECT_EQ(bundle->rewards[0], nullptr);
    std::vector<std::shared_ptr<game::Reward>> rewards;
    for (const auto& r : bundle->GetRewards()) rewards.push_back(r);
    ASSERT_EQ(rewards.size(), 2u);
    // The cast is to a reference, so a reward of the wrong kind throws and fails the test instead
    // of being read as something else.
    EXPECT_EQ(dynamic_cast<game::EnergyReward&>(*rewards[0]).amount, 20);
    auto& currency = dynamic_cast<game::CurrencyReward&>(*rewards[1]);
    EXPECT_EQ(currency.GetAmount(CurrencyType::Coins), 100);
    EXPECT_EQ(currency.GetAmount(CurrencyType::Gems), 2);
    EXPECT_EQ(currency.analyticsSource, "zone");
    // A null in place of the whole bundle reads as an empty bundle, not as a failure, so the
    // result can be used without a check here.
    EXPECT_TRUE(game::RewardReader::TryReadBundle(json(nullptr), "step", &error)->IsEmpty());

    struct Case {
        const char* text;
        const char* expected;
    };
    // Each expected text is searched for inside the message, so it may hold only the part that
    // matters. Places are counted from zero with empty slots included: a fault after a leading
    // null is reported at rewards[1]. 3000000000 is whole but above 2147483647, the most an
    // int32_t can hold, and 2.5 is refused rather than rounded. The unknown kind's message lists
    // the registered kinds, so a kind left registered by another test would change it.
    const Case cases[] = {
        {R"([1])", "step: a reward bundle must be an object"},
        {R"({"rewardz": []})", "step: unknown member \"rewardz\""},
        {R"({"rewards": {}})", "step: \"rewards\" must be an array"},
        {R"({"rewards": [5]})", "step.rewards[0]: a slot must be"},
        {R"({"rewards": [{"reward": {"amount": 5}}]})", "step.rewards[0].reward: \"type\" must name"},
        {R"({"rewards": [{"reward": {"type": "SpawnerReward"}}]})",
         "step.rewards[0].reward: \"type\" \"SpawnerReward\" is not a reward kind (CurrencyReward, EnergyReward)"},
        {R"({"rewards": [null, {"reward": {"type": "EnergyReward"}}]})",
         "step.rewards[1].reward: \"amount\" is missing"},
        {R"({"rewards": [{"reward": {"type": "EnergyReward", "amount": -5}}]})",
         "step.rewards[0].reward: \"amount\" must be a whole number from 0"},
        {R"({"rewards": [{"reward": {"type": "EnergyReward", "amount": 2.5}}]})", "\"amount\" must be a whole number"},
        {R"({"rewards": [{"reward": {"type": "EnergyReward", "amount": 5, "cap": false}}]})",
         "step.rewards[0].reward: unknown member \"cap\""},
        {R"({"rewards": [{"reward": {"type": "CurrencyReward",
                                     "currencies": [{"currencyType": "Gold", "amount": 1}]}}]})",
         "step.rewards[0].reward.currencies[0]: \"currencyType\" must be \"Coins\" or \"Gems\""},
        {R"({"rewards": [{"reward": {"type": "CurrencyReward",
                                     "currencies": [{"currencyType": "Coins", "amount": 3000000000}]}}]})",
         "step.rewards[0].reward.currencies[0]: \"amount\" must be a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each case so that a message left from the previous one cannot satisfy the
        // search.
        error.clear();
        EXPECT_FALSE(game::RewardReader::TryReadBundle(json::parse(c.text), "step", &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }

    // Another subsystem's kind reads once it has registered.
    struct Marker : game::Reward {
        void ApplyReward() override {}
        std::string_view TypeName() const override { return "MarkerReward"; }
    };
    EXPECT_FALSE(game::RewardReader::HasKind("MarkerReward"));
    game::RewardReader::RegisterKind("MarkerReward",
                                     [](const json&, const std::string&) { return std::make_shared<Marker>(); });
    auto marker = game::RewardReader::ReadReward(json{{"type", "MarkerReward"}}, "x");
    // Unregistered before the assertions, because a failed ASSERT returns at once and would leave
    // the kind registered for the tests that follow.
    game::RewardReader::UnregisterKind("MarkerReward");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->TypeName(), "MarkerReward");
}

// A priced product: the tap spends the price and pays the set in the same frame, the bought
// flag is saved with it, the views show the set and its cloud, and a one-time product stays
// gone on the next start.
TEST_F(RewardTest, APricedProductPaysItsSetInTheTapsFrameAndStaysBought) {
    struct Popup : game::IRewardsPopup {
        // Records how many previews it was given and keeps the close callback instead of calling
        // it, so the test decides when the popup closes. Returning true tells the caller that the
        // popup was shown.
        bool Display(const game::RewardPreviews& previews, std::function<void()> close) override {
            shown = previews.size();
            onClose = std::move(close);
            return true;
        }
        size_t shown = 0;
        std::function<void()> onClose;
    };
    // Makes a complete product under a canvas of its own. The ID is the same on every call, so a
    // product built after the purchase finds the bought flag saved by the first. The price is set
    // before the button is made, because the button is created from it.
    auto build = [&](std::shared_ptr<game::RewardsSet> set) {
        engine::Node* root = engine::ui::CreateCanvas("Shop", 0);
        engine::Node* item = engine::ui::CreateUINode("Product", root);
        auto* holder = item->AddComponent<game::CurrencyRewardsHolder>();
        holder->rewardID = "starter";
        holder->price = {CurrencyType::Gems, 4};
        holder->rewardSet = std::move(set);
        holder->priceButton = game::UICurrencyButton::Create("Price", item, holder->price);
        auto* coinsView = engine::ui::CreateUINode("Coins", item)->AddComponent<game::CurrencyRewardView>();
        coinsView->currencies = {{.currencyType = CurrencyType::Coins,
                                  .picture = engine::ui::CreateEmoji("Icon", coinsView->node(), ""),
                                  .amountText = engine::ui::CreateText("Amount", coinsView->node(), "", 40)}};
        auto* energyView = engine::ui::CreateUINode("Energy", item)->AddComponent<game::EnergyRewardView>();
        energyView->amountText = engine::ui::CreateText("Amount", energyView->node(), "", 40);
        holder->rewardsView = {coinsView, energyView};
        return holder;
    };
    auto set = std::make_shared<game::RewardsSet>();
    set->rewards = {Coins(1200), nullptr, Energy(20)};
    int received = 0;
    auto* holder = build(set);
    holder->rewardReceived.Subscribe([&] { ++received; });
    Popup popup;
    // Registered by address, so the local popup has to stay alive until the registration is reset
    // further down.
    game::RewardsPopup::Register(&popup);
    app.RunFrames(1);
    ASSERT_TRUE(holder->IsInitialized());
    auto* coinsView = dynamic_cast<game::CurrencyRewardView*>(holder->ViewOf(typeid(game::CurrencyRewardView)));
    ASSERT_NE(coinsView, nullptr);
    // A view writes the full amount after an x, unlike a preview, which would shorten 1200.
    EXPECT_EQ(coinsView->currencies[0].amountText->text, "x1200");
    EXPECT_EQ(coinsView->currencies[0].picture->emoji, "🪙");
    EXPECT_EQ(holder->node()->Find("Energy")->Find("Amount")->GetComponent<engine::ui::Text>()->text, "+20");
    SaveText();

    // The click is invoked directly, and no frame runs until the popup's callback is called below.
    // Everything checked in between therefore happened inside the click: gems 10 - 4 = 6, coins
    // 100 + 1200 = 1300, energy 50 + 20 = 70.
    holder->priceButton->node()->GetComponent<engine::ui::Button>()->onClick.Invoke();

    EXPECT_EQ(CurrencyController::Get(CurrencyType::Gems), 6);
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Coins), 1300);
    EXPECT_EQ(EnergyController::Current(), 70);
    EXPECT_TRUE(holder->Bought());
    EXPECT_FALSE(holder->node()->activeSelf());
    EXPECT_TRUE(SaveIsDirty());
    // The set has three entries, but its null one has no preview, so the popup gets two.
    EXPECT_EQ(popup.shown, 2u);
    EXPECT_EQ(received, 0) << "the popup is still open";
    popup.onClose();
    // The received event waits for the popup to close, although the set was already paid at the
    // tap. Listeners must not take it for the moment of payment.
    EXPECT_EQ(received, 1);
    EXPECT_NE(SaveText().find(R"("key":"CurrencyProduct_starter","json":"{\"value\":true}")"), std::string::npos);

    // The same product on the next start is not offered again; a product with no set never is.
    engine::Node::Destroy(holder->node()->parent());
    // Both products end up hidden, so the logged message is what shows that the missing set was
    // noticed. The unchanged coin balance shows that building a bought product again pays nothing.
    auto* again = build(set);
    auto* broken = build(nullptr);
    app.RunFrames(1);
    EXPECT_FALSE(again->node()->activeSelf());
    EXPECT_FALSE(broken->node()->activeSelf());
    EXPECT_TRUE(log.Has("Rewards Set isn't linked!"));
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Coins), 1300);

    // Without a popup the holder tells its views at once; a single reward without a view
    // still pays, and says that nothing shows it.
    game::RewardsPopup::ResetForTests();
    // With nothing registered, Display returns false and logs a line, so a caller can tell that no
    // popup will ever call back.
    EXPECT_FALSE(game::RewardsPopup::Display(set->GetPreviews()));
    EXPECT_TRUE(log.Has("[RewardsPopup] No IRewardsPopup registered. Skipping popup display."));
    auto* single = engine::Node::Create("Gift")->AddComponent<game::SingleReward>();
    single->reward = Coins(7);
    single->Init();
    single->ApplyReward();
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Coins), 1307);
    EXPECT_TRUE(
        log.Has("[SingleReward] rewardView is null for reward 'CurrencyReward'. Assign a view in the Inspector."));
}

// A reward that asks for its element to be hidden is checked when the holder starts, and again
// when a view marks the holder dirty, but only while its page is shown.
TEST_F(RewardTest, AHolderHidesWhileARewardSaysSoAndChecksAgainWhenDirtyOnAShownPage) {
    struct Limited : game::Reward {
        void ApplyReward() override {}
        // The test changes this answer through `soldOut`. The holder does not watch it, so a
        // change takes effect only at the holder's next check.
        bool CheckDisableState() const override { return soldOut; }
        std::string_view TypeName() const override { return "Limited"; }
        bool soldOut = false;
    };
    struct LimitedView : game::RewardView {
        void OnInitialized() override { ++initialized; }
        int initialized = 0;
    };
    // Pairs the reward type with the view type. The types are local to this test, so the pairing
    // has to be made here before the holder is initialized.
    game::RewardsMap::Register<Limited, LimitedView>();
    auto limited = std::make_shared<Limited>();
    auto set = std::make_shared<game::RewardsSet>();
    set->rewards = {limited};
    engine::Node* item = engine::Node::Create("Offer");
    auto* view = engine::Node::Create("View", item)->AddComponent<LimitedView>();
    auto* holder = item->AddComponent<game::RewardsHolder>();
    holder->rewardSet = set;
    holder->rewardsView = {view};
    holder->InitializeComponents();
    // The second call must do nothing, which is why the view counts its initializations and one is
    // expected.
    holder->InitializeComponents();
    EXPECT_EQ(view->initialized, 1);
    EXPECT_EQ(view->holder, holder);
    EXPECT_TRUE(item->activeSelf());

    limited->soldOut = true;
    view->MarkAsDirty();
    app.RunFrames(2);
    EXPECT_TRUE(item->activeSelf()) << "the page is not shown";
    // The flag stays set while the page is hidden: the check is put off, not lost.
    EXPECT_TRUE(holder->IsDirty());
    // Showing the page runs the waiting check within this call, with no frame needed, and clears
    // the flag.
    holder->OnPageStateChanged(true);
    EXPECT_FALSE(item->activeSelf());
    EXPECT_FALSE(holder->IsDirty());

    limited->soldOut = false;
    // The test switches the element back on itself, then marks the holder dirty to show that a
    // check which finds nothing to hide leaves it active and still clears the flag. The page now
    // counts as shown, so one frame is enough for each check from here on.
    item->SetActive(true);
    view->MarkAsDirty();
    app.RunFrames(1);
    EXPECT_TRUE(item->activeSelf());
    EXPECT_FALSE(holder->IsDirty());
    limited->soldOut = true;
    view->MarkAsDirty();
    app.RunFrames(1);
    EXPECT_FALSE(item->activeSelf());
}

namespace {

// The game scene over the same controllers: a header with its counters and a cloud service
// that knows "Coins" and "Energy" but not "Gems".
class RewardFlyTest : public RewardTest {
protected:
    void SetUp() override {
        // The base comes first because the scene is built over its controllers, and its currency
        // settings decide which clouds get registered.
        RewardTest::SetUp();
        auto& sm = engine::SceneManager::Instance();
        sm.ClearRegistrations();
        // These play the game past its first-start tutorial.
        game::FirstStartTutorial::leaveOut = true;
        sm.Register("Game", game::BuildGameScene);
        sm.LoadScene(0);
        app.RunFrames(3);
        header = game::UIController::GetPage<game::UIHeader>();
        ASSERT_NE(header, nullptr);
        ASSERT_NE(game::CurrencyCloud::instance, nullptr);
        ASSERT_TRUE(game::CurrencyCloud::instance->IsRegistered("Coins"));
        ASSERT_TRUE(game::CurrencyCloud::instance->IsRegistered("Energy"));
        // Follows from the base fixture keeping gems out of the cloud. The test of a flight with
        // an unknown kind depends on it, so it is checked here.
        ASSERT_FALSE(game::CurrencyCloud::instance->IsRegistered("Gems"));
        source = engine::ui::RectTransform::Of(engine::ui::CreateUINode("Source", header->node()));
        app.RunFrames(1);
    }
    game::UIHeader* header = nullptr;
    engine::ui::RectTransform* source = nullptr;
};

}  // namespace

// A flight credits in the frame of the call; the counter shows the new balance when the first
// icon lands, when `onDone` runs, once. A flight that cannot fly (its kind is not registered,
// there is no source) pays and finishes in the call.
TEST_F(RewardFlyTest, FlightsCreditFirstAndOneWithNothingToFlyFinishesAtOnce) {
    int done = 0;
    auto reward = Coins(40);
    SaveText();
    // The last callback does the paying and runs inside this call; the one before it runs when the
    // first icon lands. No frame has run yet when the balance reads 140 and the counter still
    // shows 100, so the credit does not depend on the flight ever finishing.
    game::RewardFlyController::FlyCurrency(CurrencyType::Coins, source, 6, [&] { ++done; },
                                           [&] { reward->ApplyReward(); });
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Coins), 140);
    EXPECT_TRUE(SaveIsDirty());
    EXPECT_EQ(header->coins->Value(), "100");
    EXPECT_EQ(done, 0);
    for (int i = 0; i < 200 && done == 0; ++i) app.RunFrames(1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(header->coins->Value(), "140");
    // Leaves time for the rest of the icons to land, to show that later landings do not run the
    // callback again.
    app.RunSeconds(2);
    EXPECT_EQ(done, 1);

    auto gems = [] { CurrencyController::Add(CurrencyType::Gems, 3); };
    auto energy = [] { EnergyController::Add(3, true); };
    struct Case {
        const char* what;
        std::function<void(std::function<void()>)> fly;
        std::function<bool()> paid;
    };
    // Each case removes one condition only: the first has a source but an unregistered kind, the
    // second a registered kind but no source. Energy starts at its cap of 50, so 53 also shows
    // that the added energy went past it.
    const Case cases[] = {
        {"a kind the cloud does not know",
         [&](auto onDone) { game::RewardFlyController::FlyCurrency(CurrencyType::Gems, source, 6, onDone, gems); },
         [] { return CurrencyController::Get(CurrencyType::Gems) == 13; }},
        {"no source", [&](auto onDone) { game::RewardFlyController::FlyEnergy(nullptr, 6, onDone, energy); },
         [] { return EnergyController::Current() == 53; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int finished = 0;
        c.fly([&] { ++finished; });
        EXPECT_TRUE(c.paid());
        // Read straight after the call with no frame in between, so both the payment and the
        // callback happened inside it.
        EXPECT_EQ(finished, 1);
        // A counter is held back until icons land. With no icons to release it, a hold made here
        // would leave the header showing the old balance.
        EXPECT_FALSE(header->gems->IsHeld());
        EXPECT_FALSE(header->energy->IsHeld());
    }
    // A kind without a cloud is an accepted case, so it must not leave an error about a missing
    // cloud in the log.
    EXPECT_TRUE(log.PlatformErrors("Cloud with hash").empty());
}
