#pragma once
// What the account tests do to the real game as a player would: start as a named player, wait for
// the host, close the welcome, merge, buy, redeem, sign out; and what they read back (the board's
// items, gems, the cloud copy's version, the files a sign-out leaves).
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/game_process.h"

namespace e2e {

bool Ok(const nlohmann::json& reply);
int Gems(const nlohmann::json& state);
// The board's occupied cells as [x, y, typeId, grade], in board order: two boards with the same
// items compare equal whatever their animations.
nlohmann::json Items(const nlohmann::json& state);
bool Toasted(const nlohmann::json& state, const std::string& text);
// The account id a --player name stands for on this device ("" when it has none yet).
std::string AccountOf(const std::string& dataDir, const std::string& player);

// Starts the game. Safe to call from several threads at once: the pipes of one game never leak
// into another, and `crashPoint` (armed when not empty) is seen by this game only.
std::unique_ptr<LiveGame> StartGame(const std::string& dataDir, const std::vector<std::string>& args,
                                    const std::string& crashPoint = "");

// The host and its backend run in real time: asks for the state until `done` holds or 30 s pass.
nlohmann::json WaitFor(LiveGame& game, const std::function<bool(const nlohmann::json&)>& done);
// Ready, with the board loaded; the state then.
nlohmann::json WaitReady(LiveGame& game);
// A new player's welcome comes about 2 s of game time after launch: waits for it and closes it.
// A returning player has none. The state afterwards.
nlohmann::json SettleAfterStart(LiveGame& game);
// A fresh device signs in to an existing account with a one-time link code: it waits for the
// terms, accepts them and logs in. A failure names the step the host refused.
::testing::AssertionResult LinkDevice(LiveGame& game, const std::string& user, const std::string& linkCode);
// Drags one board cell onto another; true when the target grew one grade.
bool Merge(LiveGame& game, std::pair<int, int> from, std::pair<int, int> to);
// Opens the store and pays the first gem pack on the host's sheet; the state once it is paid.
nlohmann::json BuyFirstPack(LiveGame& game);
// Redeems `code` on the settings page and waits for the tip; the page is left open.
nlohmann::json RedeemOnSettingsPage(LiveGame& game, const std::string& code, const std::string& tip);
// Waits until the host's cloud copy holds everything played so far (an upload after a forced
// save, and nothing left to send); its version.
int WaitForCloudCopy(LiveGame& game);
// Runs frames until the game is gone; its exit status (-1: ended by a signal).
int WaitForExit(LiveGame& game);
// The settings page's sign-out; the exit status (75: start me again).
int SignOut(LiveGame& game);
int Quit(LiveGame& game);

}  // namespace e2e
