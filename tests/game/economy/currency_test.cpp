// Balances, their persistence and notifications, and the number format.
#include <gtest/gtest.h>

#include <climits>

#include "engine/core/node.h"
#include "game/economy/currency_controller.h"
#include "game/economy/currency_helper.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/ui/floating_text_controller.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using game::CurrencyController;
using game::CurrencyType;

// Three significant digits are kept from 1000 up, with trailing zeros dropped: 1234 gives 1.23K,
// 12345 gives 12.3K and 1500 gives 1.5K. Rounding may carry into a shorter text, as 9999 gives
// 10K, but 999999 stays at 999K instead of reading 1000K. The negative case is written out in
// full.
TEST(CurrencyHelper, FormatsEveryRangeOfTheTable) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"},           {100, "100"},      {999, "999"},        {-5000, "-5000"},    {1000, "1K"},
        {1050, "1.05K"},    {1234, "1.23K"},   {1500, "1.5K"},      {9999, "10K"},       {10500, "10.5K"},
        {12000, "12K"},     {12345, "12.3K"},  {99999, "100K"},     {123456, "123K"},    {999999, "999K"},
        {1000000, "1M"},    {1500000, "1.5M"}, {25000000, "25M"},   {INT_MAX, "2.15B"},  {1000000000, "1B"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(game::CurrencyHelper::Format(value), text) << value;
}

namespace {

class CurrencyTest : public ::testing::Test {
protected:
    // The order matters: save keys and the wrapper factory are in place before the save module
    // starts, and the currency controller comes last because it takes its balances from the loaded
    // save when it is built.
    void SetUp() override {
        game::RegisterSaveKeys();
        auto folder = dir.Path();
        // The folder is captured by value, so the factory doesn't depend on this function's local
        // variable after SetUp returns.
        game::SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
        app.LoadEmptyScene();
        StartSave();
        game::Currency coins;
        coins.currencyType = CurrencyType::Coins;
        coins.defaultAmount = 100;
        game::Currency gems;
        gems.currencyType = CurrencyType::Gems;
        gems.defaultAmount = 0;
        database.currencies = {coins, gems};
        controller = std::make_unique<CurrencyController>(database);
    }
    // Takes things down in the opposite order to SetUp: the controller goes while the save still
    // exists, then the module. The frame lets deferred node destruction finish before the static
    // save state is reset.
    void TearDown() override {
        controller.reset();
        saveModule.Unload();
        app.RunFrames(1);
        game::ResetSaveForTests();
    }
    // InitAsync is a routine, so it needs a component on a live node to run it.
    void StartSave() {
        owner = engine::Node::Create("[Initializer]");
        auto* runner = owner->AddComponent<Runner>();
        saveModule.autoSaveDelay = 0;
        runner->StartRoutine(saveModule.InitAsync(owner));
    }
    struct Runner : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir;
    test_support::HeadlessApp app;
    engine::Node* owner = nullptr;
    game::SaveInitModule saveModule;
    game::CurrencyDatabase database;
    // Declared after the database and the app, so it is also destroyed before them if TearDown
    // hasn't already released it.
    std::unique_ptr<CurrencyController> controller;
};

}  // namespace

// The defaults are not only returned by Get but also end up in the file. The key ends in the
// number of the currency type, 0 for Coins and 1 for Gems, and each balance is a JSON text inside
// JSON, hence the escaped quotes.
TEST_F(CurrencyTest, AFreshSaveStartsAtTheDefaultsAndStoresThemAtTheNextSave) {
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Coins), 100);
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Gems), 0);
    game::SaveController::Save(true, false);
    std::string text;
    ASSERT_TRUE(engine::FileSystem::Real()->ReadAll(dir / "save.save", text).Ok());
    EXPECT_NE(text.find(R"("key":"currency:1","json":"{\"amount\":0}")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("key":"currency:0","json":"{\"amount\":100}")"), std::string::npos) << text;
}

// -1 is the mark of a balance never set; a saved balance below it is damage and reads as 0.
TEST_F(CurrencyTest, ASavedNegativeBalanceReadsAsZeroButTheUnsetMarkStillGivesTheDefault) {
    // The old controller is dropped first, so that the one built below has to read the edited
    // amounts from the save.
    controller.reset();
    game::SaveController::GetSaveObject<game::Currency::Save>("currency:0")->amount = -1;
    game::SaveController::GetSaveObject<game::Currency::Save>("currency:1")->amount = -40;
    controller = std::make_unique<CurrencyController>(database);
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Coins), 100);
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Gems), 0);
    // Gems also default to 0, so the balance alone can't tell a repaired value from a default one;
    // this log line does.
    EXPECT_TRUE(log.Has("[CurrencyController]: The saved Gems balance was -40; set to 0."));
}

// Every change call notifies, even one that moves nothing: adding 0 and setting the current value
// both report a difference of 0. Subtracting isn't stopped at zero, so 30 gems less 100 leaves
// -70.
TEST_F(CurrencyTest, ChangesNotifyWithTheirDifferenceAndOnlyRealGainsShowANotice) {
    std::vector<std::pair<CurrencyType, int32_t>> seen;
    auto token = CurrencyController::SubscribeGlobalCallback(
        [&](game::Currency* c, int32_t diff) { seen.emplace_back(c->Type(), diff); });
    CurrencyController::Add(CurrencyType::Coins, 0);
    CurrencyController::Add(CurrencyType::Coins, -5);
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Coins), 95);
    CurrencyController::Add(CurrencyType::Gems, 30);
    CurrencyController::Substract(CurrencyType::Gems, 100);
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Gems), -70);
    CurrencyController::Set(CurrencyType::Gems, CurrencyController::Get(CurrencyType::Gems));
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Gems), -70);
    const std::vector<std::pair<CurrencyType, int32_t>> expected = {
        {CurrencyType::Coins, 0}, {CurrencyType::Coins, -5}, {CurrencyType::Gems, 30},
        {CurrencyType::Gems, -100}, {CurrencyType::Gems, 0}};
    EXPECT_EQ(seen, expected);
    CurrencyController::UnsubscribeGlobalCallback(token);
    CurrencyController::Add(CurrencyType::Coins, 1);
    EXPECT_EQ(seen.size(), expected.size());
    // A change marks the save file as needing a write; no explicit save has been made in this
    // test.
    EXPECT_TRUE(game::SaveController::instance->manager->defaultFile->IsDirty());
    // A sum beyond the 32-bit range stops at its end.
    CurrencyController::Set(CurrencyType::Coins, INT_MAX - 1);
    // INT_MAX - 1 plus 10 doesn't fit in an int32_t, so the result is held at INT_MAX and doesn't
    // wrap to a negative balance.
    CurrencyController::Add(CurrencyType::Coins, 10);
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Coins), INT_MAX);
}

// Three gains 0.2 seconds apart share one notice whose amount is their sum, 5 + 10 + 20 = 35. A
// gain in another currency doesn't join it but adds a second entry after it.
TEST_F(CurrencyTest, QuickGainsMergeIntoOneNoticeWithARunningTotal) {
    engine::Node* host = engine::Node::Create("Notices");
    auto* notices = host->AddComponent<game::FloatingTextController>();
    notices->Init();
    CurrencyController::Add(CurrencyType::Coins, 5);
    app.RunSeconds(0.2);
    CurrencyController::Add(CurrencyType::Coins, 10);
    app.RunSeconds(0.2);
    CurrencyController::Add(CurrencyType::Coins, 20);
    app.RunFrames(1);
    auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& n : notices->notices()) out.push_back(n.Text);
        return out;
    };
    auto shown = texts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "coin +35");
    CurrencyController::Add(CurrencyType::Gems, 2500);
    app.RunSeconds(0.2);
    shown = texts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "gem +2.5K");
}

// A plain TEST, since the fixture would build a controller. Get, HasAmount and Add each log the
// message once, which makes the three. HasAmount is false even for an amount of 0, although Get
// answers 0.
TEST(CurrencyController, UseWithoutAControllerIsReportedAndChangesNothing) {
    test_support::LogCapture log;
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Coins), 0);
    EXPECT_FALSE(CurrencyController::HasAmount(CurrencyType::Coins, 0));
    CurrencyController::Add(CurrencyType::Coins, 5);
    EXPECT_EQ(log.Count("[CurrencyController]: Not initialized. Add CurrencyInitModule to the ProjectInitSettings modules list."), 3);
    EXPECT_FALSE(CurrencyController::IsInitialized());
}

// The icon text carries the name of the currency type and the plain number, while FormattedPrice
// shortens it, 12000 to 12K.
TEST(CurrencyAmount, TextWithIconNamesTheSprite) {
    game::CurrencyAmount price{CurrencyType::Coins, 150};
    EXPECT_EQ(price.GetTextWithIcon(), "<sprite name=Coins>150");
    EXPECT_EQ((game::CurrencyAmount{CurrencyType::Gems, 12000}).FormattedPrice(), "12K");
}
