/*
 * Reports account and cloud state to automation scripts as two JSON sections. Register hands over
 * the functions themselves, and each call gathers its values afresh from the save folder, the
 * wired modules and the SDK host. A folder that cannot be listed gives an empty list and a
 * carry-over file that does not parse gives an error entry, so one bad file does not cost the
 * script the rest of the section.
 */
#include "game/account/account_automation.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/automation/automation_state.h"
#include "game/account/sdk_init_module.h"
#include "game/account/sdk_local_save_owner.h"
#include "game/account/sdk_pending_carry_over.h"
#include "game/account/sdk_snapshot_source.h"
#include "game/commerce/purchase_flow.h"
#include "game/save/save_controller.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_startup_window.h"

namespace game {

namespace {
using json = nlohmann::json;
namespace fs = std::filesystem;

const char* OwnerStateName(SdkLocalSaveOwner::OwnerState state) {
    switch (state) {
        case SdkLocalSaveOwner::OwnerState::Absent: return "Absent";
        case SdkLocalSaveOwner::OwnerState::Owner: return "Owner";
        case SdkLocalSaveOwner::OwnerState::Invalid: return "Invalid";
        case SdkLocalSaveOwner::OwnerState::Unreadable: return "Unreadable";
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new state lacks a name.
    return "Unreadable";
}

// The entries of a folder, by name; none when it is missing or cannot be listed. Names that are
// account ids are hashed by the caller before they leave.
std::vector<fs::directory_entry> Entries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The error_code overloads report failure without throwing; an error midway ends the loop and
    // keeps the entries read so far. The file system promises no order, hence the sort, which
    // keeps the output the same from run to run.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

// An entry whose type cannot be read counts as not a folder.
bool IsFolder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec);
}

json Quarantine() {
    json list = json::array();
    // One subfolder per owner; only the files directly inside it are listed, by name.
    for (const auto& folder : Entries(SaveController::SaveFolder() / SdkLocalSaveOwner::QuarantineFolderName)) {
        if (!IsFolder(folder)) continue;
        const std::string name = folder.path().filename().string();
        json files = json::array();
        for (const auto& file : Entries(folder.path()))
            if (!IsFolder(file)) files.push_back(file.path().filename().string());
        // The folder name is the account id, so it is hashed. The unclaimed marker is a fixed name
        // and no account, so it stays readable.
        list.push_back({{"owner", name == SdkLocalSaveOwner::UnclaimedOwnerId ? name : SdkDiagnostics::Hash8(name)},
                        {"files", std::move(files)}});
    }
    return list;
}

json CarryOver() {
    json list = json::array();
    const auto files = SaveController::SaveFileSystem();
    for (const auto& entry : Entries(SaveController::SaveFolder() / SdkPendingCarryOver::FolderName)) {
        const fs::path& path = entry.path();
        if (IsFolder(entry) || path.extension() != SdkPendingCarryOver::Extension) continue;
        // The file is named after the account. Setting this before the read keeps an unreadable
        // file in the list, with its error beside the hash.
        json item = {{"account", SdkDiagnostics::Hash8(path.stem().string())}};
        std::string text;
        try {
            // Thrown so that a failed read ends in the same handler as a failed parse. Only counts
            // leave the file, never its contents.
            if (!files->ReadAll(path, text).Ok()) throw std::runtime_error("unreadable");
            const auto contents = SdkPendingCarryOver::Parse(text);
            item["purchases"] = contents.purchases.size();
            item["receipts"] = contents.receipts.size();
            item["ledger"] = contents.ledger.size();
        } catch (const std::exception&) {
            // The reader's message may quote the file, and the file names the account.
            item["error"] = "does not read";
        }
        list.push_back(std::move(item));
    }
    return list;
}
}  // namespace

json AccountAutomation::AccountSection() {
    const auto owner = SdkLocalSaveOwner::ReadOwner();
    // Three answers: null while no purchase flow is wired, otherwise true or false for an open or
    // closed gate.
    json gate = nullptr;
    if (const auto& purchases = SdkInitModule::Wired().purchases) gate = purchases->Gate().IsOpen();
    // Empty unless the state is Owner; ownerState then tells an absent record from an invalid or
    // unreadable one.
    return {{"owner", owner.state == SdkLocalSaveOwner::OwnerState::Owner ? SdkDiagnostics::Hash8(owner.ownerId) : ""},
            {"ownerState", OwnerStateName(owner.state)},
            {"quarantine", Quarantine()},
            {"carryOver", CarryOver()},
            {"startupWindowOpen", SdkStartupWindow::IsOpen()},
            {"gateOpen", std::move(gate)}};
}

json AccountAutomation::CloudSection() {
    return {{"syncState", SdkHost::CloudSyncState()},
            {"lastSnapshotAtUnix", SdkSnapshotSource::LastBuiltAtUnix()},
            {"firstSyncSettled", SdkHost::FirstSyncSettled()}};
}

void AccountAutomation::Register() {
    engine::automation::AutomationState::Register("account", &AccountSection);
    engine::automation::AutomationState::Register("cloud", &CloudSection);
}

// The names must match those used in Register, or a section stays registered.
void AccountAutomation::Unregister() {
    engine::automation::AutomationState::Unregister("account");
    engine::automation::AutomationState::Unregister("cloud");
}

}  // namespace game
