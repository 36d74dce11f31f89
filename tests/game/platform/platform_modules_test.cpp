// The platform services as the game starts them: their settings come from the save file and go
// back into it, across a restart of the game on the same data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "engine/core/node.h"
#include "engine/core/paths.h"
#include "engine/platform/audio.h"
#include "engine/platform/haptics.h"
#include "engine/ui/particles.h"
#include "game/core/content_errors.h"
#include "game/platform/audio_init_module.h"
#include "game/platform/audio_save.h"
#include "game/platform/haptic_init_module.h"
#include "game/platform/haptic_save.h"
#include "game/platform/platform_modules.h"
#include "game/platform/pool_init_module.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"

using engine::Audio;
using engine::AudioType;
using engine::Haptics;
using game::SaveController;

namespace {

// Reads the raw bytes. A file that cannot be opened yields an empty string, because the iterator
// over an unopened stream is already at its end, so the finds in the tests then fail and print
// nothing.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Audio, Haptics and Particles are process-wide instances that outlive a Run, so a test can hold a
// reference to one across Stop and Start. What belongs to one run sits in Run, and the data folder
// stays the same for the whole test.
class PlatformModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        game::RegisterSaveKeys();
        auto folder = dir.Path();
        // The factory is a static that holds its own copy of the folder path, so it does not refer
        // back to the fixture.
        SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
        // The asset folder is a process-wide setting, so the old one is kept here and put back in
        // TearDown for the tests that follow.
        oldAssets = engine::Paths::AssetFolder();
        engine::Paths::SetAssetFolder(MERGESHIRE_SOURCE_ASSETS);
        game::ContentErrors::Reset();
        app.LoadEmptyScene();
    }
    void TearDown() override {
        // Comes first because Stop still saves through the controller, which the reset below takes
        // away. A test that has already stopped its run passes through, as Stop returns when there
        // is none.
        Stop();
        game::ResetSaveForTests();
        engine::Paths::SetAssetFolder(oldAssets);
        game::ContentErrors::Reset();
    }

    // One run of the game: the save controller, then the platform modules, in list order.
    struct Run {
        // An empty component whose one use is to give the node something that routines can be
        // started on.
        struct Runner : engine::Component {};
        engine::Node* owner = nullptr;
        game::SaveInitModule save;
        game::PoolInitModule pool;
        game::AudioInitModule audio;
        game::HapticInitModule haptics;
    };
    // The modules must finish within StartRoutine itself: no frame is run, and IsDone is checked
    // straight away. The ASSERT leaves only this function, so after a failure the test body goes
    // on with the remaining modules not started.
    void Start(bool withSave = true) {
        run = std::make_unique<Run>();
        run->owner = engine::Node::Create("[Initializer]");
        auto* runner = run->owner->AddComponent<Run::Runner>();
        std::vector<game::InitModule*> modules{&run->pool, &run->audio, &run->haptics};
        if (withSave) {
            run->save.autoSaveDelay = 0;
            // The save goes to the front of the list because the audio and haptic modules read
            // their settings from it while they start.
            modules.insert(modules.begin(), &run->save);
        }
        for (auto* m : modules) ASSERT_TRUE(runner->StartRoutine(m->InitAsync(run->owner)).IsDone()) << m->ModuleName();
    }
    // Quits the way the game does: save what changed, then unload in reverse order.
    void Stop() {
        if (!run) return;
        // Saving comes before the unloads, which put volumes and the haptic switch back to their
        // defaults. A run started without the save has no controller, hence the check.
        if (SaveController::instance) SaveController::Save(false, false);
        run->haptics.Unload();
        run->audio.Unload();
        run->pool.Unload();
        // Also called when Start left the save out, so Unload has to cope with a module whose
        // InitAsync never ran. The same goes for the haptics in the damaged file test.
        run->save.Unload();
        engine::Node::Destroy(run->owner);
        // The frame runs between the destruction of the node and the release of the modules, so
        // whatever a frame still finishes for that node does so while they exist.
        app.RunFrames(1);
        run.reset();
    }
    // Needs a run started with the save: neither the instance nor the manager is checked for null.
    game::SaveFile& File() { return *SaveController::instance->manager->defaultFile; }

    // Members are destroyed in reverse order, so the folder declared first outlives the app and
    // the run that work in it.
    test_support::TempDir dir;
    std::filesystem::path oldAssets;
    test_support::HeadlessApp app;
    std::unique_ptr<Run> run;
};

}  // namespace

TEST_F(PlatformModulesTest, VolumesAndTheHapticSwitchSurviveARestart) {
    Start();
    auto& audio = Audio::Instance();
    EXPECT_TRUE(audio.initialized());
    EXPECT_FALSE(audio.deviceOpen());  // headless
    audio.SetVolume(AudioType::Music, 0);
    audio.SetVolume(AudioType::Ui, 0.5f);
    Haptics::Instance().SetEnabled(false);
    Stop();

    // Both settings live in their own containers, in the shapes older files have.
    std::string text = ReadFile(dir / "save.save");
    EXPECT_NE(text.find(R"("key":"audio")"), std::string::npos) << text;
    // The backslashes are in the file itself: a container keeps its object as JSON text inside a
    // JSON string. Only the two volumes that were set have an entry, Music as type 1 and Ui as
    // type 2, while the untouched Sfx has none.
    EXPECT_NE(text.find(R"({\"VolumeDatas\":[{\"AudioType\":1,\"Volume\":0.0},{\"AudioType\":2,\"Volume\":0.5}]})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("key":"haptic")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"({\"IsActive\":false})"), std::string::npos) << text;

    // Unloading put the services back to their defaults, so what follows comes from the file.
    EXPECT_FLOAT_EQ(audio.GetVolume(AudioType::Music), 1.0f);
    EXPECT_TRUE(Haptics::Instance().enabled());

    Start();
    // A stored 0 must come back as 0 and not be taken for a missing value, which would give 1 as
    // it does for Sfx below.
    EXPECT_FLOAT_EQ(audio.GetVolume(AudioType::Music), 0.0f);
    EXPECT_FLOAT_EQ(audio.GetVolume(AudioType::Ui), 0.5f);
    EXPECT_FLOAT_EQ(audio.GetVolume(AudioType::Sfx), 1.0f);
    EXPECT_FALSE(Haptics::Instance().enabled());
    // While switched off, Play answers false and the request is not even recorded.
    EXPECT_FALSE(Haptics::Instance().Play(engine::HapticType::Heavy));
    EXPECT_TRUE(Haptics::Instance().RecentRequests().empty());
    // Loading the settings wrote nothing back.
    EXPECT_FALSE(File().IsDirty());
}

TEST_F(PlatformModulesTest, AVolumeChangeIsWrittenToTheSaveObjectOnceAndAsksForASave) {
    Start();
    int events = 0;
    Audio::Instance().onVolumeChanged.Subscribe([&](AudioType, float) { ++events; });
    // This is the live object that the audio module writes into, so the checks below see each
    // change in memory without any save to disk.
    auto save = SaveController::GetSaveObject<game::AudioSave>("audio");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(File().IsDirty());

    Audio::Instance().SetVolume(AudioType::Sfx, 0.3f);
    // Setting the value it already has raises no event, which is why the count below stays at 1.
    Audio::Instance().SetVolume(AudioType::Sfx, 0.3f);
    EXPECT_EQ(events, 1);
    ASSERT_EQ(save->VolumeDatas.size(), 1u);
    EXPECT_EQ(save->VolumeDatas[0].AudioType, AudioType::Sfx);
    EXPECT_FLOAT_EQ(save->VolumeDatas[0].Volume, 0.3f);
    EXPECT_TRUE(File().IsDirty());

    Audio::Instance().SetVolume(AudioType::Sfx, 0.7f);  // replaces, never appends a second entry
    ASSERT_EQ(save->VolumeDatas.size(), 1u);
    EXPECT_FLOAT_EQ(save->VolumeDatas[0].Volume, 0.7f);
    // The subscriber refers to the local counter, while the audio instance lives on after this
    // test.
    Audio::Instance().onVolumeChanged.Clear();
}

TEST_F(PlatformModulesTest, WithoutASaveControllerTheServicesStartWithDefaults) {
    Start(/*withSave=*/false);
    EXPECT_FLOAT_EQ(Audio::Instance().GetVolume(AudioType::Sfx), 1.0f);
    Audio::Instance().SetVolume(AudioType::Sfx, 0.2f);  // nowhere to keep it, and no harm done
    Audio::Instance().Play("item_merge");
    EXPECT_EQ(Audio::Instance().RecentPlays().back().key, "item_merge");
    EXPECT_TRUE(Haptics::Instance().Play(engine::HapticType::Light));
    // The pool module made the first bursts ahead of time.
    EXPECT_EQ(engine::ui::Particles::Instance().pool().IdleCount(), 4u);
}

// The game's sounds and bursts come from its packaged files: every key the game plays has its own
// tone, short and quiet, of the volume group it belongs to, and the bursts it plays are there.
TEST_F(PlatformModulesTest, TheModulesHandTheGamesTonesAndBurstsToTheEngine) {
    Start();
    // Start goes through even with broken content, as the damaged file test shows, so the error
    // list has to be looked at separately.
    EXPECT_FALSE(game::ContentErrors::Any()) << game::ContentErrors::Summary();
    auto& audio = Audio::Instance();
    const char* keys[] = {"button_sound", "item_merge",     "level_up",     "item_spawn",       "coins_collect",
                          "gems_collect", "energy_collect", "item_sell",    "item_delete",      "error",
                          "popup_open",   "popup_close",    "new_item",     "building_upgrade", "reward",
                          "energy_pick_up", "spawner_activate", "item_flying", "message_appear", "task_complete"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(audio.IsKnownKey(key));
        const Audio::Clip* clip = audio.FindClip(key);
        ASSERT_NE(clip, nullptr);
        EXPECT_GE(clip->Seconds(), 0.05);
        EXPECT_LE(clip->Seconds(), 0.4);
        float peak = 0;
        // Samples swing around zero, so the peak is the largest absolute value, not the largest
        // value.
        for (float v : clip->samples) peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.1f);
        EXPECT_LE(peak, 0.3f);
        // A tone that starts or ends far from zero makes an audible click, so both ends have to be
        // close to silence.
        EXPECT_LT(std::abs(clip->samples.front()), 0.02f);
        EXPECT_LT(std::abs(clip->samples.back()), 0.02f);
    }
    EXPECT_EQ(audio.FindClip("button_sound")->type, AudioType::Ui);
    EXPECT_EQ(audio.FindClip("item_merge")->type, AudioType::Sfx);
    audio.Play("item_merge");
    EXPECT_TRUE(audio.RecentPlays().back().known);

    auto& particles = engine::ui::Particles::Instance();
    for (const char* key : {"Merge", "Appear", "Building Upgrade", "Collect", "Sparkle", "Delete", "Energy Item Usage",
                            "Currency Item Usage"})
        EXPECT_TRUE(particles.IsKnownKey(key)) << key;
    // An unknown key still gives a burst. The name of the node tells which preset was used, here
    // the fallback and not the key asked for.
    engine::Node* burst = particles.Play("No Such Effect", {10, 10});
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->name(), "Particles Sparkle");  // the fallback the file names
}

// A damaged file stops the start like every packaged file, naming itself; the services still
// start, so nothing that plays a sound or a burst meanwhile can fail.
TEST_F(PlatformModulesTest, ADamagedToneOrBurstFileIsReportedAndTheServicesStillStart) {
    // Two kinds of damage: this file is valid JSON with a note that lacks its length, while the
    // next one breaks off and does not parse at all.
    std::ofstream(dir / "audio.json") << R"({"tones": {"item_merge": {"type": "Sfx", "notes": [{"freq": 440}]}}})";
    std::ofstream(dir / "particles.json") << "{\"presets\": ";
    // Built by hand because Start makes a fresh Run and starts it at once, leaving no moment to
    // point the modules at the damaged files.
    run = std::make_unique<Run>();
    run->owner = engine::Node::Create("[Initializer]");
    auto* runner = run->owner->AddComponent<Run::Runner>();
    run->audio.tonesFile = (dir / "audio.json").string();
    run->pool.particlesFile = (dir / "particles.json").string();
    // The pool goes first, so its particle error is errors[0] and the audio error errors[1] below.
    for (game::InitModule* m : std::initializer_list<game::InitModule*>{&run->pool, &run->audio})
        ASSERT_TRUE(runner->StartRoutine(m->InitAsync(run->owner)).IsDone()) << m->ModuleName();

    const auto& errors = game::ContentErrors::All();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("particles.json: not valid JSON"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("audio.json: tones[\"item_merge\"].notes[0]: \"length\" is missing"), std::string::npos)
        << errors[1];
    auto& audio = Audio::Instance();
    EXPECT_TRUE(audio.initialized());
    EXPECT_FALSE(audio.IsKnownKey("item_merge"));
    audio.Play("item_merge");
    // The key is unknown, yet the play still takes up one voice.
    EXPECT_EQ(audio.VoiceCount(), 1u);  // the default click
    engine::Node* burst = engine::ui::Particles::Instance().Play("Merge", {10, 10});
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->name(), "Particles default");
}

TEST_F(PlatformModulesTest, TheCatalogueMakesTheModulesFromTheirEntriesAndRefusesBadSettings) {
    game::RegisterPlatformModules();
    struct Case {
        const char* type;
        const char* settings;
        bool made;
    };
    // Bad settings cover a negative count, a wrong type and an empty file name. They must give a
    // null module instead of an exception, which would end the loop.
    const Case cases[] = {
        {"Object Pool", R"({"particlePrewarm": 2, "particleCapacity": 8})", true},
        {"Object Pool", R"({"particlePrewarm": -1})", false},
        {"Object Pool", R"({"particleCapacity": "many"})", false},
        {"Audio", R"({})", true},
        {"Audio", R"({"openDevice": "yes"})", false},
        {"Audio", R"({"tones": 3})", false},
        {"Object Pool", R"({"particles": ""})", false},
        {"Haptics", R"({})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.settings);
        const auto* entry = game::InitModuleCatalog::Find(c.type);
        ASSERT_NE(entry, nullptr);
        auto module = entry->make(nlohmann::json::parse(c.settings));
        EXPECT_EQ(module != nullptr, c.made);
        if (module) {
            EXPECT_EQ(module->ModuleName(), c.type);
        }
    }
    // The table only shows whether a module was made; this shows that a setting reaches it. The
    // cast relies on this entry making a PoolInitModule.
    auto pool = game::InitModuleCatalog::Find("Object Pool")->make(nlohmann::json::parse(R"({"particlePrewarm": 2})"));
    EXPECT_EQ(static_cast<game::PoolInitModule&>(*pool).particlePrewarm, 2);
    EXPECT_TRUE(game::InitModuleCatalog::Find("Audio")->registration.Core);
    EXPECT_FALSE(game::InitModuleCatalog::Find("Haptics")->registration.Core);
    EXPECT_EQ(game::InitModuleCatalog::Find("Object Pool")->registration.Order, 800);
}
