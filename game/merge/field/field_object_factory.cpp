/*
 * Builds the node tree of a board object: a root, its picture layers and the component that gives
 * it behaviour. Create lays the parts out as fractions of the given size, adds the component that
 * AddKind picks, hands the parts to its fields and hides those that depend on later state.
 * CreateLockedCell does the same with just a fog panel and one picture. The caller still has to
 * initialise the returned object with its item and grade.
 */
#include "game/merge/field/field_object_factory.h"

#include "engine/ui/widgets.h"
#include "game/merge/data/item_sprite.h"
#include "game/merge/data/merge_item_data.h"
#include "game/merge/field/field_object_kinds.h"

namespace game {

using namespace engine::ui;
using engine::Color;
using engine::Vec2;

namespace {

// Template names are matched exactly. An empty or unknown name falls through to the category, and
// a category without a case of its own ends as a MergeItem. LockedItem has no category, so it can
// be chosen only by its template name.
MergeFieldObject* AddKind(engine::Node* n, const std::string& view, MergeItemType type) {
    // A template name wins over the category, as a designer may pick a different behaviour.
    if (view == "MergeItem") return n->AddComponent<MergeItem>();
    if (view == "EnergyItem") return n->AddComponent<EnergyItem>();
    if (view == "CurrencyItem") return n->AddComponent<CurrencyItem>();
    if (view == "SpawnerObject") return n->AddComponent<SpawnerObject>();
    if (view == "ChestObject") return n->AddComponent<ChestObject>();
    if (view == "LockedItem") return n->AddComponent<LockedItem>();
    switch (type) {
        case MergeItemType::EnergyItem: return n->AddComponent<EnergyItem>();
        case MergeItemType::CurrencyItem: return n->AddComponent<CurrencyItem>();
        case MergeItemType::Spawner: return n->AddComponent<SpawnerObject>();
        case MergeItemType::Chest: return n->AddComponent<ChestObject>();
        case MergeItemType::Item: break;
    }
    return n->AddComponent<MergeItem>();
}

// Both anchors sit on the parent's (0, 0) corner and the pivot is central, so an anchored position
// set later places the object's centre relative to that corner. As the anchors coincide, sizeDelta
// is the full size.
engine::Node* Root(engine::Node* parent, const std::string& name, Vec2 size) {
    engine::Node* n = CreateUINode(name, parent);
    auto* rt = RectTransform::Of(n);
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->pivot = {0.5f, 0.5f};
    rt->sizeDelta = size;
    return n;
}

}  // namespace

MergeFieldObject* FieldObjectFactory::Create(const MergeItemData& data, engine::Node* parent, Vec2 size) {
    engine::Node* n = Root(parent, data.typeId, size);
    const float w = size.x, h = size.y;
    // This looks at the category, while AddKind puts the template name first. An Item that uses
    // the "SpawnerObject" template therefore becomes a spawner without a glow, which is why glow
    // is tested for null further down.
    const bool spawner = data.itemType == MergeItemType::Spawner || data.itemType == MergeItemType::Chest;

    engine::Node* glow = nullptr;
    if (spawner) {
        glow = CreatePanel("Spawn Glow", n, Color::FromRgb(0xFFE08A, 0.45f));
        glow->GetComponent<Image>()->shape = Image::Shape::Circle;
        glow->GetComponent<Image>()->raycastTarget = false;
        RectTransform::Of(glow)->Stretch(w * 0.04f, h * 0.04f, w * 0.04f, h * 0.04f);
    }
    // A soft oval under the picture.
    engine::Node* shadow = CreatePanel("Shadow", n, Color{0.35f, 0.22f, 0.08f, 0.14f}, h * 0.06f);
    RectTransform::Of(shadow)->Anchor({0.5f, 1}, {0, -h * 0.08f}, {w * 0.56f, h * 0.12f});

    Image* icon = CreateEmoji("Icon", n, "");
    RectTransform::Of(icon->node())->Stretch(w * 0.1f, h * 0.08f, w * 0.1f, h * 0.12f);

    Text* badge = CreateText("Badge", n, "", h * 0.2f, Color{1, 1, 1, 1}, true);
    badge->raycastTarget = false;
    RectTransform::Of(badge->node())->Anchor({1, 1}, {-w * 0.06f, -h * 0.04f}, {w * 0.42f, h * 0.26f});

    engine::Node* lockedBack = CreatePanel("Locked Back", n, Color{0.55f, 0.55f, 0.58f, 0.28f}, w * 0.18f);
    RectTransform::Of(lockedBack)->Stretch(w * 0.04f, h * 0.04f, w * 0.04f, h * 0.04f);
    Image* lockedFront = CreateEmoji("Locked Front", n, "🔒");
    RectTransform::Of(lockedFront->node())->Anchor({1, 0}, {-w * 0.02f, h * 0.02f}, {w * 0.32f, h * 0.32f});
    engine::Node* mask = CreatePanel("Locked Mask", n, Color{0, 0, 0, 0}, w * 0.18f);
    mask->GetComponent<Image>()->outlineThickness = 3;
    mask->GetComponent<Image>()->outlineColor = Color{0.45f, 0.45f, 0.5f, 0.5f};
    RectTransform::Of(mask)->Stretch(w * 0.04f, h * 0.04f, w * 0.04f, h * 0.04f);

    MergeFieldObject* obj = AddKind(n, data.viewTemplate, data.itemType);
    obj->mainImage = icon;
    obj->shadowImage = shadow->GetComponent<Image>();
    obj->gradeBadge = badge;
    obj->lockedBack = lockedBack->GetComponent<Image>();
    obj->lockedFront = lockedFront;
    obj->lockedMask = mask->GetComponent<Image>();
    // Must follow the assignments above: PrepareView skips parts that are null, and it records the
    // shadow's resting position the first time it finds shadowImage set.
    obj->PrepareView();
    // The overlays and the badge start hidden. SetHalfLocked switches the overlays on, and
    // UpdateVisual shows the badge once the grade has badge text.
    for (auto* part : {obj->lockedBack, obj->lockedFront, obj->lockedMask}) part->node()->SetActive(false);
    badge->node()->SetActive(false);

    // ChestObject derives from SpawnerObject, so chests take this branch too, though their energy
    // cost of 0 keeps the badge hidden.
    if (auto* s = dynamic_cast<SpawnerObject*>(obj)) {
        s->spawnParticles = glow;
        engine::Node* energy = CreatePanel("Energy Badge", n, Color::FromRgb(0xF7D23E));
        energy->GetComponent<Image>()->shape = Image::Shape::Circle;
        energy->GetComponent<Image>()->raycastTarget = false;
        energy->GetComponent<Image>()->shadowBlur = 4;
        RectTransform::Of(energy)->Anchor({0, 0}, {w * 0.02f, h * 0.02f}, {w * 0.3f, h * 0.3f});
        Image* bolt = CreateEmoji("Icon", energy, "⚡");
        RectTransform::Of(bolt->node())->Stretch(w * 0.04f, h * 0.04f, w * 0.04f, h * 0.04f);
        s->energyBadge = energy;
        // Badge and glow stay off until RefreshSpawnerVisuals finds the spawner usable, which
        // needs a non-empty pool.
        energy->SetActive(false);
        if (glow) glow->SetActive(false);
    }
    // The factory runs before the object wakes when the board is built in a loading scene;
    // make sure the picture parts never take hits either way.
    for (auto* img : n->GetComponentsInChildren<Image>(true)) img->raycastTarget = false;
    return obj;
}

// Only mainImage is handed over here; the base class tests its other view parts for null before it
// touches them.
LockedCell* FieldObjectFactory::CreateLockedCell(engine::Node* parent, Vec2 size, const ItemSprite* picture) {
    engine::Node* n = Root(parent, "Locked Cell", size);
    const float w = size.x, h = size.y;
    engine::Node* fog = CreatePanel("Fog", n, Color::FromRgb(0xC9D3DB, 0.96f), w * 0.16f);
    RectTransform::Of(fog)->Stretch(w * 0.02f, h * 0.02f, w * 0.02f, h * 0.02f);
    auto* fogImage = fog->GetComponent<Image>();
    fogImage->hasGradient = true;
    fogImage->gradientBottom = Color::FromRgb(0xAFBCC7, 0.96f);
    // Without a usable picture the cell shows a cloud, and emojiTint keeps its default.
    Image* cloud = CreateEmoji("Icon", n, picture && picture->IsSet() ? picture->emoji : "☁️");
    if (picture && picture->IsSet()) cloud->emojiTint = picture->tint;
    RectTransform::Of(cloud->node())->Stretch(w * 0.16f, h * 0.16f, w * 0.16f, h * 0.16f);
    auto* locked = n->AddComponent<LockedCell>();
    locked->mainImage = cloud;
    for (auto* img : n->GetComponentsInChildren<Image>(true)) img->raycastTarget = false;
    return locked;
}

}  // namespace game
