#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "game/ui/floating_text_case.h"
#include "game/ui/floating_text_options.h"
#include "game/ui/notice.h"
#include "game/ui/notice_view.h"

namespace game {

class FloatingTextBehavior;

// The game's two fire-and-forget view services, one controller per game scene:
//  - named floating texts ("new_item", "spawner_hint", "spawner_great", ...) that pop up at a
//    point with the animation of their case;
//  - notices: toast-like messages stacked near the top of the screen, merged by key, queued
//    by priority, with a gap between two appearing.
// Everything runs on the main thread and on real time, so it keeps going at time scale 0.
class FloatingTextController : public engine::Component {
public:
    static inline FloatingTextController* instance = nullptr;

    // Settings.
    std::vector<FloatingTextCase> floatingTextCases;
    float screenEdgeMargin = 24;         // canvas units kept free around spawned texts
    int maxNotifications = 3;            // shown at once; below 1 counts as 1
    int maxPendingNotifications = 32;    // waiting; below 1 counts as 1
    float notificationInterval = 0.12f;  // seconds between two notices appearing; negative is 0
    NoticeStyle noticeStyle;             // font size and weight replaced by the "spawner_hint" text's

    static constexpr int kNoticeSortingOrder = 32767;
    static constexpr int kFloatingTextSortingOrder = 30000;
    static constexpr float kNoticeGap = 12;

    // Reads the settings and cases from a JSON file (see assets/config/floating_texts.json).
    // On failure the error says why and the settings keep what they had; a bad case is left
    // out with an error of its own and the others still load.
    bool LoadConfig(const std::filesystem::path& file, std::string* error);
    static std::filesystem::path DefaultConfigFile();

    // Makes this the controller and builds the case pools.
    void Init();

    // The shown instance, or null when no case has that name.
    FloatingTextBehavior* SpawnFloatingText(std::string_view name, const std::string& text, engine::Vec2 position,
                                            std::optional<engine::Vec3> rotation = std::nullopt,
                                            float scaleMultiplier = 1, engine::Color color = {1, 1, 1, 1});
    FloatingTextBehavior* SpawnFloatingText(uint64_t nameHash, const std::string& text, engine::Vec2 position,
                                            std::optional<engine::Vec3> rotation = std::nullopt,
                                            float scaleMultiplier = 1, engine::Color color = {1, 1, 1, 1});
    // A pooled instance of the case (claimed, not yet shown), or null.
    FloatingTextBehavior* GetFloatingText(std::string_view name);
    FloatingTextBehavior* GetFloatingText(uint64_t nameHash);
    const FloatingTextCase* FindCase(std::string_view name) const;

    // The notice id, or 0 when nothing was shown or queued (no controller, empty text, dropped).
    static int32_t Show(const std::string& text, FloatingTextOptions options = {});
    // Removes the shown or waiting notice with that id.
    static void Hide(int32_t id);
    // Removes every shown and waiting notice with that merge key; an empty key does nothing.
    static void ClearByKey(const std::string& key);

    // Removes every notice and empties the queue. Also runs on scene change, disable, destroy.
    void HideAll();
    // HideAll, and every floating text back to its pool.
    void Unload();

    const std::vector<Notice>& notices() const { return notices_; }
    const std::vector<Notice>& pending() const { return pending_; }
    double nextNotification() const { return nextNotification_; }
    engine::Node* noticeLayer() const { return LayerAlive() ? layer_ : nullptr; }

    // Any stable hash will do: only equality of names matters.
    static uint64_t NameHash(std::string_view name);

    void OnEnable() override;
    void LateUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    int32_t ShowNotice(const std::string& text, FloatingTextOptions options);
    void HideNotice(int32_t id);
    void ClearNoticesByKey(const std::string& key);

    int MaxShown() const { return std::max(1, maxNotifications); }
    int MaxPending() const { return std::max(1, maxPendingNotifications); }
    float Interval() const;
    void Display(Notice notice, double now);
    void RemoveShown(size_t index);
    void LayoutNotices(double now);
    void EnsureLayer();
    bool LayerAlive() const { return layer_ && !layerLife_.expired(); }
    engine::Node* FloatingTextCanvas();
    engine::Node* CreateOverlay(const std::string& name, int sortingOrder, engine::Vec2 reference, float match);
    void Forget();

    std::unordered_map<uint64_t, size_t> floatingTextLink_;  // name hash to index in floatingTextCases
    std::vector<Notice> notices_;   // shown, oldest first
    std::vector<Notice> pending_;   // waiting, in display order
    std::vector<NoticeView*> freeViews_;
    engine::Node* layer_ = nullptr;
    std::weak_ptr<const void> layerLife_;
    engine::Node* textCanvas_ = nullptr;
    std::weak_ptr<const void> textCanvasLife_;
    double nextNotification_ = 0;
    int32_t notificationId_ = 0;
    engine::Subscription sceneLoaded_;
};

}  // namespace game
