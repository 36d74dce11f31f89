// Answers of the cloud copy come whenever the remote side answers: one that arrives after the
// object that asked is gone must do nothing (under AddressSanitizer, touching it is a report).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "game/save/cloud_save.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_manager.h"
#include "log_capture.h"
#include "support/temp_dir.h"

namespace {

using game::SaveFileMetadata;

// Holds every answer until the test gives it.
struct HeldCloud : game::ICloudSaveHandler {
    std::function<void(bool, std::string, std::optional<SaveFileMetadata>)> download;
    std::function<void(bool)> upload;
    std::function<void(bool)> remove;
    void Init() override {}
    void Download(const std::string&,
                  std::function<void(bool, std::string, std::optional<SaveFileMetadata>)> done) override {
        download = std::move(done);
    }
    void Upload(const std::string&, const std::string&, const SaveFileMetadata&,
                std::function<void(bool)> done) override {
        upload = std::move(done);
    }
    void Delete(const std::string&, std::function<void(bool)> done) override { remove = std::move(done); }
    bool IsAvailable() const override { return true; }

    // Gives every held answer: a newer cloud copy, a landed upload, a done delete.
    void AnswerAll() {
        download(true, R"({"containers":[],"lastSavedUnix":1800000000,"saveCount":9})",
                 SaveFileMetadata{1800000000, 9});
        upload(true);
        remove(true);
    }
};

TEST(CloudSaveTest, AnAnswerForAManagerThatIsGoneDoesNothingNotEvenItsCallersCompletion) {
    LogCapture log;
    for (const bool keepManager : {true, false}) {
        SCOPED_TRACE(keepManager ? "manager kept" : "manager gone");
        HeldCloud cloud;
        int completions = 0;
        auto manager = std::make_unique<game::CloudSaveManager>();
        manager->SetHandler(&cloud);
        std::shared_ptr<game::SaveFile> local = game::SaveFile::CreateEmpty();
        local->Init();
        manager->SyncFromCloud("save", local, [&](game::CloudSyncResult) { ++completions; });
        manager->SyncToCloud("save", local.get(), [&](bool) { ++completions; });
        manager->DeleteCloud("save", [&](bool) { ++completions; });
        ASSERT_TRUE(cloud.download && cloud.upload && cloud.remove);
        if (!keepManager) manager.reset();

        cloud.AnswerAll();
        EXPECT_EQ(completions, keepManager ? 3 : 0);
        if (keepManager) {
            EXPECT_TRUE(manager->localMetadataCache.empty());  // filled by the sync, emptied by the delete
        }
    }
}

// The save manager owns its cloud manager, so the two go together; a late answer to the start's
// download then finds neither.
TEST(CloudSaveTest, ADownloadAnsweredAfterTheSaveManagerIsGoneLeavesTheDiskAlone) {
    LogCapture log;
    test_support::TempDir dir;
    HeldCloud cloud;
    auto manager = std::make_unique<game::SaveManager>(std::make_unique<game::DefaultSaveWrapper>(dir.Path()));
    manager->cloudManager.SetHandler(&cloud);
    bool loaded = false;
    manager->Init("save", {}, [&] { loaded = true; });
    ASSERT_TRUE(cloud.download);
    manager.reset();

    cloud.download(true, R"({"containers":[],"lastSavedUnix":1800000000,"saveCount":9})",
                   SaveFileMetadata{1800000000, 9});
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(std::filesystem::exists(dir / "save.save"));  // a cloud copy taken in would be written
}

}  // namespace
