/*
 * Registers three start-up modules with the catalog, each with a factory that builds the module
 * from its JSON settings. Absent keys leave the module's defaults in place. A value of the wrong
 * type or outside the accepted set makes the factory return null, so a bad entry gives no module
 * rather than a partly configured one.
 */
#include "game/boot/boot_scenes.h"
#include "game/core/init_module.h"
#include "game/boot/network_check_popup.h"
#include "game/boot/screen_init_module.h"

namespace game {

namespace {

std::optional<AllowedFrameRates> ParseRate(const nlohmann::json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    switch (v.get<int>()) {
        case 30: return AllowedFrameRates::Rate30;
        case 60: return AllowedFrameRates::Rate60;
        case 90: return AllowedFrameRates::Rate90;
        case 120: return AllowedFrameRates::Rate120;
        default: return std::nullopt;
    }
}

}  // namespace

void RegisterBootModules() {
    InitModuleCatalog::Register("Tweens", {"Tweens", true, 800}, [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
        auto m = std::make_unique<TweenInitModule>();
        // contains() is false for anything but an object, so null settings pass through with the
        // defaults.
        if (s.contains("capacity")) {
            // Zero is a valid capacity; -1 and 12.5 are refused.
            if (!s["capacity"].is_number_integer() || s["capacity"].get<int>() < 0) return nullptr;
            m->capacity = s["capacity"].get<int>();
        }
        return m;
    });

    InitModuleCatalog::Register(
        "Network Check", {"Network Check", false, 0}, [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
            auto m = std::make_unique<NetworkCheckInitModule>();
            if (s.contains("popupTemplate")) {
                if (!s["popupTemplate"].is_string()) return nullptr;
                m->popupTemplate = s["popupTemplate"].get<std::string>();
                if (!m->popupTemplate.empty() && m->popupTemplate != "default") return nullptr;
            }
            return m;
        });

    InitModuleCatalog::Register(
        "Screen Settings", {"Screen Settings", false, 0}, [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
            auto m = std::make_unique<ScreenInitModule>();
            if (s.contains("setFrameRateAutomatically")) {
                if (!s["setFrameRateAutomatically"].is_boolean()) return nullptr;
                m->setFrameRateAutomatically = s["setFrameRateAutomatically"].get<bool>();
            }
            // Pairing the key with a pointer to its field lets one loop check both rates. If the
            // second is bad, the module is dropped together with the first rate already stored.
            for (auto [key, field] : {std::pair{"defaultFrameRate", &m->defaultFrameRate},
                                      std::pair{"batterySaveFrameRate", &m->batterySaveFrameRate}}) {
                if (!s.contains(key)) continue;
                auto rate = ParseRate(s[key]);
                if (!rate) return nullptr;
                *field = *rate;
            }
            if (s.contains("sleepTimeout")) {
                if (!s["sleepTimeout"].is_number_integer()) return nullptr;
                m->sleepTimeout = s["sleepTimeout"].get<int>();
            }
            return m;
        });
}

}  // namespace game
