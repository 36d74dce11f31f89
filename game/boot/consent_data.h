#pragma once
#include <vector>

namespace engine {
class Node;
}

namespace game {

// Marker for behaviours that hold a player's consent answers.
class IConsentProvider {
public:
    virtual ~IConsentProvider() = default;
};

// Registry of consent providers found under the SDK root at start-up.
class ConsentData {
public:
    static inline ConsentData* instance = nullptr;
    std::vector<IConsentProvider*> providers;

    explicit ConsentData(engine::Node* sdkRoot);
    ~ConsentData();
    void Unload();

    template <class T> static T* GetProvider() {
        if (!instance) return nullptr;
        for (auto* p : instance->providers)
            if (auto* t = dynamic_cast<T*>(p)) return t;
        return nullptr;
    }
};

}  // namespace game
