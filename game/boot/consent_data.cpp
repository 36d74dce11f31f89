/*
 * Collects the consent providers under the SDK root and publishes the newest registry; an older
 * one going away leaves that pointer alone.
 */
#include "game/boot/consent_data.h"

#include "engine/core/node.h"

namespace game {

ConsentData::ConsentData(engine::Node* sdkRoot) {
    instance = this;
    if (sdkRoot) providers = sdkRoot->GetComponentsInChildren<IConsentProvider>(true);
}

ConsentData::~ConsentData() {
    if (instance == this) instance = nullptr;
}

void ConsentData::Unload() {
    providers.clear();
    if (instance == this) instance = nullptr;
}

}  // namespace game
