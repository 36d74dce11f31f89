// The store page: its gem-pack rows drawn from the catalogue, buy buttons that can be pressed only
// while a purchase can start, the catalogue told when the store is on screen, and the buttons and
// hooks that open it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/automation/automation_state.h"
#include "engine/core/node.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/application.h"
#include "engine/platform/audio.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/grid_layout_group.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/vertical_layout_group.h"
#include "engine/ui/widgets.h"
#include "game/commerce/commerce_registration.h"
#include "game/commerce/sdk_store_catalog.h"
#include "game/commerce/ui/open_store_button.h"
#include "game/commerce/ui/store_element.h"
#include "game/commerce/ui/store_iap_item_view.h"
#include "game/commerce/ui/store_iap_section.h"
#include "game/commerce/ui/store_registration.h"
#include "game/commerce/ui/ui_store.h"
#include "game/economy/ui/ui_recover_energy.h"
#include "game/sdk/sdk_registration.h"
#include "game/sdk/sdk_services.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_registration.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game {
namespace {

using engine::ui::GridLayoutGroup;
using engine::ui::RectTransform;

// Handlers by token, like the real services keep them.
template <class... Args> struct Handlers {
    std::vector<std::pair<uint64_t, std::function<void(Args...)>>> list;
    uint64_t next = 0;
    engine::Subscription Add(std::function<void(Args...)> h) {
        list.emplace_back(++next, std::move(h));
        return engine::Subscription{next};
    }
    void Remove(engine::Subscription t) {
        std::erase_if(list, [&](const auto& e) { return e.first == t.id; });
    }
    void Raise(Args... args) {
        auto copy = list;
        for (auto& [id, h] : copy) h(args...);
    }
};

struct FakeReadiness : ISdkReadiness {
    bool ready = true;
    bool payments = true;
    Handlers<SdkHostState> changed;
    SdkHostState State() const override { return ready ? SdkHostState::Ready : SdkHostState::NotStarted; }
    bool IsReady() const override { return ready; }
    bool CanPayments() const override { return payments; }
    std::string UserId() const override { return "player-1"; }
    engine::Subscription AddStateChanged(std::function<void(SdkHostState)> h) override { return changed.Add(h); }
    void RemoveStateChanged(engine::Subscription t) override { changed.Remove(t); }
    void Set(bool isReady, bool canPay) {
        ready = isReady;
        payments = canPay;
        changed.Raise(State());
    }
};

struct FakeStore : IStoreCatalog {
    std::shared_ptr<const StoreCatalogView> current = StoreCatalogView::Unavailable();
    Handlers<std::shared_ptr<const StoreCatalogView>> changed;
    int opened = 0, closed = 0, resumed = 0;
    std::shared_ptr<const StoreCatalogView> Current() const override { return current; }
    engine::Subscription AddChanged(std::function<void(std::shared_ptr<const StoreCatalogView>)> h) override {
        return changed.Add(h);
    }
    void RemoveChanged(engine::Subscription t) override { changed.Remove(t); }
    void NotifyOpened() override { ++opened; }
    void NotifyClosed() override { ++closed; }
    void NotifyForegroundResumed() override { ++resumed; }
    void Publish(std::vector<StoreIapOffer> offers, int32_t revision = 3) {
        auto view = std::make_shared<StoreCatalogView>();
        view->Status = offers.empty() ? StoreCatalogStatus::Empty : StoreCatalogStatus::Ready;
        view->Revision = revision;
        view->Offers = std::move(offers);
        current = view;
        changed.Raise(current);
    }
};

struct FakePurchases : IPurchaseEntry {
    bool busy = false;
    PurchaseRequestResult answer = PurchaseRequestResult::Started;
    std::vector<std::pair<StoreIapOffer, std::string>> calls;
    std::function<void()> duringTry;  // what changes while the flow looks at a request
    Handlers<bool> changed;
    bool IsBusy() const override { return busy; }
    engine::Subscription AddBusyChanged(std::function<void(bool)> h) override { return changed.Add(h); }
    void RemoveBusyChanged(engine::Subscription t) override { changed.Remove(t); }
    PurchaseRequestResult TryPurchase(const StoreIapOffer* offer, std::string_view source) override {
        calls.emplace_back(offer ? *offer : StoreIapOffer{}, std::string(source));
        if (duringTry) duringTry();
        return answer;
    }
    void SetBusy(bool b) {
        busy = b;
        changed.Raise(b);
    }
};

struct FakeRedeem : IRedeemEntry {
    RedeemState State() const override { return RedeemState::Idle; }
    bool CanSubmit() const override { return false; }
    engine::Subscription AddStateChanged(std::function<void(RedeemState)>) override { return {}; }
    void RemoveStateChanged(engine::Subscription) override {}
    engine::Subscription AddFinished(std::function<void(const RedeemOutcome&)>) override { return {}; }
    void RemoveFinished(engine::Subscription) override {}
    engine::Subscription AddLateResolved(std::function<void(const RedeemOutcome&)>) override { return {}; }
    void RemoveLateResolved(engine::Subscription) override {}
    RedeemRequestResult Submit(const std::string&) override { return RedeemRequestResult::RejectedNotReady; }
};

StoreIapOffer Offer(std::string id, int32_t amount, std::string price, std::string badge = "", std::string icon = "") {
    StoreIapOffer o;
    o.ProductId = std::move(id);
    o.RewardAmount = amount;
    o.RewardItemId = 1;
    o.PriceUsd = price.empty() ? "" : price.substr(1);
    o.DisplayPrice = std::move(price);
    o.Badge = std::move(badge);
    o.RewardIconKey = std::move(icon);
    return o;
}

// The store page under an interface root with its page controller, over fake services that the
// tests drive: the host's readiness, the catalogue and the purchase flow.
class StoreScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSdkForTests();
        std::string error;
        ASSERT_TRUE(Theme::Load(std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / "config" / "theme.json", &error))
            << error;
        app.LoadEmptyScene();
        engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
        engine::Audio::Instance().ClearRecentPlays();
    }
    void TearDown() override {
        if (root) engine::Node::Destroy(root);
        app.RunFrames(1);
        ResetCommerceForTests();
        ResetStoreScreenForTests();
        ResetUiForTests();
        ResetSdkForTests();
    }

    void RegisterServices(std::shared_ptr<IStoreCatalog> catalogue = nullptr) {
        SdkServices::Register(readiness, catalogue ? std::move(catalogue) : store, purchases,
                              std::make_shared<FakeRedeem>(), nullptr);
    }
    // The page the way the scene holds it, one frame on so its section has started.
    void Build() {
        root = engine::ui::CreateCanvas("UI", 0);
        page = UIStore::Create(root);
        ui = root->AddComponent<UIController>();
        ui->Init();
        ui->InitPages();
        app.RunFrames(1);
    }
    void Open() {
        UIController::ShowPage<UIStore>();
        app.RunSeconds(0.6);
    }
    void Close() {
        page->Hide();
        app.RunFrames(1);
    }
    StoreIAPSection* Section() const { return page->iapSection; }
    std::vector<StoreIAPItemView*> Rows() const { return Section()->Rows(); }
    std::vector<std::string> RowIds() const {
        std::vector<std::string> ids;
        for (auto* row : Rows()) ids.push_back(row->ProductId());
        return ids;
    }
    std::vector<bool> Interactable() const {
        std::vector<bool> out;
        for (auto* row : Rows()) out.push_back(row->IsInteractable());
        return out;
    }
    void Tap(engine::Node* n) {
        ASSERT_NE(n, nullptr);
        engine::ui::UISystem::Layout();
        const engine::Vec2 at = RectTransform::Of(n)->worldRect().Center() * engine::ui::UISystem::ScaleOf(n);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerDown, at, {}, {}});
        app.RunFrames(1);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerUp, at, {}, {}});
        app.RunFrames(1);
    }
    engine::Node* BuyButton(int n) const {
        return engine::SceneManager::Instance().FindNode(
            "UI/Store Page/Panel/Scroll/Viewport/Content/Gem Items Holder/Store IAP Item " + std::to_string(n) +
            "/Buy Button");
    }
    static int Played(std::string_view key) {
        int n = 0;
        for (const auto& p : engine::Audio::Instance().RecentPlays()) n += p.key == key;
        return n;
    }

    test_support::LogCapture log;
    test_support::HeadlessApp app{{.width = 1080, .height = 1920}};
    std::shared_ptr<FakeReadiness> readiness = std::make_shared<FakeReadiness>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<FakePurchases> purchases = std::make_shared<FakePurchases>();
    engine::Node* root = nullptr;
    UIStore* page = nullptr;
    UIController* ui = nullptr;
};

}  // namespace

// Each offer of the view becomes a named row, in the view's order, with its amount, icon, price
// and badge; a badge or price that is empty is not shown at all.
TEST_F(StoreScreenTest, RowsShowTheOffersOfTheView) {
    RegisterServices();
    store->Publish({Offer("gems_100", 100, "$0.99"), Offer("gems_1050", 1050, "$9.99", "best_value", "gems_m"),
                    Offer("gems_free", 5, "", "", "no_such_key"), Offer("gems_x", 7, "$0.10", "-50% today!")});
    Build();

    ASSERT_EQ(RowIds(), (std::vector<std::string>{"gems_100", "gems_1050", "gems_free", "gems_x"}));
    const auto rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->node()->name(), "Store IAP Item " + std::to_string(i + 1));
    struct Expect {
        std::string amount, icon, price, badge;
        bool priceShown, badgeShown;
    };
    const std::vector<Expect> expected = {
        {"100", "💎", "$0.99", "", true, false},
        {"1.05K", "💰", "$9.99", "Best value", true, true},
        {"5", "💎", "", "", false, false},  // an unknown icon key falls back to the reward item's icon
        {"7", "💎", "$0.10", "-50% today!", true, true},  // a badge that is no key is shown as written
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->ProductId());
        EXPECT_EQ(rows[i]->amountText->text, expected[i].amount);
        EXPECT_EQ(rows[i]->rewardIcon->emoji, expected[i].icon);
        EXPECT_EQ(rows[i]->priceText->text, expected[i].price);
        EXPECT_EQ(rows[i]->priceText->node()->activeSelf(), expected[i].priceShown);
        EXPECT_EQ(rows[i]->badgeText->text, expected[i].badge);
        EXPECT_EQ(rows[i]->badgeText->node()->parent()->activeSelf(), expected[i].badgeShown);
    }
    EXPECT_NE(BuyButton(2), nullptr);
}

// The real catalogue sorts what the backend sends; the rows come out in that order.
TEST_F(StoreScreenTest, RowsFollowTheCatalogueSortOrder) {
    test_support::TempDir assets{"store-screen-assets"};
    auto catalogue = std::make_shared<SdkStoreCatalog>("app-1", assets.Path());
    RegisterServices(catalogue);
    Build();
    EXPECT_TRUE(Rows().empty());

    ASSERT_EQ(catalogue->Consume(R"({"httpStatus":200,"code":0,"message":"ok","error_code":"","data":{"revision":2,
        "iap":[{"productId":"gems_l","priceUsd":"19.99","rewards":{"1":2500},"sortOrder":30,"badge":"most_gems"},
               {"productId":"gems_s","priceUsd":"0.99","rewards":{"1":100},"sortOrder":10},
               {"productId":"gems_m","priceUsd":"4.5","rewards":{"1":550},"sortOrder":20}]}})"),
              SdkStoreCatalog::ParseOutcome::Accepted);
    EXPECT_EQ(RowIds(), (std::vector<std::string>{"gems_s", "gems_m", "gems_l"}));
    EXPECT_EQ(Rows()[1]->priceText->text, "$4.50");
    EXPECT_EQ(Rows()[2]->badgeText->text, "Most gems");
}

// A buy button can be pressed exactly when the host is ready, payments work and no purchase runs;
// it follows each of them as they change, and a row without a product id never can.
TEST_F(StoreScreenTest, BuyButtonsFollowReadinessPaymentsAndBusy) {
    RegisterServices();
    store->Publish({Offer("gems_100", 100, "$0.99"), Offer("", 50, "$0.49")});
    Build();
    EXPECT_EQ(log.Find(true, 1, "[StoreIAP] Catalog row 2 has no product id; its button stays disabled.").size(), 1u);

    struct Case {
        bool ready, payments, busy, canBuy;
    };
    const std::vector<Case> cases = {
        {true, true, false, true},   {false, true, false, false}, {true, false, false, false},
        {true, true, true, false},   {false, false, true, false}, {true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ready=" << c.ready << " payments=" << c.payments << " busy=" << c.busy);
        readiness->Set(c.ready, c.payments);
        purchases->SetBusy(c.busy);
        EXPECT_EQ(Interactable(), (std::vector<bool>{c.canBuy, false}));
        // The face shows which: the active look only on a button that can be pressed.
        const engine::Color face = Rows()[0]->purchaseButtonImage->color;
        EXPECT_EQ(face == Rows()[0]->activeButtonSprite->color, c.canBuy);
    }
}

// Opening the store before the host is ready shows what the catalogue has (fallback or cache)
// with every button disabled; the buttons come alive when the host does.
TEST_F(StoreScreenTest, OffersShownBeforeTheHostIsReadyCannotBeBoughtUntilItIs) {
    readiness->ready = false;
    RegisterServices();
    store->Publish({Offer("gems_100", 100, "$0.99"), Offer("gems_550", 550, "$4.99")}, 0);
    Build();
    Open();
    EXPECT_EQ(RowIds().size(), 2u);
    EXPECT_EQ(Interactable(), (std::vector<bool>{false, false}));
    readiness->Set(true, true);
    EXPECT_EQ(Interactable(), (std::vector<bool>{true, true}));
}

// Every new view rebuilds the rows; the old rows go, and an empty or unavailable catalogue leaves
// no row at all. The rows' state is drawn again right away.
TEST_F(StoreScreenTest, ANewCatalogueRebuildsTheRows) {
    RegisterServices();
    store->Publish({Offer("gems_100", 100, "$0.99")});
    Build();
    StoreIAPItemView* first = Rows().at(0);
    purchases->busy = true;  // no event: the rebuild itself must read it
    store->Publish(
        {Offer("gems_100", 100, "$0.99"), Offer("gems_550", 550, "$4.99"), Offer("gems_1200", 1200, "$9.99")});
    EXPECT_EQ(RowIds(), (std::vector<std::string>{"gems_100", "gems_550", "gems_1200"}));
    EXPECT_TRUE(first->IsDestroyed());
    EXPECT_EQ(Interactable(), (std::vector<bool>{false, false, false}));
    app.RunFrames(1);
    engine::Node* holder = Section()->node();
    int live = 0;
    for (const auto& child : holder->children()) live += child->activeSelf();
    EXPECT_EQ(live, 3);

    store->Publish({});
    EXPECT_TRUE(Rows().empty());
    store->current = StoreCatalogView::Unavailable();
    store->changed.Raise(store->current);
    EXPECT_TRUE(Rows().empty());
}

// The holder grows to the rows it holds under each kind of grid, and shrinks to its padding
// when there is none.
TEST_F(StoreScreenTest, TheHolderIsAsTallAsItsRows) {
    RegisterServices();
    Build();
    GridLayoutGroup* grid = Section()->gridLayout;
    ASSERT_NE(grid, nullptr);
    grid->cellSize = {200, 300};
    grid->spacing = {10, 20};
    grid->padding = {5, 5, 30, 40};
    // Out of the list's layout, so its width is its own.
    Section()->node()->AddComponent<engine::ui::LayoutElement>()->ignoreLayout = true;
    RectTransform::Of(Section()->node())->sizeDelta.x = 640;
    engine::ui::UISystem::Layout();
    using C = GridLayoutGroup::Constraint;
    struct Case {
        const char* name;
        C constraint;
        int count, offers;
        float height;
    };
    const std::vector<Case> cases = {
        {"4 in 2 columns", C::FixedColumnCount, 2, 4, 300 * 2 + 70 + 20},
        {"5 in 2 columns", C::FixedColumnCount, 2, 5, 300 * 3 + 70 + 40},
        {"none", C::FixedColumnCount, 2, 0, 70},
        {"1 in 3 columns", C::FixedColumnCount, 3, 1, 300 + 70},
        {"5 in 2 fixed rows", C::FixedRowCount, 2, 5, 300 * 2 + 70 + 20},
        {"flexible, 3 fit 640", C::Flexible, 0, 7, 300 * 3 + 70 + 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid->constraint = c.constraint;
        grid->constraintCount = c.count;
        std::vector<StoreIapOffer> offers;
        for (int i = 0; i < c.offers; ++i) offers.push_back(Offer("p" + std::to_string(i), 10, "$1.00"));
        store->Publish(offers);
        EXPECT_FLOAT_EQ(RectTransform::Of(Section()->node())->sizeDelta.y, c.height);
    }
}

// A tap on a row's button buys that row's offer from the store; a button that cannot be pressed
// asks nothing.
TEST_F(StoreScreenTest, ATapBuysTheRowsOffer) {
    RegisterServices();
    store->Publish({Offer("gems_100", 100, "$0.99"), Offer("gems_550", 550, "$4.99", "Popular")});
    Build();
    Open();

    Tap(BuyButton(2));
    ASSERT_EQ(purchases->calls.size(), 1u);
    EXPECT_EQ(purchases->calls[0].first.ProductId, "gems_550");
    EXPECT_EQ(purchases->calls[0].first.RewardAmount, 550);
    EXPECT_EQ(purchases->calls[0].first.DisplayPrice, "$4.99");
    EXPECT_EQ(purchases->calls[0].second, "store");
    EXPECT_EQ(Played("button_sound"), 1);

    purchases->SetBusy(true);
    Tap(BuyButton(1));
    Tap(BuyButton(2));
    EXPECT_EQ(purchases->calls.size(), 1u);
    // Even a click that reaches the section past a stale button is held to the gate.
    purchases->busy = false;
    readiness->ready = false;
    Section()->HandleItemClicked(Rows()[0]);
    EXPECT_EQ(purchases->calls.size(), 1u);
}

// A request the flow refuses is logged with its reason and the buttons are drawn again from what
// the services say now, without waiting for their events.
TEST_F(StoreScreenTest, ARefusedPurchaseRedrawsTheButtons) {
    RegisterServices();
    store->Publish({Offer("gems_100", 100, "$0.99"), Offer("gems_550", 550, "$4.99")});
    Build();
    Open();
    purchases->answer = PurchaseRequestResult::PaymentsUnavailable;
    purchases->duringTry = [this] { readiness->payments = false; };
    Tap(BuyButton(1));
    ASSERT_EQ(purchases->calls.size(), 1u);
    EXPECT_EQ(log.Count("[StoreIAP] Purchase request for product 'gems_100' was not started: PaymentsUnavailable."),
              1);
    EXPECT_EQ(Interactable(), (std::vector<bool>{false, false}));
}

// The catalogue hears when the store comes on screen and leaves it, once each time, and a return
// to the foreground while it is open; not while it is closed.
TEST_F(StoreScreenTest, TheCatalogueIsToldWhenTheStoreIsOnScreen) {
    RegisterServices();
    Build();
    EXPECT_EQ(store->opened, 0);
    Open();
    EXPECT_EQ(store->opened, 1);
    UIController::ShowPage<UIStore>();
    EXPECT_EQ(store->opened, 1);

    app.app().SetPaused(true);
    app.app().SetPaused(false);
    EXPECT_EQ(store->resumed, 1);
    app.app().SetFocused(true);  // nothing was pending any more
    EXPECT_EQ(store->resumed, 1);

    Close();
    EXPECT_EQ(store->closed, 1);
    app.app().SetPaused(true);
    app.app().SetFocused(true);
    EXPECT_EQ(store->resumed, 1);

    // Reopening asks again: the catalogue refreshes on every opening.
    Open();
    EXPECT_EQ(store->opened, 2);
}

// Services registered after the page was built: the section moves over to them, draws their
// catalogue and tells them, not the stand-bys, when the store opens.
TEST_F(StoreScreenTest, ServicesRegisteredLaterAreTakenUp) {
    Build();
    EXPECT_TRUE(Rows().empty());
    store->current = std::make_shared<StoreCatalogView>(
        StoreCatalogView{StoreCatalogStatus::Ready, 4, {Offer("gems_100", 100, "$0.99")}});
    RegisterServices();
    EXPECT_EQ(RowIds(), (std::vector<std::string>{"gems_100"}));
    EXPECT_EQ(Interactable(), (std::vector<bool>{true}));
    purchases->SetBusy(true);
    EXPECT_EQ(Interactable(), (std::vector<bool>{false}));
    Open();
    EXPECT_EQ(store->opened, 1);
}

// Opening pops the rows in one after the other and sizes the list from them; closing settles
// every row at full size.
TEST_F(StoreScreenTest, RowsPopInAndTheListIsSizedFromThem) {
    RegisterServices();
    store->Publish({Offer("a", 1, "$1.00"), Offer("b", 2, "$2.00"), Offer("c", 3, "$3.00"), Offer("d", 4, "$4.00")});
    Build();
    UIController::ShowPage<UIStore>();
    app.RunFrames(2);
    EXPECT_LT(RectTransform::Of(Rows()[0]->node())->localScale.x, 1.0f);
    app.RunSeconds(1.0);
    for (auto* row : Rows()) EXPECT_FLOAT_EQ(RectTransform::Of(row->node())->localScale.x, 1.0f);

    auto* layout = page->verticalLayout;
    float expected = layout->padding.top + layout->padding.bottom + UIStore::DEFAULT_STORE_HEIGHT_OFFSET;
    int active = 0;
    for (const auto& child : page->content->node()->children())
        if (child->activeSelf()) {
            expected += RectTransform::Of(child.get())->sizeDelta.y + layout->spacing;
            ++active;
        }
    EXPECT_EQ(active, static_cast<int>(page->Elements().size()));
    EXPECT_FLOAT_EQ(page->content->sizeDelta.y, expected);

    UIController::HidePage<UIStore>();
    UIController::ShowPage<UIStore>();
    app.RunFrames(1);
    page->Hide();
    for (auto* row : Rows()) EXPECT_FLOAT_EQ(RectTransform::Of(row->node())->localScale.x, 1.0f);
}

// The store buttons do nothing while locked (the first-start tutorial runs); otherwise they open
// the store with the button sound. The gems counter gets one.
TEST_F(StoreScreenTest, TheStoreButtonOpensTheStoreUnlessLocked) {
    RegisterServices();
    Build();
    CounterWidget* gems = CounterWidget::Create("Gems", root, "💎", Theme::Gems, false);
    RectTransform::Of(gems->node())->Anchor({0.5f, 0.5f}, {0, 600}, {188, 88});
    OpenStoreButton* opener = OpenStoreButton::AttachToGems(gems);
    ASSERT_NE(opener, nullptr);
    EXPECT_EQ(opener->node()->Path(), "UI/Gems/Store Button");

    OpenStoreButton::SetLocked(true);
    Tap(opener->node());
    EXPECT_FALSE(page->IsPageDisplayed());
    EXPECT_EQ(Played("button_sound"), 0);

    OpenStoreButton::SetLocked(false);
    Tap(opener->node());
    EXPECT_TRUE(page->IsPageDisplayed());
    EXPECT_EQ(Played("button_sound"), 1);
    EXPECT_EQ(page->surface()->sortingOrder, UIStore::DEFAULT_SORTING_ORDER);

    ResetStoreScreenForTests();
    EXPECT_FALSE(OpenStoreButton::IsLocked());
}

// The energy popup's paid refill without the gems opens the store above everything while there
// is a store page; closing it puts the store back in its place.
TEST_F(StoreScreenTest, TheEnergyPopupOpensTheStoreAsAnOverlay) {
    RegisterServices();
    EXPECT_FALSE(UIRecoverEnergy::openStoreOverlay);
    Build();
    ASSERT_TRUE(UIRecoverEnergy::openStoreOverlay);
    UIRecoverEnergy::openStoreOverlay();
    app.RunFrames(2);
    EXPECT_TRUE(page->IsPageDisplayed());
    EXPECT_TRUE(page->IsOverlay());
    EXPECT_EQ(page->surface()->sortingOrder, UIStore::OVERLAY_SORTING_LAYER);
    Close();
    EXPECT_FALSE(page->IsOverlay());
    EXPECT_EQ(page->surface()->sortingOrder, UIStore::DEFAULT_SORTING_ORDER);

    // Gone with its page: the popup falls back to its own toast.
    engine::Node::Destroy(root);
    root = nullptr;
    app.RunFrames(1);
    EXPECT_FALSE(UIRecoverEnergy::openStoreOverlay);
}

// A store made on first use gets its own draw order back a frame after it is made; opened as an
// overlay it stays on top all the same.
TEST_F(StoreScreenTest, AStoreMadeOnFirstUseStaysOnTopAsAnOverlay) {
    RegisterServices();
    root = engine::ui::CreateCanvas("UI", 0);
    ui = root->AddComponent<UIController>();
    ui->cachedPages.Add<UIStore>(UIStore::Create);
    ui->Init();
    ui->InitPages();
    UIStore::OpenAsOverlay();
    app.RunFrames(3);
    page = UIController::GetPage<UIStore>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsPageDisplayed());
    EXPECT_EQ(page->surface()->sortingOrder, UIStore::OVERLAY_SORTING_LAYER);
}

// The automation section shows the catalogue and, with the page built, each row as it stands.
TEST_F(StoreScreenTest, TheAutomationSectionShowsTheOffersAndWhetherTheyCanBeBought) {
    RegisterServices();
    RegisterStoreScreen();
    store->Publish({Offer("gems_100", 100, "$0.99"), Offer("gems_550", 550, "$4.99", "Popular")}, 7);
    auto section = [] { return engine::automation::AutomationState::Snapshot()["store"]; };
    nlohmann::json s = section();
    EXPECT_EQ(s["revision"], 7);
    EXPECT_EQ(s["canPay"], true);
    EXPECT_EQ(s["offers"].size(), 2u);
    EXPECT_EQ(s["offers"][1]["interactable"], true);
    EXPECT_FALSE(s["offers"][1].contains("button"));

    Build();
    Open();
    purchases->SetBusy(true);
    s = section();
    EXPECT_EQ(s["busy"], true);
    EXPECT_EQ(s["open"], true);
    EXPECT_EQ(s["offers"][0]["productId"], "gems_100");
    EXPECT_EQ(s["offers"][0]["price"], "$0.99");
    EXPECT_EQ(s["offers"][0]["amount"], 100);
    EXPECT_EQ(s["offers"][0]["interactable"], false);
    EXPECT_EQ(s["offers"][1]["button"],
              "UI/Store Page/Panel/Scroll/Viewport/Content/Gem Items Holder/Store IAP Item 2/Buy Button");
    engine::automation::AutomationState::Unregister("store");
}

// The store with the packaged catalogue's five packs, drawn at the reference size for a look; set
// MERGESHIRE_SCREENSHOT_DIR to keep the picture.
TEST_F(StoreScreenTest, PictureOfTheStore) {
    RegisterServices();
    store->Publish({Offer("gems_100", 100, "$0.99", "", "gems_s"), Offer("gems_550", 550, "$4.99", "popular", "gems_m"),
                    Offer("gems_1200", 1200, "$9.99", "", "gems_l"), Offer("gems_2500", 2500, "$19.99", "", "gems_xl"),
                    Offer("gems_6500", 6500, "$49.99", "best_value", "gems_xxl")});
    Build();
    Open();
    purchases->SetBusy(true);  // the last pack's button drawn as it looks while a purchase runs
    for (size_t i = 0; i + 1 < Rows().size(); ++i) Rows()[i]->SetInteractable(true);
    app.RunFrames(1);
    test_support::TempDir shots("store_page");
    const char* keep = std::getenv("MERGESHIRE_SCREENSHOT_DIR");
    const std::filesystem::path file = (keep ? std::filesystem::path(keep) : shots.Path()) / "store_page.png";
    std::string error;
    ASSERT_TRUE(app.app().Screenshot(file, &error)) << error;
    struct SurfaceDeleter {
        void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
    };
    std::unique_ptr<SDL_Surface, SurfaceDeleter> shot(IMG_Load(file.string().c_str()));
    ASSERT_NE(shot, nullptr) << IMG_GetError();
    EXPECT_EQ(shot->w, 1080);
    EXPECT_EQ(shot->h, 1920);
    std::cout << "[picture] " << file.string() << std::endl;
}

}  // namespace game
