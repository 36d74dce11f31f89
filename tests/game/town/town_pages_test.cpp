// The town's pages: the street with its buildings, the building list where steps are bought,
// the zone list, and the board's zone picture.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "engine/core/node.h"
#include "engine/platform/audio.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/particles.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/core/reset_for_tests.h"
#include "game/economy/currency_controller.h"
#include "game/economy/economy_registration.h"
#include "game/economy/experience_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/town/building_controller.h"
#include "game/town/town_registration.h"
#include "game/town/ui/building_behavior.h"
#include "game/town/ui/building_card.h"
#include "game/town/ui/ui_building.h"
#include "game/town/ui/ui_main_menu.h"
#include "game/town/ui/ui_zone_card.h"
#include "game/town/ui/ui_zones.h"
#include "game/town/ui/zone_background.h"
#include "game/town/ui/zone_behavior.h"
#include "game/town/zone_controller.h"
#include "game/ui/overlay.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_queue_controller.h"
#include "game/ui/ui_registration.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using engine::ui::RectTransform;
using game::BuildingBehavior;
using game::BuildingController;
using game::BuildingUIBehavior;
using game::CurrencyController;
using game::CurrencyType;
using game::UIBuilding;
using game::UIController;
using game::UIMainMenu;
using game::UIZoneCard;
using game::UIZones;
using game::ZoneController;

namespace {

// Tea Street: the shop (10, 25), the bakery (5, one step), the fountain (4, 4). The harbour opens
// at level 3 with one building; the hill opens at 3 too and has no picture of its own.
constexpr const char* kZones = R"({
  "zones": [
    {"zoneId": "street", "zoneName": "Tea Street", "minLevelToUnlock": 1, "backgroundSprite": "🍵", "zonePreview": "🫖",
     "buildings": [
       {"buildingId": "tea_shop", "buildingName": "Tea Shop", "defaultSprite": "🏚️",
        "upgrades": [{"cost": 10, "upgradedSprite": "🛖"}, {"cost": 25, "upgradedSprite": "🏪"}]},
       {"buildingId": "bakery", "buildingName": "Bakery", "defaultSprite": "🏚️", "upgrades": [{"cost": 5, "upgradedSprite": "🏠"}]},
       {"buildingId": "fountain", "buildingName": "The Fountain", "defaultSprite": "🏚️",
        "upgrades": [{"cost": 4, "upgradedSprite": "🪨"}, {"cost": 4, "upgradedSprite": "⛲"}]}
     ]},
    {"zoneId": "harbour", "zoneName": "Harbour", "minLevelToUnlock": 3, "backgroundSprite": "🌊", "zonePreview": "⚓",
     "buildings": [{"buildingId": "fish_market", "buildingName": "Fish Market", "defaultSprite": "🏚️",
                    "upgrades": [{"cost": 8, "upgradedSprite": "🏪"}]}]},
    {"zoneId": "hill", "zoneName": "Hill", "minLevelToUnlock": 3,
     "buildings": [{"buildingId": "mill", "defaultSprite": "🏚️", "upgrades": [{"cost": 8, "upgradedSprite": "🏡"}]}]}
  ]
})";

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

// The save, the coins, the level and the town's rules over a temp folder, with the town page,
// the building list and the zone list under one interface root, and the full-screen cover.
class TownPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        game::RegisterSaveKeys();
        game::RegisterEconomy();
        game::RegisterTown();
    }
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(game::Theme::Load(std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / "config" / "theme.json", &error))
            << error;
        auto folder = dir.Path();
        game::SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
        ASSERT_TRUE(game::ParseZoneDatabase(kZones, "zones.json", zones, &error)) << error;
        game::Currency coins;
        coins.currencyType = CurrencyType::Coins;
        coins.defaultAmount = 0;
        currencies.currencies = {coins};
        app.LoadEmptyScene();
        engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
        owner = engine::Node::Create("[Initializer]");
        engine::Node::DontDestroyOnLoad(owner);
        host = owner->AddComponent<Host>();
        owner->AddComponent<game::OverlayPreInitializer>()->PreInit();

        saveModule = std::make_unique<game::SaveInitModule>();
        saveModule->autoSaveDelay = 0;
        host->StartRoutine(saveModule->InitAsync(owner));
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
        queue = std::make_unique<game::UIQueueController>();
        currency = std::make_unique<CurrencyController>(currencies);
        experience = std::make_unique<game::ExperienceController>(experienceTable);
        content = game::TownContent::Make(zones, {"street", "harbour", "hill"});
        zone = std::make_unique<ZoneController>(content->zones);
        building = std::make_unique<BuildingController>(content->zones);

        root = engine::ui::CreateCanvas("UI", 0);
        town = UIMainMenu::Create(root);
        list = UIBuilding::Create(root);
        zoneList = UIZones::Create(root);
        ui = root->AddComponent<UIController>();
        ui->Init();
        ui->InitPages();
        engine::Audio::Instance().ClearRecentPlays();
    }
    void TearDown() override {
        if (root) engine::Node::Destroy(root);
        engine::Node::Destroy(owner);
        app.RunFrames(1);
        building.reset();
        zone.reset();
        experience.reset();
        currency.reset();
        if (queue) queue->Unload();
        queue.reset();
        game::ResetTownForTests();
        game::ResetUiForTests();
        game::ResetEconomyForTests();
        game::ExperienceController::ResetForTests();
        if (saveModule) saveModule->Unload();
        saveModule.reset();
        game::ResetSaveForTests();
        game::ResetCoreForTests();
        app.RunFrames(1);
    }

    const game::ZoneData& Zone(const char* id) const { return *content->database->GetZone(id); }
    void Buy(const char* zoneId, const char* id) {
        BuildingController::Upgrade(Zone(zoneId), *Zone(zoneId).GetBuilding(id));
    }
    int32_t Step(const char* zoneId, const char* id) const {
        return BuildingController::GetBuildingStep(Zone(zoneId), *Zone(zoneId).GetBuilding(id));
    }
    static int32_t Coins() { return CurrencyController::Get(CurrencyType::Coins); }
    static void SetCoins(int32_t n) { CurrencyController::Set(CurrencyType::Coins, n); }
    static int Played(std::string_view key) {
        int n = 0;
        for (const auto& p : engine::Audio::Instance().RecentPlays()) n += p.key == key;
        return n;
    }
    BuildingBehavior* View(const std::string& id) const {
        engine::Node* n = root->Find("Town Page/Town/Zone street/Building " + id);
        return n ? n->GetComponent<BuildingBehavior>() : nullptr;
    }
    // A real finger on the node's centre.
    void Tap(engine::Node* n) {
        ASSERT_NE(n, nullptr);
        engine::ui::UISystem::Layout();
        const engine::Vec2 at = RectTransform::Of(n)->worldRect().Center() * engine::ui::UISystem::ScaleOf(n);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerDown, at, {}, {}});
        app.RunFrames(1);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerUp, at, {}, {}});
        app.RunFrames(1);
    }
    void Tap(const std::string& path) { Tap(engine::SceneManager::Instance().FindNode(path)); }
    void ShowTown() {
        UIController::ShowPage<UIMainMenu>();
        app.RunSeconds(0.4);
    }
    void ShowList() {
        UIBuilding::Show();
        app.RunSeconds(0.4);
    }
    std::vector<std::string> CardIds() const {
        std::vector<std::string> out;
        for (BuildingUIBehavior* card : list->Cards()) out.push_back(card->BuildingId());
        return out;
    }

    struct Host : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir;
    test_support::HeadlessApp app{{.width = 1080, .height = 1920}};
    engine::Node* owner = nullptr;
    Host* host = nullptr;
    game::ZoneDatabase zones;
    game::CurrencyDatabase currencies;
    game::ExperienceDatabase experienceTable;
    std::shared_ptr<const game::TownContent> content;
    std::unique_ptr<game::SaveInitModule> saveModule;
    std::unique_ptr<game::UIQueueController> queue;
    std::unique_ptr<CurrencyController> currency;
    std::unique_ptr<game::ExperienceController> experience;
    std::unique_ptr<ZoneController> zone;
    std::unique_ptr<BuildingController> building;
    engine::Node* root = nullptr;
    UIMainMenu* town = nullptr;
    UIBuilding* list = nullptr;
    UIZones* zoneList = nullptr;
    UIController* ui = nullptr;
};

}  // namespace

// Only buildings with a step left get a card; a step bought meanwhile shows on the next Show,
// and the last step of a building takes its card away then.
TEST_F(TownPagesTest, TheListHasACardPerBuildingWithAStepLeftAndDropsMaxedOnesOnShow) {
    SetCoins(100);
    Buy("street", "bakery");  // its only step, before the town is ever shown
    ShowTown();
    EXPECT_EQ(CardIds(), (std::vector<std::string>{"tea_shop", "fountain"}));
    EXPECT_EQ(list->FindCard("bakery"), nullptr);

    Buy("street", "tea_shop");
    ShowList();
    BuildingUIBehavior* shop = list->FindCard("tea_shop");
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->icon->emoji, "🛖");
    EXPECT_FLOAT_EQ(shop->fill->fillAmount, 0.5f);
    ASSERT_EQ(shop->stars.size(), 2u);
    EXPECT_TRUE(shop->IsStarActive(0));
    EXPECT_FALSE(shop->IsStarActive(1));
    EXPECT_EQ(shop->costText->text, "25");
    EXPECT_FALSE(list->emptyText->node()->activeSelf());
    UIController::HidePage<UIBuilding>();
    app.RunSeconds(0.4);

    Buy("street", "tea_shop");
    Buy("street", "fountain");
    Buy("street", "fountain");
    ShowList();
    EXPECT_TRUE(CardIds().empty());
    EXPECT_TRUE(list->emptyText->node()->activeSelf());
    EXPECT_EQ(list->emptyText->text, UIBuilding::EMPTY_TEXT);
}

// The Build button can be pressed exactly when the coins cover the next step, and follows coins
// that arrive while the list is open.
TEST_F(TownPagesTest, TheBuildButtonIsInteractableOnlyWithTheCoins) {
    ShowTown();
    struct Case {
        int32_t coins;
        bool interactable;
    };
    for (const Case c : {Case{9, false}, Case{10, true}, Case{0, false}}) {
        SCOPED_TRACE(c.coins);
        SetCoins(c.coins);
        ShowList();
        EXPECT_EQ(list->FindCard("tea_shop")->buildButton->interactable, c.interactable);
        EXPECT_TRUE(list->FindCard("bakery")->buildButton->interactable == (c.coins >= 5));
        UIController::HidePage<UIBuilding>();
        app.RunSeconds(0.4);
    }
    ShowList();
    EXPECT_FALSE(list->FindCard("tea_shop")->buildButton->interactable);
    CurrencyController::Add(CurrencyType::Coins, 10);
    EXPECT_TRUE(list->FindCard("tea_shop")->buildButton->interactable);

    // A tap on a button the coins do not cover buys nothing.
    SetCoins(9);
    Tap(list->FindCard("tea_shop")->buildButton->node());
    EXPECT_EQ(Step("street", "tea_shop"), 0);
    EXPECT_EQ(Coins(), 9);
    EXPECT_TRUE(list->IsPageDisplayed());
}

// Build pays and saves the step in the frame of the tap and closes the list; the card's node
// path is the one scripts tap.
TEST_F(TownPagesTest, ClickingBuildBuysTheStepAndHidesTheList) {
    SetCoins(30);
    ShowTown();
    Tap("UI/Town Page/Build Button");
    app.RunSeconds(0.4);
    ASSERT_TRUE(list->IsPageDisplayed());
    Tap("UI/Building List/Panel/List/Viewport/Content/Building Card tea_shop/Build Button");
    EXPECT_EQ(Coins(), 20);
    EXPECT_EQ(Step("street", "tea_shop"), 1);
    auto saved = game::SaveController::GetSaveObject<game::BuildingSave>(game::BuildingSave::KEY);
    ASSERT_EQ(saved->Buildings.size(), 1u);
    EXPECT_EQ(saved->Buildings[0].UpgradeStep, 1);
    EXPECT_GE(Played("button_sound"), 2);
    app.RunSeconds(0.4);
    EXPECT_FALSE(list->IsPageDisplayed());
    EXPECT_FALSE(UIController::IsPopupOpened());
}

TEST_F(TownPagesTest, ABuildingShowsTheDefaultPictureThenTheLastStepBought) {
    SetCoins(100);
    ShowTown();
    ASSERT_NE(View("tea_shop"), nullptr);
    const char* expected[] = {"🏚️", "🛖", "🏪"};
    for (int step = 0; step <= 2; ++step) {
        SCOPED_TRACE(step);
        if (step > 0) Buy("street", "tea_shop");
        app.RunSeconds(1);
        EXPECT_EQ(View("tea_shop")->picture->emoji, expected[step]);
        EXPECT_EQ(BuildingBehavior::SpriteFor(*Zone("street").GetBuilding("tea_shop"), step), expected[step]);
    }
    // Past the last step (a save from a longer building) it stays on the last picture.
    EXPECT_EQ(BuildingBehavior::SpriteFor(*Zone("street").GetBuilding("tea_shop"), 7), "🏪");
    EXPECT_EQ(View("tea_shop")->stars->GetChild(1)->GetComponent<engine::ui::Image>()->emojiTint.a, 1);
}

// A purchase elsewhere in the zone redraws at once; the building bought waits for the hammer
// (0.1 s), then shows its new picture with the flash at full colour fading out over 0.35 s.
// Another zone's purchase is not this street's business.
TEST_F(TownPagesTest, AnUpgradeRedrawsTheStreetAtOnceAndAnimatesTheBuildingBought) {
    SetCoins(100);
    ShowTown();
    BuildingBehavior* shop = View("tea_shop");
    BuildingBehavior* bakery = View("bakery");
    ASSERT_TRUE(shop && bakery);
    shop->picture->emoji = "stale";
    Buy("harbour", "fish_market");
    EXPECT_EQ(shop->picture->emoji, "stale");

    const size_t burstsBefore = bakery->burstLayer->childCount();
    Buy("street", "bakery");
    EXPECT_EQ(shop->picture->emoji, "🏚️") << "another building of the zone redraws at once";
    EXPECT_EQ(bakery->picture->emoji, "🏚️") << "the one bought waits";
    app.RunSeconds(0.05);
    EXPECT_EQ(Played(BuildingBehavior::HAMMER_SOUND), 0);
    app.RunSeconds(0.1);
    EXPECT_EQ(Played(BuildingBehavior::HAMMER_SOUND), 1);
    EXPECT_GT(bakery->burstLayer->childCount(), burstsBefore);
    EXPECT_EQ(bakery->picture->emoji, "🏚️");
    app.RunSeconds(0.27);
    EXPECT_EQ(bakery->picture->emoji, "🏠");
    EXPECT_GT(bakery->flash->color.a, BuildingBehavior::flashColor.a * 0.7f);
    app.RunSeconds(0.4);
    EXPECT_FLOAT_EQ(bakery->flash->color.a, 0);
    EXPECT_FLOAT_EQ(RectTransform::Of(bakery->picture->node())->localScale.x, 1);

    // Hidden before the hammer: nothing plays, and the picture is right when it is seen again.
    Buy("street", "fountain");
    View("fountain")->node()->SetActive(false);
    app.RunSeconds(1);
    EXPECT_EQ(Played(BuildingBehavior::HAMMER_SOUND), 1);
    EXPECT_FLOAT_EQ(View("fountain")->flash->color.a, 0);
    View("fountain")->node()->SetActive(true);
    EXPECT_EQ(View("fountain")->picture->emoji, "🪨");
}

// A picture of no size fits the burst with no scaling at all, not a division by zero.
TEST_F(TownPagesTest, TheBurstOfAPictureWithoutSizeIsNotScaled) {
    SetCoins(100);
    engine::Node* area = engine::ui::CreateCanvas("Tiny", 5);
    BuildingBehavior* tiny = BuildingBehavior::Create(area, *Zone("street").GetBuilding("tea_shop"), {0, 0});
    tiny->SetZone(&Zone("street"));
    app.RunFrames(1);
    const engine::Vec2 s = tiny->BurstScale();
    EXPECT_EQ(s.x, 1);
    EXPECT_EQ(s.y, 1);
    Buy("street", "tea_shop");
    app.RunSeconds(0.6);
    const engine::Vec2 applied = RectTransform::Of(tiny->burstLayer)->localScale;
    EXPECT_TRUE(std::isfinite(applied.x) && std::isfinite(applied.y));
    EXPECT_EQ(tiny->picture->emoji, "🛖");
}

// At level 1 the harbour (level 3) is shown locked and its button does nothing; at level 3 a tap
// takes the player there under the cover, and the street, the list and the board follow.
TEST_F(TownPagesTest, ALockedZoneIgnoresClicksAndAnOpenOneSwitchesTheTown) {
    std::vector<std::string> backgrounds;
    game::BindBoardBackground(engine::Node::Create("Board Stand-in"),
                              [&](const std::string& emoji) { backgrounds.push_back(emoji); });
    EXPECT_EQ(backgrounds, std::vector<std::string>{"🍵"});
    ShowTown();
    Tap("UI/Town Page/Zones Button");
    app.RunSeconds(0.4);
    ASSERT_TRUE(zoneList->IsPageDisplayed());
    UIZoneCard* harbour = zoneList->FindCard("harbour");
    ASSERT_NE(harbour, nullptr);
    EXPECT_TRUE(harbour->lockMarker->activeSelf());
    EXPECT_EQ(harbour->lockText->text, "Lvl 3");
    EXPECT_FALSE(harbour->button->interactable);
    EXPECT_TRUE(zoneList->FindCard("street")->currentZoneMarker->activeSelf());
    EXPECT_FALSE(harbour->currentZoneMarker->activeSelf());
    Tap("UI/Zone List/Panel/List/Viewport/Content/Zone Card harbour/Button");
    harbour->OnClicked.Invoke(harbour);  // even past the button
    zoneList->FindCard("street")->OnClicked.Invoke(zoneList->FindCard("street"));  // the current one
    app.RunSeconds(1);
    EXPECT_EQ(ZoneController::CurrentZone()->zoneId, "street");
    EXPECT_FALSE(game::Overlay::instance->panel->IsActive());

    game::ExperienceController::GrantLevelProgress(3, 0);
    UIController::HidePage<UIZones>();
    app.RunSeconds(0.4);
    UIZones::Show();
    app.RunSeconds(0.4);
    EXPECT_FALSE(harbour->lockMarker->activeSelf());
    EXPECT_TRUE(harbour->button->interactable);
    Tap("UI/Zone List/Panel/List/Viewport/Content/Zone Card harbour/Button");
    EXPECT_TRUE(game::Overlay::instance->panel->IsActive());
    EXPECT_EQ(ZoneController::CurrentZone()->zoneId, "street") << "the switch waits for the cover";
    app.RunSeconds(0.35);
    EXPECT_EQ(ZoneController::CurrentZone()->zoneId, "harbour");
    EXPECT_TRUE(harbour->currentZoneMarker->activeSelf());
    EXPECT_FALSE(zoneList->FindCard("street")->currentZoneMarker->activeSelf());
    app.RunSeconds(0.4);
    EXPECT_FALSE(game::Overlay::instance->panel->IsActive());

    // One zone view at a time, the new zone's buildings on it.
    app.RunFrames(1);
    EXPECT_EQ(town->zoneTitle->text, "Harbour");
    EXPECT_EQ(root->Find("Town Page/Town/Zone street"), nullptr);
    ASSERT_NE(root->Find("Town Page/Town/Zone harbour/Building fish_market"), nullptr);
    EXPECT_EQ(town->ZoneView()->buildings.size(), 1u);
    EXPECT_EQ(CardIds(), std::vector<std::string>{"fish_market"});
    EXPECT_EQ(backgrounds, (std::vector<std::string>{"🍵", "🌊"}));

    // The hill has no picture of its own: the board keeps the harbour's.
    ZoneController::SelectZone("hill");
    EXPECT_EQ(backgrounds, (std::vector<std::string>{"🍵", "🌊"}));
    EXPECT_EQ(town->zoneTitle->text, "Hill");
}

// The list scrolls so the current zone's card sits a margin above the bottom, clamped, and
// stays put when everything fits.
TEST_F(TownPagesTest, TheZoneListScrollsToTheCurrentZone) {
    game::ExperienceController::GrantLevelProgress(3, 0);
    const float step = UIZoneCard::HEIGHT;  // no spacing between the cards
    struct Case {
        const char* zone;
        float content, viewport, expected;
    };
    for (const Case c : {Case{"street", 700, 900, 0}, Case{"street", 1900, 900, 0},
                         Case{"harbour", 1900, 900, (step - 100) / 1000}, Case{"hill", 1100, 900, 1}}) {
        SCOPED_TRACE(c.zone);
        ZoneController::SelectZone(c.zone);
        EXPECT_FLOAT_EQ(zoneList->ScrollTarget(c.content, c.viewport), c.expected);
    }
}

TEST_F(TownPagesTest, TheBoardButtonAsksForTheBoard) {
    int asked = 0;
    UIMainMenu::OnBoardRequested.Subscribe([&] { ++asked; });
    ShowTown();
    Tap("UI/Town Page/Board Button");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Played("button_sound"), 1);
}

// The town page (Tea Street with two buildings rebuilt) and the building list, drawn at the
// reference size for a look; set MERGESHIRE_SCREENSHOT_DIR to keep the pictures.
TEST_F(TownPagesTest, PictureOfTheTownAndTheBuildingList) {
    SetCoins(30);
    Buy("street", "tea_shop");
    Buy("street", "bakery");
    SetCoins(12);
    ShowTown();
    app.RunSeconds(1);
    test_support::TempDir shots("town_pages");
    const char* keep = std::getenv("MERGESHIRE_SCREENSHOT_DIR");
    const std::filesystem::path folder = keep ? std::filesystem::path(keep) : shots.Path();
    std::string error;
    const auto townFile = folder / "town_page.png";
    ASSERT_TRUE(app.app().Screenshot(townFile, &error)) << error;
    ShowList();
    app.RunSeconds(0.5);
    const auto listFile = folder / "building_list.png";
    ASSERT_TRUE(app.app().Screenshot(listFile, &error)) << error;
    UIController::HidePage<UIBuilding>();
    app.RunSeconds(0.4);
    UIZones::Show();
    app.RunSeconds(0.5);
    const auto zonesFile = folder / "zone_list.png";
    ASSERT_TRUE(app.app().Screenshot(zonesFile, &error)) << error;
    for (const auto& file : {townFile, listFile, zonesFile}) {
        std::unique_ptr<SDL_Surface, SurfaceDeleter> shot(IMG_Load(file.string().c_str()));
        ASSERT_NE(shot, nullptr) << IMG_GetError();
        EXPECT_EQ(shot->w, 1080);
        EXPECT_EQ(shot->h, 1920);
        std::cout << "[picture] " << file.string() << std::endl;
    }
}
