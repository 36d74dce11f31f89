#pragma once
#include "game/save/save_wrapper.h"

namespace game {

// The wrapper of a browser build. Browser storage is not available in this build, so it keeps
// nothing: every load gives a new empty file and writes are dropped. It has no verified write.
class WebGLSaveWrapper final : public ISaveWrapper {
public:
    void Init() override {}
    std::unique_ptr<SaveFile> Load(const std::string& fileName) override;
    engine::FileStatus SaveRaw(const std::string&, std::string_view) override { return engine::FileStatus::Success(); }
    engine::FileStatus Delete(const std::string&) override { return engine::FileStatus::Success(); }
    bool UseThreads() const override { return false; }
    void Configure(const SaveWrapperConfig& config) override { config_ = config; }

    const SaveWrapperConfig& Config() const { return config_; }

private:
    SaveWrapperConfig config_;
};

}  // namespace game
