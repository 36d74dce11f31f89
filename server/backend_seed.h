#pragma once
// What a fresh backend needs before its first player: the terms version, the store catalogue and
// the gift codes the game's tests play with. Run at every start; it only fills what is missing,
// so an operator's catalogue or codes are never overwritten.
#include <cstdint>

#include "server/storage.h"

namespace server {

class BackendSeed {
public:
    static constexpr const char* TermsVersion = "2026-01";
    static void EnsureDefaults(Storage& storage, int64_t nowUnix);
};

}  // namespace server
