#pragma once
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/ui/node_pool.h"

namespace engine::ui {

class Image;
class RectTransform;

// How one kind of burst looks: its pieces fly out from the point, slow down, fall with gravity
// and fade. A piece that is an emoji picks one of the two (an empty second slot means the first;
// with the first empty every piece is a circle); a circle picks one of the three colours.
struct ParticlePreset {
    int count = 6;           // pieces, 1 to Particles::kMaxPieces
    float emojiShare = 0;    // 0: only circles, 1: only emoji
    std::array<std::string, 2> emoji;
    std::array<Color, 3> colors{Color{1, 1, 1, 1}, Color{1, 1, 1, 1}, Color{1, 1, 1, 1}};  // emoji are not tinted
    float speedMin = 120, speedMax = 260;  // canvas units per second at the start
    float sizeMin = 24, sizeMax = 40;      // canvas units
    float gravity = 0;                     // canvas units per second squared, downwards
    float lifeMin = 0.4f, lifeMax = 0.55f; // seconds, at most Particles::kMaxLifetime
};

// Small bursts played by key, from the presets the game hands over. Each is a handful of emoji or
// soft circles flying out from a point and fading within kMaxLifetime of real time, so that they
// also finish while the game is paused. An unknown key plays the fallback preset, or without one
// a plain burst of white circles.
//
// Bursts are UI nodes taken from a pool and given back when they end; a burst whose layer is
// destroyed mid-flight goes with it.
class Particles {
public:
    static constexpr int kOverlaySortingOrder = 30000;
    static constexpr int kMaxPieces = 14;
    static constexpr float kMaxLifetime = 0.6f;  // seconds of real time
    using Presets = std::map<std::string, ParticlePreset, std::less<>>;

    Particles();
    ~Particles();
    Particles(const Particles&) = delete;
    Particles& operator=(const Particles&) = delete;

    static Particles& Instance();

    // canvasPosition is in canvas units of the layer's canvas (origin top-left, y down). Without
    // a layer (or with a destroyed one, or one that is not a UI node) the burst goes to the top
    // overlay canvas. A non-finite position is refused with a warning. Returns the burst node,
    // or null when nothing was played.
    Node* Play(std::string_view key, Vec2 canvasPosition, Node* layer = nullptr);

    // Replaces the presets; fallbackKey names the one unknown keys play (empty or not among them:
    // the plain burst). Bursts already flying keep their look.
    void SetPresets(Presets presets, std::string fallbackKey = {});
    bool IsKnownKey(std::string_view key) const { return presets_.find(key) != presets_.end(); }

    // Makes idle bursts ahead of time (the pool module does this at start).
    void Prewarm(size_t bursts) { pool_.Prewarm(bursts); }
    void SetCapacity(size_t idleBursts) { pool_.SetCap(idleBursts); }

    // Bursts currently flying.
    size_t ActiveCount() const { return active_; }
    NodePool& pool() { return pool_; }
    // The overlay canvas (sorting order kOverlaySortingOrder), made on first use in the
    // persistent scene.
    Node* OverlayLayer();
    // Destroys the idle bursts and the overlay canvas; flying bursts end with their layer.
    void Clear();

private:
    friend class ParticleBurst;
    static Node* MakeBurst(Node* parent);
    void Finished(Node* burst);
    void Forget() {
        if (active_ > 0) --active_;
    }

    NodePool pool_;
    Presets presets_;
    std::string fallbackKey_;
    size_t active_ = 0;
    Node* overlay_ = nullptr;
    std::weak_ptr<const void> overlayLife_;
    std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

// Animates one burst: its pieces are the node's children, made once by the pool.
class ParticleBurst : public Component {
public:
    void Update() override;
    void OnDestroy() override;
    bool playing() const { return playing_; }

private:
    friend class Particles;
    struct Piece {
        Node* node = nullptr;
        RectTransform* rect = nullptr;
        Image* image = nullptr;
        Vec2 position{0, 0};
        Vec2 velocity{0, 0};
        float size = 0;
        float spin = 0;
        float age = 0;
        float life = 0;
        Color color{1, 1, 1, 1};
        bool emoji = false;
    };
    void Begin(const ParticlePreset& preset, Particles* owner, std::weak_ptr<const int> ownerLife);
    void Apply(Piece& p) const;

    std::vector<Piece> pieces_;
    int count_ = 0;
    float drag_ = 3.0f;
    float gravity_ = 0;
    bool playing_ = false;
    Particles* owner_ = nullptr;
    std::weak_ptr<const int> ownerLife_;
};

}  // namespace engine::ui
