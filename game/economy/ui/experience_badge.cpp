/*
 * Draws the level and its progress bar, and plays level changes as turns handed over by
 * ExperienceBadgeTurns. Follow creates that source when the badge is enabled; Forget finishes any
 * turn in play and drops the source on disable or destroy. A turn enters through Play, which
 * starts the icon cloud and runs the bar through NextLap and TweenFill. Whichever of the two
 * finishes last calls Settle, which draws the final state and calls the queue's done. playing_
 * identifies the current turn, and late callbacks compare against it before acting.
 */
#include "game/economy/ui/experience_badge.h"

#include <algorithm>
#include <string>

#include "engine/tween/tween_manager.h"
#include "engine/ui/widgets.h"
#include "game/economy/experience_controller.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;
using engine::tween::Ease;
using engine::tween::TweenManager;

// One turn in play: the bar's laps still to run and the two things the turn waits for.
struct ExperienceBadge::Playing {
    ExperienceBadgeTurns::Turn turn;
    UIQueueController::Done done;
    // The number drawn during the laps: starts at the turn's fromLevel and rises by one as each
    // lap completes.
    int32_t level = 1;
    int lapsLeft = 0;
    // Cloud and bar may finish in either order; each sets its own flag and settles the turn only
    // if the other flag is already set.
    bool cloudArrived = false;
    bool barSettled = false;
};

ExperienceBadge* ExperienceBadge::Create(engine::Node* parent) {
    engine::Node* root = CreateUINode("Experience Badge", parent);
    RectTransform::Of(root)->sizeDelta = {164, 120};
    auto* badge = root->AddComponent<ExperienceBadge>();

    // The bar tucks just behind the star's right point, so the two read as one piece and all
    // of the fill shows.
    engine::Node* back = CreatePanel("Bar", root, engine::Color::FromRgb(0xE9D3A9), 20);
    // The bar starts at 90 while the star is 112 wide, a 22 overlap, and 90 + 74 = 164 matches the
    // root's width; change these numbers together.
    RectTransform::Of(back)->Anchor({0, 0.5f}, {90, 4}, {74, 38});
    auto* backImage = back->GetComponent<Image>();
    backImage->outlineThickness = 3;
    backImage->outlineColor = engine::Color::FromRgb(0xC9A66B);
    backImage->raycastTarget = false;
    engine::Node* fill = CreatePanel("Fill", back, Theme::Go, 16);
    RectTransform::Of(fill)->Stretch(4, 4, 4, 4);
    badge->fillBar = fill->GetComponent<Image>();
    badge->fillBar->fillHorizontal = true;
    badge->fillBar->fillAmount = 0;
    badge->fillBar->raycastTarget = false;

    Image* starImage = CreateEmoji("Star", root, "⭐");
    RectTransform::Of(starImage->node())->Anchor({0, 0.5f}, {0, 0}, {112, 112});
    starImage->raycastTarget = false;
    badge->star = starImage->node();
    badge->levelText = CreateText("Level", badge->star, "1", 44, Theme::Ink, true);
    RectTransform::Of(badge->levelText->node())->Stretch(14, 22, 14, 10);
    badge->Draw(ExperienceController::CurrentLevel(), ExperienceController::CurrentLevelProgress());
    return badge;
}

void ExperienceBadge::Init() {
    EnsureCloudKind();
    // The level may have been read after the badge was made; a turn under way keeps its own.
    if (!HasTurn()) {
        Forget();
        // An inactive or disabled badge is left without turns here; OnEnable calls Follow later.
        if (node()->activeInHierarchy() && enabled()) Follow();
    }
}

void ExperienceBadge::OnEnable() { Follow(); }

void ExperienceBadge::OnDisable() { Forget(); }

void ExperienceBadge::OnDestroy() { Forget(); }

void ExperienceBadge::Follow() {
    // Init and OnEnable can both get here, so an existing source is kept rather than replaced in
    // the middle of its work.
    if (turns_) return;
    turns_ = std::make_unique<ExperienceBadgeTurns>(
        [this](const ExperienceBadgeTurns::Turn& turn, UIQueueController::Done done) { Play(turn, std::move(done)); });
    Draw(turns_->DisplayedLevel(), turns_->DisplayedProgress());
    // With no popup queue to wait in, the turns catch up at once and play nothing; listening
    // after them, the badge then draws where they are.
    caughtUp_ = ExperienceController::OnProgressChanged.Subscribe([this] {
        if (turns_ && !turns_->HasTurn() && !playing_) Draw(turns_->DisplayedLevel(), turns_->DisplayedProgress());
    });
}

void ExperienceBadge::Forget() {
    // A turn cut short shows where it was going and gives the queue back; the turns' own end
    // would do the latter, but not the former.
    Snap();
    ExperienceController::OnProgressChanged.Unsubscribe(caughtUp_);
    caughtUp_ = {};
    turns_.reset();
}

void ExperienceBadge::EnsureCloudKind() {
    CurrencyCloud* cloud = CurrencyCloud::instance;
    const std::string icon = ExperienceController::ExpIcon();
    // Registers at most once per cloud service. With no icon the kind stays unregistered, and Play
    // then counts the cloud as arrived at once.
    if (!cloud || cloud->IsDestroyed() || icon.empty() || cloud->IsRegistered(kCloudKey)) return;
    CurrencyCloudSettings kind;
    kind.name = kCloudKey;
    kind.emoji = icon;
    kind.size = kCloudElementSize;
    kind.customTemplate = customFlyingTemplate;
    kind.appearSound = ExperienceController::AppearAudioClip();
    kind.collectSound = ExperienceController::CollectAudioClip();
    cloud->RegisterCase(kind);
}

void ExperienceBadge::Draw(int32_t level, float fill) {
    displayedLevel_ = level;
    // The clamped value is kept as well as drawn, because TweenFill reads it as the start of the
    // next animation.
    displayedFill_ = std::clamp(fill, 0.0f, 1.0f);
    if (levelText) levelText->text = std::to_string(level);
    if (fillBar) fillBar->fillAmount = displayedFill_;
}

void ExperienceBadge::Play(const ExperienceBadgeTurns::Turn& turn, UIQueueController::Done done) {
    // Ends a turn still in play first, so its done is called before playing_ is overwritten.
    Snap();
    auto playing = std::make_shared<Playing>();
    playing->turn = turn;
    playing->done = std::move(done);
    playing->level = turn.fromLevel;
    playing->lapsLeft = turn.Laps();
    playing_ = playing;
    // Only the level is set to the turn's start; the bar moves on from the fill it already shows.
    Draw(turn.fromLevel, displayedFill_);

    EnsureCloudKind();
    std::weak_ptr<Playing> weak = playing;
    auto arrived = [this, weak, life = LifeToken()] {
        auto p = weak.lock();
        // The life token is tested before playing_ is read, since the cloud may call back after
        // the badge is gone. The comparison with playing_ drops an arrival that belongs to an
        // earlier turn.
        if (life.expired() || !p || p != playing_) return;
        p->cloudArrived = true;
        if (p->barSettled) Settle(p);
    };
    CurrencyCloud* cloud = CurrencyCloud::instance;
    RectTransform* source = cloudSource ? cloudSource.get() : RectTransform::Of(node());
    RectTransform* target = RectTransform::Of(levelText ? levelText->node() : node());
    if (cloud && !cloud->IsDestroyed() && cloud->IsRegistered(kCloudKey))
        cloud->SpawnCurrency(kCloudKey, source, target, kCloudElements, "", arrived);
    else
        arrived();
    // The bar starts only if this turn is still the current one after the spawn call.
    if (playing_ == playing) NextLap(playing);
}

// Runs one full lap per level, then a last tween to the final progress. With level 3, lapsLeft 2
// and progress 0.4, the bar fills to 1, shows level 4 at 0, fills to 1, shows level 5 at 0, then
// fills to 0.4: three tweens of 0.3 seconds.
void ExperienceBadge::NextLap(const std::shared_ptr<Playing>& playing) {
    if (playing->lapsLeft <= 0) {
        TweenFill(playing, playing->turn.progress, [this, playing] {
            playing->barSettled = true;
            if (playing->cloudArrived) Settle(playing);
        });
        return;
    }
    TweenFill(playing, 1, [this, playing] {
        --playing->lapsLeft;
        ++playing->level;
        Draw(playing->level, 0);
        NextLap(playing);
    });
}

// Animates from displayedFill_ and redraws with the level unchanged. The tween is targeted at this
// badge so that Snap can kill it, and `then` runs only while the same turn is current.
void ExperienceBadge::TweenFill(const std::shared_ptr<Playing>& playing, float to, std::function<void()> then) {
    std::weak_ptr<Playing> weak = playing;
    TweenManager::Instance()
        .To([this] { return displayedFill_; }, [this](float f) { Draw(displayedLevel_, f); }, to, kFillDuration)
        .SetEase(Ease::OutSine)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(LifeToken())
        .OnComplete([this, weak, then = std::move(then)] {
            auto p = weak.lock();
            if (p && p == playing_) then();
        });
}

// Takes the pointer by value because Snap passes playing_ itself, which is reset below while the
// turn is still needed. playing_ is cleared before done runs, so whatever done starts finds the
// badge free, and a second call for the same turn returns early.
void ExperienceBadge::Settle(std::shared_ptr<Playing> playing) {
    if (!playing || playing != playing_) return;
    playing_.reset();
    Draw(playing->turn.toLevel, playing->turn.progress);
    if (playing->done) playing->done();
}

void ExperienceBadge::Snap() {
    // Tweens are killed before the final draw, so none of them can move the bar afterwards.
    TweenManager::Instance().Kill(this);
    if (playing_) Settle(playing_);
}

}  // namespace game
