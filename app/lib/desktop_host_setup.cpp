/*
 * Connects the desktop host to the game. A factory builds the host, whose prompts come from a host
 * thread through the main-thread queue to ShowPrompt; answers go back from a script when a player
 * name was given, otherwise from the screens. The callbacks reach the host through one weak
 * pointer, so each has to cope with a host that is not there. InstallDesktopHost sets the hooks
 * and ShutDownDesktopHost clears the automation ones.
 */
#include "app/lib/desktop_host_setup.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/paths.h"
#include "game/boot/system_message.h"
#include "game/core/main_thread_queue.h"
#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_automation.h"
#include "game/sdk/sdk_services.h"
#include "host/desktop_host.h"
#include "host/host_screens.h"

namespace app {

namespace {

// Main thread only: the host object the factory made last, and its screens.
std::weak_ptr<host::DesktopHost> g_host;
// Null until a prompt first needs the screens, then reused for later prompts.
host::HostScreens* g_screens = nullptr;
// The users behind the account list on screen, in the same order: the screens answer with an index
// into it, so it has to change together with what they show.
std::vector<std::string> g_shownUsers;

// --player: which of the device's accounts a script's player name stands for, by account id (a
// hash, never the user id), in <data>/players.json.
struct ScriptedPlayer {
    std::string name;
    bool triedContinue = false;
    bool madeNew = false;
    game::SdkHost::Token readyToken = 0;
};
ScriptedPlayer g_player;

std::filesystem::path PlayersFile() { return engine::Paths::DataFolder() / "players.json"; }

// A file that is missing, is not valid JSON or holds something other than an object gives an empty
// object, so callers can look names up without checking.
nlohmann::json ReadPlayers() {
    std::ifstream in(PlayersFile());
    if (!in) return nlohmann::json::object();
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json players = nlohmann::json::parse(text.str(), nullptr, false);
    return players.is_object() ? players : nlohmann::json::object();
}

void RememberPlayer(const std::string& name, const std::string& accountId) {
    nlohmann::json players = ReadPlayers();
    // The state callback can run again for the same account; an unchanged entry costs no write.
    if (players.value(name, "") == accountId) return;
    players[name] = accountId;
    const std::filesystem::path file = PlayersFile();
    const std::filesystem::path temp = file.string() + ".tmp";
    {
        // The stream lives in its own scope so that it is flushed and closed before the rename
        // puts the new list in place of the old one.
        std::ofstream out(temp, std::ios::trunc);
        out << players.dump(2) << "\n";
        if (!out) return;  // a script's convenience: the next run makes a new player
    }
    std::error_code ignored;
    // A failed rename leaves the earlier list as it was, and the run goes on.
    std::filesystem::rename(temp, file, ignored);
}

// Answers the terms and sign-in prompts for a script; false leaves them to the screens.
bool AnswerForScript(const host::HostPrompt& prompt) {
    if (g_player.name.empty()) return false;
    auto h = g_host.lock();
    if (!h) return false;
    if (prompt.kind == host::HostPrompt::Kind::Terms) {
        h->AcceptTerms();
        return true;
    }
    if (prompt.kind != host::HostPrompt::Kind::SignIn) return false;
    const std::string known = ReadPlayers().value(g_player.name, "");
    // The remembered account gets one try. If sign-in is asked for again, or no listed user
    // matches it, control falls through to making a new player.
    if (!known.empty() && !g_player.triedContinue) {
        for (const std::string& user : prompt.knownUsers) {
            // A listed user matches in either of two forms: as a label with the first eight
            // characters of the account id ("3fa9c1d27b" matches "player 3fa9c1d2"), or as a user
            // id whose account id equals the remembered one.
            if (user != "player " + known.substr(0, 8) && game::SdkDiagnostics::AccountId(user) != known) continue;
            g_player.triedContinue = true;
            h->ContinueAs(user);
            return true;
        }
    }
    if (g_player.madeNew) return false;  // a new player failed too: a person has to look
    g_player.madeNew = true;
    h->NewPlayer();
    // Once the new account is signed in, the name stands for it on this device.
    g_player.readyToken = game::SdkHost::AddStateChanged([](game::SdkHostState state) {
        if (state != game::SdkHostState::Ready) return;
        const std::string account = game::SdkDiagnostics::CurrentAccountId();
        if (!account.empty()) RememberPlayer(g_player.name, account);
    });
    return true;
}

host::ScreenPrompt ToScreen(const host::HostPrompt& prompt) {
    host::ScreenPrompt screen;
    screen.termsVersion = prompt.termsVersion;
    screen.accounts = prompt.knownUsers;
    screen.productId = prompt.productId;
    screen.priceText = prompt.priceText;
    screen.gemAmount = prompt.gemAmount;
    // Mapped case by case because the two enums are separate types, and nothing here ties their
    // numbering together.
    switch (prompt.kind) {
        case host::HostPrompt::Kind::Terms: screen.kind = host::ScreenPrompt::Kind::Terms; break;
        case host::HostPrompt::Kind::SignIn: screen.kind = host::ScreenPrompt::Kind::SignIn; break;
        case host::HostPrompt::Kind::Payment: screen.kind = host::ScreenPrompt::Kind::Payment; break;
        case host::HostPrompt::Kind::None: screen.kind = host::ScreenPrompt::Kind::None; break;
    }
    return screen;
}

void ShowPrompt(const host::HostPrompt& prompt) {
    if (AnswerForScript(prompt)) return;
    if (!g_screens) {
        // With no screens made yet there is nothing to take down, so an empty prompt does not
        // create them.
        if (prompt.kind == host::HostPrompt::Kind::None) return;
        g_screens = host::HostScreens::Create();
        g_screens->onAcceptTerms = [] {
            if (auto h = g_host.lock()) h->AcceptTerms();
        };
        g_screens->onContinue = [](size_t account) {
            // The index is checked against the stored list: with three users 0 to 2 are accepted,
            // and 3 is ignored.
            if (auto h = g_host.lock(); h && account < g_shownUsers.size()) h->ContinueAs(g_shownUsers[account]);
        };
        g_screens->onNewPlayer = [] {
            if (auto h = g_host.lock()) h->NewPlayer();
        };
        // Builds one handler per button with its choice captured by value, since the handler runs
        // long after this function has returned.
        auto pay = [](host::DesktopHost::PaymentChoice choice) {
            return [choice] {
                if (auto h = g_host.lock()) h->ChoosePayment(choice);
            };
        };
        g_screens->onPay = pay(host::DesktopHost::PaymentChoice::Pay);
        g_screens->onCancelPayment = pay(host::DesktopHost::PaymentChoice::Cancel);
        g_screens->onPayLater = pay(host::DesktopHost::PaymentChoice::Later);
        g_screens->onDeclineCard = pay(host::DesktopHost::PaymentChoice::Decline);
    }
    g_shownUsers = prompt.knownUsers;
    g_screens->Show(ToScreen(prompt));
}

}  // namespace

void InstallDesktopHost(const DesktopHostFlags& flags) {
    // Clears the marks of earlier sign-in attempts, so a new install may try the remembered
    // account again.
    g_player = {};
    g_player.name = flags.player;
    game::SdkServices::TipDisplay = [](const std::string& message, float seconds) {
        game::SystemMessage::ShowMessage(message, seconds);
    };
    // Runs later, when the host is first needed, so the flags are captured by value and do not
    // depend on the caller's object.
    game::PellumSdkVantor::SetHostFactory([flags]() -> std::shared_ptr<game::PellumSdkVantorBridge> {
        host::HostOptions options;
        options.dataDir = engine::Paths::DataFolder();
        options.backendUrl = flags.backendUrl;
        options.backendCaFile = flags.backendCaFile;
        options.paymentSheet = true;
        // The prompt comes from a host thread; the screens are drawn on the main thread.
        options.onPromptChanged = [](const host::HostPrompt& prompt) {
            // The closure holds its own copy of the prompt, because the reference may no longer be
            // valid when the main thread gets to it.
            game::MainThread().Post([prompt] { ShowPrompt(prompt); });
        };
        auto made = std::make_shared<host::DesktopHost>(std::move(options));
        // Only a weak reference stays here; ownership goes to the caller with the returned
        // pointer, so the callbacks never keep the host alive.
        g_host = made;
        return made;
    });
    game::SdkAutomation::HostCommand = [](const nlohmann::json& command) -> nlohmann::json {
        auto h = g_host.lock();
        if (!h) return {{"ok", false}, {"error", "the host has not been started (op \"start\")"}};
        return h->RunCommand(command);
    };
    game::SdkAutomation::PlayerIsDeciding = [] {
        return g_screens && g_screens->Shown() != host::ScreenPrompt::Kind::None;
    };
    game::SdkAutomation::HostState = []() -> nlohmann::json {
        // Stays null while there is no host, and the "screen" entry is added only to an object.
        nlohmann::json state = nullptr;
        if (auto h = g_host.lock()) state = h->StateForAutomation();
        // Reports what is really on display, which can lag behind the host's own prompt while a
        // posted one still waits in the queue.
        if (state.is_object() && g_screens) state["screen"] = host::HostPrompt::KindName(
            g_screens->Shown() == host::ScreenPrompt::Kind::Terms     ? host::HostPrompt::Kind::Terms
            : g_screens->Shown() == host::ScreenPrompt::Kind::SignIn  ? host::HostPrompt::Kind::SignIn
            : g_screens->Shown() == host::ScreenPrompt::Kind::Payment ? host::HostPrompt::Kind::Payment
                                                                      : host::HostPrompt::Kind::None);
        return state;
    };
}

void ShutDownDesktopHost() {
    // Without a host there is nothing to reset.
    if (game::PellumSdkVantor::HasHost()) game::PellumSdkVantor::ResetForColdStart();
    game::SdkAutomation::HostCommand = nullptr;
    game::SdkAutomation::HostState = nullptr;
    game::SdkAutomation::PlayerIsDeciding = nullptr;
    g_screens = nullptr;
}

}  // namespace app
