#pragma once
// Whole start-ups of the game in one process, for the start-up module and the sign-out flow: the
// real loading scene with a short module list (the save controller, the host's start-up module, a
// stand-in for the currencies and a probe that records what the next module would find), a
// scripted host made fresh by the factory at every cold start, a configuration file in a temp
// asset folder and a save folder behind a file system that can be made to fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../boot/boot_fixture.h"
#include "../sdk/fake_host.h"
#include "engine/core/node.h"
#include "engine/core/paths.h"
#include "engine/core/routine.h"
#include "engine/core/scene_manager.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/account/account_logout_flow.h"
#include "game/account/account_registration.h"
#include "game/account/sdk_init_module.h"
#include "game/account/sdk_local_save_owner.h"
#include "game/account/sdk_pending_carry_over.h"
#include "game/boot/boot_scenes.h"
#include "game/boot/game_loading.h"
#include "game/boot/loading_graphics_behavior.h"
#include "game/boot/project_init_settings.h"
#include "game/commerce/commerce_registration.h"
#include "game/commerce/purchase_flow.h"
#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/reward_ledger.h"
#include "game/core/app_settings.h"
#include "game/economy/currency_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_file.h"
#include "game/save/save_key_registration.h"
#include "game/save/simple_value_saves.h"
#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_registration.h"
#include "game/sdk/sdk_services.h"
#include "game/sdk/sdk_startup_window.h"
#include "support/failing_file_system.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game::test_account {

inline const std::string kUser = "u-0001";
inline const std::string kOtherUser = "u-0002";

// What every host the factory makes does; tests change it between attempts.
struct HostScript {
    enum class Boot {
        Ready,  // signs the user in and becomes ready at once
        Hold,   // stops before the sign-in until the test calls ScriptedHost::BecomeReady
        Block,  // blocked before the sign-in until BecomeReady
        Fail,   // the bootstrap fails
    };
    enum class SignOut { Clears, FalseStaysIn, FalseButClears };
    enum class CloudSave { Answers, Silent, Error };

    bool initializeThrows = false;
    bool uiInstalls = true;
    Boot boot = Boot::Ready;
    std::string user = kUser;
    // Runs in the bootstrap between the billing and the ready event (the host's early recovery).
    std::function<void()> recovery;
    CloudSave cloudSave = CloudSave::Answers;
    SignOut signOut = SignOut::Clears;
    bool restarts = true;

    // The calls a sign-out makes, each with what `disk` told at that moment.
    std::vector<std::string> journal;
    std::function<std::string()> disk;
};

class ScriptedHost : public test_sdk::FakeHost {
public:
    explicit ScriptedHost(HostScript& script) : script_(script) {}

    int32_t bootGeneration = -1;

    void initialize(void* activity, const std::string& configJson) override {
        if (script_.initializeThrows) throw std::runtime_error("config refused");
        FakeHost::initialize(activity, configJson);
    }
    bool installBuiltinUi() override { return script_.uiInstalls; }
    void bootstrap() override {
        calls.push_back("bootstrap");
        bootGeneration = SdkHost::Generation();
        Stage("config_validating");
        Stage("legal_fetching");
        switch (script_.boot) {
            case HostScript::Boot::Ready: BecomeReady(); break;
            case HostScript::Boot::Hold: Stage("authenticating"); break;
            case HostScript::Boot::Block: Send("BootstrapBlocked", {{"reason", "scripted"}}); break;
            case HostScript::Boot::Fail: Stage("failed"); break;
        }
    }
    // The rest of a bootstrap: sign-in, billing, recovery, ready.
    void BecomeReady() {
        Stage("authenticating");
        Stage("silent_signing_in");
        signedIn_ = true;
        user_ = script_.user;
        Send("LoginStateChanged", {{"signedIn", true}, {"userId", user_}});
        Stage("billing_initializing");
        Stage("order_recovering");
        if (script_.recovery) script_.recovery();
        Send("BootstrapReady", {{"userId", user_}});
        Stage("ready");
    }
    std::optional<std::string> getUserId() override { return signedIn_ ? user_ : std::string(); }
    bool isSignedIn() override { return signedIn_; }

    void saveCloudNow(const std::string& reason) override {
        FakeHost::saveCloudNow(reason);
        Note("saveCloudNow " + reason);
        if (script_.cloudSave == HostScript::CloudSave::Answers) {
            Send("CloudSyncStateChanged", {{"state", "LOADING"}});
            Send("CloudSyncStateChanged", {{"state", "IDLE"}});
        } else if (script_.cloudSave == HostScript::CloudSave::Error) {
            Send("CloudSyncStateChanged", {{"state", "LOADING"}});
            Send("CloudSyncStateChanged", {{"state", "ERROR"}, {"errorCode", "NETWORK"}});
        }
    }
    bool signOut() override {
        Note("signOut");
        switch (script_.signOut) {
            case HostScript::SignOut::Clears:
                signedIn_ = false;
                Send("LoginStateChanged", {{"signedIn", false}});
                return true;
            case HostScript::SignOut::FalseStaysIn: return false;
            case HostScript::SignOut::FalseButClears: signedIn_ = false; return false;
        }
        return false;
    }
    bool signOutAndRestart() override {
        Note("signOutAndRestart");
        return script_.restarts;
    }

    // One event as the host's event thread sends it: it reaches the game with the next frame.
    void Send(const std::string& event, const nlohmann::ordered_json& payload) {
        if (listener) listener->onVantorEvent(event, payload.dump());
    }

private:
    void Stage(const char* stage) { Send("BootstrapProgress", {{"stage", stage}}); }
    void Note(const std::string& call) {
        script_.journal.push_back(call + (script_.disk ? " | " + script_.disk() : std::string()));
    }

    HostScript& script_;
    bool signedIn_ = false;
    std::string user_;
};

// The currencies' module as far as commerce cares: the gems exist once the test lets it start.
class EconomyStandIn final : public InitModule {
public:
    explicit EconomyStandIn(const bool* mayStart) : mayStart_(mayStart) {}
    std::string ModuleName() const override { return "Currencies"; }
    engine::Routine InitAsync(engine::Node*) override {
        engine::WaitUntil allowed([this] { return *mayStart_; });
        co_await allowed;
        Currency gems;
        gems.currencyType = CurrencyType::Gems;
        database_.currencies = {gems};
        controller_ = std::make_unique<CurrencyController>(database_);
    }
    void Unload() override { controller_.reset(); }

private:
    const bool* mayStart_;
    CurrencyDatabase database_;
    std::unique_ptr<CurrencyController> controller_;
};

// What the module right after the host's start-up finds when it starts.
struct Handover {
    bool seen = false;
    bool windowOpen = true;
    int coins = -1;
    std::vector<std::string> ledger;
    std::string marker;  // the owner marker's text, "" when there is none
};

class HandoverProbe final : public InitModule {
public:
    explicit HandoverProbe(std::vector<Handover>* seen) : seen_(seen) {}
    std::string ModuleName() const override { return "Handover Probe"; }
    engine::Routine InitAsync(engine::Node*) override {
        Handover h;
        h.seen = true;
        h.windowOpen = SdkStartupWindow::IsOpen();
        h.coins = SaveController::GetSaveObject<SimpleIntSave>("coins")->Value();
        h.ledger = SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY)->ProcessedKeys;
        const auto read = SdkLocalSaveOwner::ReadOwner();
        h.marker = read.ownerId;
        seen_->push_back(std::move(h));
        co_return;
    }

private:
    std::vector<Handover>* seen_;
};

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A host configuration the game accepts, in payment-verifying mode.
inline const std::string kConfig = R"({"googleWebClientId":"mergeshire-test","directGameCenter":)"
                                   R"({"baseUrl":"https://127.0.0.1","appId":"mergeshire-test","appSecret":"s3cr3t"},)"
                                   R"("paymentBackendMode":"VERIFY_PURCHASE","backend":"embedded"})";

class StartupFixture : public ::testing::Test {
public:  // the rows of the tables drive the fixture
    void SetUp() override {
        ResetSdkForTests();
        ResetAccountForTests();
        RegisterSaveKeys();
        RegisterCommerce();
        RegisterAccount();
        oldAssets_ = engine::Paths::AssetFolder();
        engine::Paths::SetAssetFolder(assets.Path());
        WriteText(ConfigPath(), kConfig);
        AppSettings::Current() = {};
        fs = std::make_shared<test_support::FailingFileSystem>();
        const auto folder = data.Path();
        const auto shared = fs;
        SaveController::wrapperFactory = [folder, shared] {
            return std::make_unique<DefaultSaveWrapper>(folder, shared);
        };
        PellumSdkVantor::SetHostFactory([this] {
            auto host = std::make_shared<ScriptedHost>(script);
            hosts.push_back(host);
            return host;
        });
        run = std::make_unique<boottest::HeadlessRun>();
        SdkServices::TipDisplay = [this](const std::string& text, float) { tips.push_back(text); };
        auto& scenes = engine::SceneManager::Instance();
        // The boot entry must be build index 0, whatever tests before this one registered.
        scenes.ClearRegistrations();
        // Every load of the boot scene makes a fresh module list, as the packaged one reads its file.
        scenes.Register("Loading", [this](engine::SceneBuilder& b) {
            auto list = std::make_unique<ProjectInitSettings>();
            auto save = std::make_unique<SaveInitModule>();
            save->autoSaveDelay = 0;
            list->modules.push_back(std::move(save));
            list->modules.push_back(std::make_unique<SdkInitModule>());
            list->modules.push_back(std::make_unique<EconomyStandIn>(&economyMayStart));
            list->modules.push_back(std::make_unique<HandoverProbe>(&handovers));
            parts = BuildLoadingScene(b, list.get());
            settings.push_back(std::move(list));
        });
        scenes.Register("Game", [](engine::SceneBuilder& b) {
            for (int i = 0; i < 3; ++i) b.Step([] {});
        });
    }
    void TearDown() override {
        // The engine goes first: destroying the start-up object unloads the modules.
        run.reset();
        ResetAccountForTests();
        ResetCommerceForTests();
        ResetSaveForTests();
        ResetSdkForTests();
        PellumSdkVantor::SetHostFactory(nullptr);
        settings.clear();
        hosts.clear();
        AppSettings::Current() = {};
        engine::Paths::SetAssetFolder(oldAssets_);
    }

    std::filesystem::path ConfigPath() const { return assets / "config/pellumsdk_direct_config.json"; }
    std::filesystem::path SavePath() const { return data / "save.save"; }
    std::filesystem::path MarkerPath() const { return data / "player_owner.json"; }
    static std::string Account(const std::string& user = kUser) { return SdkDiagnostics::AccountId(user); }
    std::filesystem::path QuarantinedSave(const std::string& account) const {
        return data.Path() / "account_quarantine" / account / "save.save";
    }
    std::filesystem::path CarryOver(const std::string& account = Account()) const {
        return data.Path() / "sdk_pending" / (account + ".json");
    }

    // A save left on disk by an earlier session, made without a running game.
    void WritePreviousSave(const std::function<void(SaveFile&)>& fill) {
        DefaultSaveWrapper wrapper(data.Path());
        wrapper.Init();
        auto file = SaveFile::CreateEmpty();
        file->Init();
        fill(*file);
        file->Flush(true);
        std::string error;
        ASSERT_EQ(wrapper.TrySaveVerified("save", file->ToJson(), error), AtomicSaveOutcome::Committed) << error;
    }
    // The save a start from `file` would find, read from a copy so that its loading leaves the
    // folder under test alone. Null when there is no such file.
    static std::unique_ptr<SaveFile> ReadSave(const std::filesystem::path& file) {
        if (!std::filesystem::exists(file)) return nullptr;
        test_support::TempDir copy("startup-read");
        std::filesystem::copy_file(file, copy / "save.save");
        DefaultSaveWrapper wrapper(copy.Path());
        wrapper.Init();
        auto loaded = wrapper.Load("save");
        if (loaded) loaded->Init();
        return loaded;
    }
    static int CoinsIn(SaveFile& file) { return file.GetSaveObject<SimpleIntSave>("coins")->Value(); }

    // Loads the boot scene, as the process's start does.
    void Boot() {
        engine::SceneManager::Instance().LoadScene(0);
        engine::SceneManager::Instance().Tick();
    }
    template <class Pred> bool Until(Pred pred, int frames = 2000) { return run->FramesUntil(pred, frames); }
    bool InGame() const {
        auto* scene = engine::SceneManager::Instance().ActiveScene();
        return scene && scene->name() == "Game" && !GameLoading::IsActive;
    }
    void BootIntoGame() {
        Boot();
        ASSERT_TRUE(Until([this] { return InGame(); })) << "the start did not reach the game";
    }
    ScriptedHost& Host() { return *hosts.back(); }
    std::vector<std::string> HostCalls(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& host : hosts)
            for (const auto& call : host->calls)
                if (call.starts_with(prefix)) found.push_back(call);
        return found;
    }
    static std::string Line(std::string_view code, std::string_view detail = {}) {
        return SdkDiagnostics::FormatLine(code, detail);
    }

    engine::Node* RetryButton() const {
        return engine::SceneManager::Instance().FindNode("[GameLoading]/Loading Screen/Retry Button");
    }
    bool RetryShown() const {
        auto* view = parts.loading ? dynamic_cast<LoadingGraphicsBehavior*>(parts.loading->loadingGraphics) : nullptr;
        engine::Node* button = RetryButton();
        return view && view->errorShown() && button && button->activeInHierarchy();
    }
    // A tap on the loading screen's retry button through the pointer path.
    void TapRetry() {
        engine::Node* button = RetryButton();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->activeInHierarchy());
        engine::ui::UISystem::Layout();
        auto* rt = engine::ui::RectTransform::Of(button);
        const engine::Vec2 p = rt->worldRect().Center() * engine::ui::UISystem::ScaleOf(button);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerDown, p, {}});
        run->Frames(1);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerUp, p, {}});
        run->Frames(1);
    }

    test_support::LogCapture log;
    test_support::TempDir data{"startup-data"};
    test_support::TempDir assets{"startup-assets"};
    std::shared_ptr<test_support::FailingFileSystem> fs;
    HostScript script;
    std::vector<std::shared_ptr<ScriptedHost>> hosts;
    bool economyMayStart = true;
    std::vector<Handover> handovers;
    std::vector<std::string> tips;
    // Every module list a boot made; the start-up object of a list may outlive the next load.
    std::vector<std::unique_ptr<ProjectInitSettings>> settings;
    LoadingSceneParts parts;
    std::unique_ptr<boottest::HeadlessRun> run;

private:
    std::filesystem::path oldAssets_;
};

}  // namespace game::test_account
