#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/object_pool.h"
#include "engine/core/types.h"
#include "engine/tween/tween_handle.h"
#include "game/ui/currency_cloud_settings.h"

namespace engine::ui {
class RectTransform;
}

namespace game {

class CounterWidget;

// Icons that burst out of a point and fly into a counter. A cloud only shows a credit: the
// balance changes (and is saved) in the frame of the action that earns it, and the counter
// catches up when the first icon lands (CreditThenFly). A cloud cut short by the end of the
// scene still runs its callback, so whatever waits for the landing is not left hanging. One per
// game scene; everything runs on real time, so clouds keep flying while the game is paused.
class CurrencyCloud : public engine::Component {
public:
    static constexpr float DEFAULT_RADIUS = CurrencyCloudSettings::DEFAULT_RADIUS;
    // Draw order of the canvas the elements fly on: above every page and popup.
    static constexpr int OVERLAY_SORTING_ORDER = 20000;
    // More elements than this are not drawn (the cloud still plays, with this many).
    static constexpr int MAX_ELEMENTS = 100;

    static constexpr float FADE_IN_DURATION = 0.2f;
    static constexpr float BURST_MIN_DURATION = 0.6f;
    static constexpr float BURST_MAX_DURATION = 0.8f;
    static constexpr float HOLD_DURATION = 0.1f;
    static constexpr float COLLECT_DURATION = 0.5f;
    static constexpr float COLLECT_SCALE = 0.3f;
    static constexpr float PULSE_SCALE = 1.2f;
    static constexpr float PULSE_UP_DURATION = 0.15f;
    static constexpr float PULSE_DOWN_DURATION = 0.1f;
    // Arrivals while the running pulse is less than this far through leave it alone.
    static constexpr float PULSE_RESTART_PROGRESS = 0.8f;

    static inline CurrencyCloud* instance = nullptr;
    // Plays a sound by key; the audio service connects itself here. Empty: silent.
    static inline std::function<void(const std::string&)> playSound;

    // One element in its pool: the node and a token that expires with it.
    struct PooledElement {
        engine::Node* node = nullptr;
        std::weak_ptr<const void> life;
    };

    // A registered kind of cloud.
    struct Data {
        explicit Data(const CurrencyCloudSettings& settings);
        std::string name;
        uint64_t hash = 0;
        CurrencyCloudSettings settings;
        float cloudRadius = DEFAULT_RADIUS;
        std::unique_ptr<engine::ObjectPool<PooledElement>> pool;
    };

    struct Element {
        PooledElement pooled;
        CurrencyCloudElement* hooks = nullptr;  // the template's own flight hooks, if any
        bool arrived = false;
    };

    // One cloud in flight.
    struct Animation {
        Data* data = nullptr;
        engine::Vec2 sourcePosition;           // in the helper point's space
        engine::ui::RectTransform* target = nullptr;
        std::weak_ptr<const void> targetLife;
        int elementsAmount = 0;
        std::function<void()> onCurrencyHittedTarget;
        bool hit = false;                      // the callback has run
        std::vector<Element> elements;
        int finishedCount = 0;
        engine::Node* helperPoint = nullptr;   // at the target, with its scale and rotation
    };

    // Kinds configured on the scene's cloud service; registered when it wakes.
    std::vector<CurrencyCloudSettings> cases;

    // A stable text hash; the registry is keyed by it.
    static uint64_t HashOf(std::string_view name);

    // A name already registered keeps its first kind and logs an error.
    void RegisterCase(const CurrencyCloudSettings& settings);
    bool IsRegistered(std::string_view name) const;

    // Plays one cloud of `elementsAmount` elements from the source rectangle to the target
    // rectangle; `onCurrencyHittedTarget` runs once, when the first element arrives. `text` is
    // not shown. An unregistered name logs an error, plays nothing and never calls back. A
    // missing source or target logs an error and calls back at once, so that the credit tied
    // to the cloud is not lost. Fewer than one element counts as one.
    void SpawnCurrency(std::string_view key, engine::ui::RectTransform* rectTransform,
                       engine::ui::RectTransform* targetTransform, int elementsAmount, const std::string& text,
                       std::function<void()> onCurrencyHittedTarget);

    // Credit first, animate after: runs `credit` now, so the balance and its save change in this
    // frame, then flies `elementsAmount` icons of the kind `key` from `source` to `counter`,
    // which keeps the number it showed before the credit until the first icon lands. Without a
    // cloud service, a registered kind or a counter, the credit is all that happens.
    static void CreditThenFly(std::string_view key, engine::ui::RectTransform* source, CounterWidget* counter,
                              int elementsAmount, const std::function<void()>& credit);

    // Removes a finished cloud from the active list, with its helper point.
    void OnAnimationFinished(Animation* cloud);

    const std::vector<std::unique_ptr<Animation>>& ActiveClouds() const { return active_; }
    std::vector<std::string> RegisteredNames() const;
    // The canvas the elements fly on (made on first use).
    engine::Node* OverlayNode();

    void Awake() override;
    void OnDestroy() override;

private:
    struct Pulse {
        engine::tween::TweenHandle up, down;
        double startedAt = 0;
        std::weak_ptr<const void> targetLife;
    };

    engine::Node* EnsureOverlay();
    PooledElement MakeElement(Data& data);
    Element TakeElement(Data& data, engine::Node* parent);
    void ReturnElement(Data& data, Element& element);
    void StartFlight(Animation* cloud, size_t index);
    void OnElementArrived(Animation* cloud, size_t index);
    void PulseTarget(Animation* cloud);
    // Canvas position (pivot) of a rectangle in the overlay's units.
    engine::Vec2 OverlayPositionOf(const engine::ui::RectTransform* rt);
    void Clear();

    std::unordered_map<uint64_t, std::unique_ptr<Data>> registry_;
    std::vector<std::unique_ptr<Animation>> active_;
    std::unordered_map<const engine::ui::RectTransform*, Pulse> pulses_;
    engine::Node* overlay_ = nullptr;
    engine::Node* poolRoot_ = nullptr;
    bool clearing_ = false;
};

}  // namespace game
