#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/routine.h"

namespace game {

// Holds the host's purchase results until the game can take them. A result that arrives while
// the first cloud sync may still replace the save, or before the currencies exist, would be
// judged against a save that is about to change; it waits in memory instead (the host keeps the
// transaction open and re-delivers it at every start, so nothing held here needs to be on disk).
//
// The gate opens for one host session at a time: ready, first sync settled, currencies there,
// and, once start-up asks for it, its own Open() for the remaining conditions (who owns the save,
// carried-over records). A new session closes it again. Main thread only.
class CommerceGate {
public:
    using Payload = nlohmann::ordered_json;
    using Handler = std::function<void(const std::string& event, const Payload& payload)>;
    // A host does not have this many open transactions; beyond it, later ones wait for the next
    // re-delivery instead of growing the queue.
    static constexpr size_t MaxHeld = 256;

    explicit CommerceGate(Handler release);
    ~CommerceGate();
    CommerceGate(const CommerceGate&) = delete;
    CommerceGate& operator=(const CommerceGate&) = delete;

    // Whether the gate holds this kind of event at all.
    static bool Holds(const std::string& event);
    // The conditions the gate checks by itself.
    static bool HostAndEconomyReady();

    // Start-up code that settles the save's owner sets this and then calls Open(); until then the
    // gate opens as soon as HostAndEconomyReady() holds.
    void SetWaitsForOpen(bool waits) { waitsForOpen_ = waits; }
    // The remaining conditions hold for the current session; releases what is held if the host
    // and the economy are ready too.
    void Open();

    // Passes the event on at once when the gate is open; else keeps it, in arrival order, once
    // per (event, transaction key).
    void Submit(const std::string& event, const Payload& payload);
    // Opens and replays the held events if every condition holds now. True when open.
    bool TryRelease();

    bool IsOpen() const;
    size_t HeldCount() const { return held_.size(); }
    // Drops what is held (the session it came from ended) and closes.
    void Reset();

private:
    struct Held {
        std::string event;
        Payload payload;
        std::string key;
        int32_t generation = 0;
    };
    bool IsDuplicate(const std::string& event, const std::string& key) const;
    void DropOtherSessions();
    void WatchUntilOpen();
    engine::Routine Watch();

    Handler release_;
    std::deque<Held> held_;
    bool waitsForOpen_ = false;
    bool releasing_ = false;
    bool hasOpened_ = false;
    int32_t openGeneration_ = 0;
    bool explicitlyOpened_ = false;
    int32_t explicitGeneration_ = 0;
    engine::RoutineHandle watch_;
};

}  // namespace game
