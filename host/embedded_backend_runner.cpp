#include "host/embedded_backend_runner.h"

namespace host {

namespace {

class Unavailable final : public EmbeddedBackendRunner {
public:
    EmbeddedBackendStart Start(const std::filesystem::path&, const std::string&, const std::string&) override {
        return {false, 0, {}, "this build has no embedded backend"};
    }
    void Stop() override {}
};

}  // namespace

std::unique_ptr<EmbeddedBackendRunner> EmbeddedBackendRunner::MakeDefault() { return std::make_unique<Unavailable>(); }

}  // namespace host
