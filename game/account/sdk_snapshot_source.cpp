/*
 * Builds a snapshot text from the live save, checks and applies a stored one in its place, and
 * judges whether a save holds any real play. A snapshot is an envelope of schema, save time and
 * the save file, whose containers carry their own JSON as strings. Building, applying and the
 * progress question settle who owns the local save first; migration only rewrites text. An
 * incoming snapshot passes the envelope checks, then the container checks, then a comparison with
 * local rewards before anything is replaced. Refusals are thrown as exceptions. The last built
 * text is kept so that an unchanged save gives the same snapshot again.
 */
#include "game/account/sdk_snapshot_source.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/crash_point.h"
#include "engine/core/time.h"
#include "game/account/save_key_catalog.h"
#include "game/account/sdk_local_save_owner.h"
#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/redeem_receipt_store.h"
#include "game/commerce/reward_ledger.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_controller.h"
#include "game/economy/energy_data.h"
#include "game/merge/data/level_database.h"
#include "game/save/json_writer.h"
#include "game/save/save_controller.h"
#include "game/save/save_json.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_payload_limits.h"
#include "game/sdk/sdk_startup_window.h"
#include "game/town/zone_controller.h"

namespace game {
namespace {

using Document = nlohmann::ordered_json;

// Being noreturn, it can end a catch block or a failed check in a function that returns a value,
// with no dummy return after it.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// Covers the four whitespace characters JSON allows. An empty text counts as blank too, since
// all_of holds over nothing.
bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// --- field reads: a field of the wrong type reads as absent, never as an error ---

int32_t IntField(const Document& o, const char* name, int32_t fallback) {
    const auto it = o.find(name);
    if (it == o.end() || !it->is_number_integer()) return fallback;
    // The two signs are read apart because a large unsigned value fetched as int64_t could turn
    // negative and slip through the range check. 3000000000 gives the fallback, not a wrapped
    // number; 5.0 is a float and gives the fallback as well.
    if (it->is_number_unsigned()) {
        const auto u = it->get<uint64_t>();
        return u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(u) : fallback;
    }
    const auto v = it->get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return fallback;
    return static_cast<int32_t>(v);
}

double FloatField(const Document& o, const char* name, double fallback) {
    const auto it = o.find(name);
    // Integers are accepted here too, so a progress value written as 1 rather than 1.0 still
    // counts.
    return it != o.end() && it->is_number() ? it->get<double>() : fallback;
}

bool BoolField(const Document& o, const char* name, bool fallback) {
    const auto it = o.find(name);
    return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

size_t CountField(const Document& o, const char* name) {
    const auto it = o.find(name);
    return it != o.end() && it->is_array() ? it->size() : 0;
}

// Absent, wrongly typed and empty all come back as the empty string, so callers need only one
// emptiness test.
std::string TextField(const Document& o, const char* name) {
    const auto it = o.find(name);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// --- writing: through the save's own writer, so a file goes back to disk as the save writes it ---

void WriteDocument(JsonWriter& w, const Document& value) {
    // Recurses through the tree with members in the order they were read, which the ordered
    // document preserves. Signed and unsigned integers go through separate calls, so a value above
    // the int64_t maximum is written unchanged.
    switch (value.type()) {
    case Document::value_t::object:
        w.BeginObject();
        for (const auto& [key, member] : value.items()) {
            w.Key(key);
            WriteDocument(w, member);
        }
        w.EndObject();
        break;
    case Document::value_t::array:
        w.BeginArray();
        for (const auto& element : value) WriteDocument(w, element);
        w.EndArray();
        break;
    case Document::value_t::string: w.String(value.get_ref<const std::string&>()); break;
    case Document::value_t::boolean: w.Bool(value.get<bool>()); break;
    case Document::value_t::number_integer: w.Int(value.get<int64_t>()); break;
    case Document::value_t::number_unsigned: w.UInt(value.get<uint64_t>()); break;
    case Document::value_t::number_float: w.Double(value.get<double>()); break;
    default: w.Null(); break;
    }
}

std::string Compact(const Document& value) {
    JsonWriter w;
    WriteDocument(w, value);
    return w.Take();
}

// Takes the writer's text while the object is still open, just after the file key, then appends
// the payload and the closing brace by hand. compactFile must therefore be one complete JSON
// value, since nothing here checks it.
std::string WrapCompact(int64_t savedAtUnix, const std::string& compactFile) {
    JsonWriter w;
    w.BeginObject();
    w.Key("schema");
    w.Int(SdkSnapshotSource::Schema);
    w.Key("savedAtUnix");
    w.Int(savedAtUnix);
    w.Key("file");
    // The file text is already compact JSON from the same writer; it goes in as it is.
    std::string text = w.Take();
    text += compactFile;
    text += '}';
    return text;
}

// A stored snapshot in the current form, or the reason it is refused.
Document ReadStored(const std::string& text) {
    if (IsBlank(text)) Fail("snapshot is empty");
    // Within the bounds of every host payload; the reason names the rule broken, never the text.
    Document doc;
    std::string error;
    if (!SdkPayloadLimits::Parse(text, SdkPayloadLimits::Kind::Snapshot, doc, error))
        Fail("snapshot is not valid JSON: " + error);
    // A bare save file, with containers at the top and no envelope, is wrapped on the spot. Its
    // save time is unknown and becomes 0, and callers then see a single shape.
    if (doc.is_object() && !doc.contains("file") && doc.contains("containers")) {
        Document wrapped = Document::object();
        wrapped["schema"] = SdkSnapshotSource::Schema;
        wrapped["savedAtUnix"] = 0;
        wrapped["file"] = std::move(doc);
        return wrapped;
    }
    if (!doc.is_object() || !doc.contains("schema")) Fail("snapshot schema is missing");
    const Document& schema = doc["schema"];
    if (!schema.is_number_integer()) Fail("snapshot schema is not an integer");
    // Compared in the number's own signedness, so a huge unsigned value is not converted first. 1
    // passes, 2 is refused as unsupported, and 1.0 has already been refused because it is not an
    // integer.
    const bool one = schema.is_number_unsigned() ? schema.get<uint64_t>() == 1 : schema.get<int64_t>() == 1;
    if (!one) Fail("unsupported snapshot schema " + schema.dump());
    return doc;
}

// The result points into the snapshot passed in, so the caller must keep that document alive while
// using it; a temporary would leave it dangling.
const Document& FilePayload(const Document& snapshot) {
    const auto it = snapshot.find("file");
    if (it == snapshot.end() || !it->is_object()) Fail("snapshot has no save file payload");
    return *it;
}

// --- the checks before a snapshot replaces the save ---

// The container texts of a file by key (a later duplicate wins, as in the save), each parsed.
// Throws the refusal reason for a container that is not a keyed object with readable JSON.
std::vector<std::pair<std::string, std::string>> ReadableContainers(const Document& file) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto it = file.find("containers");
    // A file without containers, or with null there, is an empty save and not a corrupt one.
    // Another type is refused.
    if (it == file.end() || it->is_null()) return out;
    if (!it->is_array()) Fail("save file containers field is not an array");
    for (const auto& entry : *it) {
        if (!entry.is_object()) Fail("save file container entry is not an object");
        const auto key = entry.find("key");
        const auto json = entry.find("json");
        if (key == entry.end() || !key->is_string() || json == entry.end() || !json->is_string())
            Fail("save file container entry has no text key and json");
        // Parsed only to prove that it reads; the text itself is kept, and the typed and raw
        // readers parse it again later.
        try {
            (void)SaveJson::Parse(json->get_ref<const std::string&>());
        } catch (const std::exception&) {
            Fail("save container '" + key->get<std::string>() + "' is corrupt");
        }
        // Duplicate keys are all kept in file order. Choosing the winner is left to FindText.
        out.emplace_back(key->get<std::string>(), json->get<std::string>());
    }
    return out;
}

const std::string* FindText(const std::vector<std::pair<std::string, std::string>>& containers, std::string_view key) {
    // Searching from the back makes the last duplicate win: with two entries under one key, the
    // second is returned. The pointer refers into the vector and lasts only while that is
    // unchanged.
    for (auto it = containers.rbegin(); it != containers.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

// The store under `key` as the game would read it; a fresh one when the file has none.
template <class T>
std::unique_ptr<T> ReadStore(const std::vector<std::pair<std::string, std::string>>& containers,
                             std::string_view key) {
    const std::string* text = FindText(containers, key);
    if (!text) return SaveAccess::Create<T>();
    std::unique_ptr<T> out;
    std::string error;
    if (!SaveJson::TryFromJson<T>(*text, out, error)) Fail("save container '" + std::string(key) + "' is corrupt");
    // A successful read can still leave the pointer empty, so a fresh store stands in. Callers
    // dereference the result without a null check.
    if (!out) out = SaveAccess::Create<T>();
    return out;
}

struct CommerceState {
    std::unique_ptr<RewardLedger> ledger;
    std::unique_ptr<PurchaseSnapshotStore> purchases;
    std::unique_ptr<RedeemReceiptStore> receipts;
};

CommerceState ReadCommerce(const std::vector<std::pair<std::string, std::string>>& containers) {
    CommerceState state;
    state.ledger = ReadStore<RewardLedger>(containers, RewardLedger::KEY);
    state.purchases = ReadStore<PurchaseSnapshotStore>(containers, PurchaseSnapshotStore::KEY);
    state.receipts = ReadStore<RedeemReceiptStore>(containers, RedeemReceiptStore::KEY);
    return state;
}

// Whether a record names an account other than `accountId`, under either spelling older saves
// used. A record without one claims nothing (older saves, an unclaimed ledger).
bool NamesAnotherAccount(const Document& record, const std::string& accountId) {
    // Either spelling is enough: an empty AccountId beside a foreign accountId still counts as
    // another's. With nobody signed in, accountId is empty and a record that names any account is
    // refused.
    if (!record.is_object()) return false;
    for (const char* name : {"AccountId", "accountId"}) {
        const std::string id = TextField(record, name);
        if (!id.empty() && id != accountId) return true;
    }
    return false;
}

// The records of a store container as raw objects (its text was checked to parse already).
std::vector<Document> RawRecords(const std::vector<std::pair<std::string, std::string>>& containers,
                                 std::string_view key, const char* listName) {
    // Raw objects are needed because NamesAnotherAccount looks for both spellings of the account
    // field. A missing store or list gives no records.
    std::vector<Document> out;
    const std::string* text = FindText(containers, key);
    if (!text) return out;
    const Document store = SaveJson::Parse(*text);
    if (!store.is_object()) return out;
    if (const auto it = store.find(listName); it != store.end() && it->is_array())
        for (const auto& record : *it) out.push_back(record);
    return out;
}

// Refuses a file whose account-bound records are another account's, or that would lose what the
// local save has paid or still owes.
void CheckAccountBoundRecords(const std::vector<std::pair<std::string, std::string>>& containers,
                       const CommerceState& incoming, const std::string& accountId) {
    // Ownership is checked before the local save is looked at, so another account's records are
    // refused even when there is nothing local to lose.
    if (const std::string* ledger = FindText(containers, RewardLedger::KEY);
        ledger && NamesAnotherAccount(SaveJson::Parse(*ledger), accountId))
        Fail("reward ledger belongs to another account");
    for (const auto& record : RawRecords(containers, PurchaseSnapshotStore::KEY, "Snapshots"))
        if (NamesAnotherAccount(record, accountId)) Fail("a purchase record belongs to another account");
    for (const auto& receipt : RawRecords(containers, RedeemReceiptStore::KEY, "Receipts"))
        if (NamesAnotherAccount(receipt, accountId)) Fail("a gift-code receipt belongs to another account");

    const auto localText = SaveController::CaptureSnapshot();
    if (!localText || localText->empty()) return;  // nothing local to lose
    std::vector<std::pair<std::string, std::string>> localContainers;
    CommerceState local;
    // An unreadable local save refuses the snapshot: what it has paid or still owes is unknown,
    // and replacing it could drop those records unnoticed.
    try {
        localContainers = ReadableContainers(SaveJson::Parse(*localText));
        local = ReadCommerce(localContainers);
    } catch (const std::exception&) {
        Fail("local save does not read; its rewards cannot be checked");
    }

    const std::unordered_set<std::string> incomingKeys(incoming.ledger->ProcessedKeys.begin(),
                                                       incoming.ledger->ProcessedKeys.end());
    // The incoming ledger must contain each nonempty local key, or a reward already paid could be
    // paid again. Local a and b against incoming b and c is refused for lack of a; extra incoming
    // keys do no harm.
    for (const auto& key : local.ledger->ProcessedKeys)
        if (!key.empty() && !incomingKeys.contains(key)) Fail("reward ledger lacks a reward this save has paid");
    for (const auto& record : local.purchases->Snapshots) {
        // A record without a client purchase id has nothing to be matched by, so it cannot block
        // the snapshot.
        if (!record || record->ClientPurchaseId.empty()) continue;
        if (!incoming.purchases->Find(record->ClientPurchaseId)) Fail("a pending purchase record is missing");
    }
    for (const auto& receipt : local.receipts->Receipts) {
        if (!receipt.IsPending() || receipt.TransactionKey.empty()) continue;
        // A pending receipt may be gone from the incoming receipts if its transaction key is in
        // the incoming ledger: the gift was then paid there and is no longer owed.
        if (!incoming.receipts->Find(receipt.TransactionKey) && !incomingKeys.contains(receipt.TransactionKey))
            Fail("a pending gift-code receipt is missing");
    }
}

// The key must already be known to start with the currency prefix, as it is cut off by length
// alone. The rest must be a whole number: a suffix of 12 gives 12, while 12x, an empty suffix or a
// number too large for int32_t gives nothing.
std::optional<int32_t> CurrencyTypeOf(std::string_view key) {
    const auto digits = key.substr(SaveKeyCatalog::CurrencyPrefix.size());
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

}  // namespace

// The three configuration objects are held by pointer and not owned, so they must outlive this
// source. Null is allowed; the lookups that need one then report that they have no answer.
SdkSnapshotSource::SdkSnapshotSource(const LevelDatabase* levelDatabase, const EnergyData* energy,
                                     const CurrencyDatabase* currencies)
    : levelDatabase_(levelDatabase), energy_(energy), currencies_(currencies) {}

void SdkSnapshotSource::Configure(const LevelDatabase* levelDatabase, const EnergyData* energy,
                                  const CurrencyDatabase* currencies) {
    // Null leaves the earlier value in place, so parts can be supplied one at a time as they load.
    // It cannot be used to clear one.
    if (levelDatabase) levelDatabase_ = levelDatabase;
    if (energy) energy_ = energy;
    if (currencies) currencies_ = currencies;
}

void SdkSnapshotSource::EnsureOwnershipResolved() {
    // Passed as a callable, so the save is examined only if the resolver asks. It captures this
    // and is meant to be used during the call.
    std::function<bool()> hasLocal = [this] { return LocalSaveHasProgress(); };
    std::string error;
    const bool resolved = ownershipResolverForTests
                              ? ownershipResolverForTests(std::move(hasLocal), error)
                              : SdkLocalSaveOwner::TryResolveBeforeCloudSync(std::move(hasLocal), error);
    // Returning normally means ownership is settled. Otherwise the function throws, so callers go
    // no further with a save whose owner is in doubt.
    if (resolved) return;
    SdkDiagnostics::Error("cloud_ownership_unresolved", error);
    // Without a signed-in account there is no session to stop; the next sign-in asks again.
    if (!SdkDiagnostics::CurrentAccountId().empty()) SdkHost::Fail("LOCAL_SAVE_OWNER_UNRESOLVED");
    Fail("local save ownership is unresolved: " + error);
}

std::string SdkSnapshotSource::BuildSnapshot() {
    EnsureOwnershipResolved();
    const auto fileText = SaveController::CaptureSnapshot();
    if (!fileText || fileText->empty()) Fail("save system is not ready; cannot build a snapshot");
    // An unchanged save returns the identical text, old save time included, so a rebuild does not
    // look like a new version. Comparing the whole file text also means that a save replaced by
    // ApplySnapshot needs no separate cache reset.
    if (!lastSnapshotText_.empty() && *fileText == lastFileText_) {
        lastBuiltAtUnix_ = lastSavedAtUnix_;
        return lastSnapshotText_;
    }
    Document file;
    try {
        // The parsed document serves only as a check. The snapshot embeds the captured text
        // itself, and the cached fields change only after the check has passed.
        file = SaveJson::Parse(*fileText);
    } catch (const std::exception& e) {
        Fail(std::string("save file does not read: ") + e.what());
    }
    if (!file.is_object()) Fail("save file does not read: not an object");
    const int64_t now = engine::Time::UtcNowUnixMillis() / 1000;
    lastSnapshotText_ = WrapCompact(now, *fileText);
    lastFileText_ = *fileText;
    lastSavedAtUnix_ = lastBuiltAtUnix_ = now;
    return lastSnapshotText_;
}

void SdkSnapshotSource::ApplySnapshot(const std::string& dataJson) {
    // Before anything else, the ownership check included: once controllers hold the save's
    // objects, a replaced file would be written over by them at the next save.
    if (!SdkStartupWindow::IsOpen()) Fail("snapshot projection failed: live session active");
    EnsureOwnershipResolved();
    const Document snapshot = ReadStored(dataJson);
    const Document& file = FilePayload(snapshot);
    // Refusals from these checks are logged and rethrown under one common prefix. Errors in the
    // envelope are raised before this block and keep their own wording.
    try {
        const auto containers = ReadableContainers(file);
        CheckAccountBoundRecords(containers, ReadCommerce(containers), SdkDiagnostics::CurrentAccountId());
    } catch (const std::exception& e) {
        SdkDiagnostics::Warn("snapshot_apply_refused", e.what());
        Fail(std::string("snapshot projection failed: ") + e.what());
    }
    std::string error;
    engine::CrashScope scope("apply");
    // Only the save file goes to the save system, without schema or save time. This is the one
    // step that changes the local save, so it comes after all the checks.
    if (!SaveController::TryReplaceAllFromSnapshot(Compact(file), error)) {
        SdkDiagnostics::Warn("snapshot_apply_refused", error);
        Fail("snapshot projection failed: " + error);
    }
    SdkDiagnostics::Info("snapshot_applied");
}

// Brings a stored snapshot into the current envelope without touching the live save or asking
// about ownership. The original save time is carried over; a bare file gets 0.
std::string SdkSnapshotSource::MigrateSnapshot(const std::string& dataJson) {
    const Document snapshot = ReadStored(dataJson);
    const Document& file = FilePayload(snapshot);
    int64_t savedAt = 0;
    // An unsigned time above the int64_t maximum is capped there, since a plain cast could make it
    // negative. A missing or non-integer time stays 0.
    if (const auto it = snapshot.find("savedAtUnix"); it != snapshot.end() && it->is_number_integer())
        savedAt = it->is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(
                                                 it->get<uint64_t>(), std::numeric_limits<int64_t>::max()))
                                           : it->get<int64_t>();
    return WrapCompact(savedAt, Compact(file));
}

bool SdkSnapshotSource::HasPersistableData(const std::string& dataJson) {
    EnsureOwnershipResolved();
    const Document snapshot = ReadStored(dataJson);
    const auto it = snapshot.find("file");
    // A snapshot without a file payload simply has nothing worth keeping, so the answer is false
    // where FilePayload would throw. A broken envelope still throws.
    if (it == snapshot.end() || !it->is_object()) return false;
    return FileHasProgress(*it);
}

// Must not call EnsureOwnershipResolved: it is the question the ownership resolver asks, and the
// two would call each other.
bool SdkSnapshotSource::LocalSaveHasProgress() {
    const auto text = SaveController::CaptureSnapshot();
    if (!text || text->empty()) return false;
    Document file;
    try {
        file = SaveJson::Parse(*text);
    } catch (const std::exception&) {
        // A save that does not parse counts as progress, so that unreadable data is not mistaken
        // for a fresh, empty save.
        return true;
    }
    return FileHasProgress(file);
}

bool SdkSnapshotSource::FileHasProgress(const Document& file) {
    if (!file.is_object()) return false;
    const auto containers = file.find("containers");
    if (containers == file.end()) return false;
    if (!containers->is_array()) Fail("save file containers field is not an array");
    for (const auto& entry : *containers) {
        if (!entry.is_object()) Fail("save file container entry is not an object");
        const std::string key = TextField(entry, "key");
        const std::string json = TextField(entry, "json");
        // Keys outside the progress catalog are skipped before their JSON is parsed, so damage
        // there does not raise an error.
        if (key.empty() || json.empty() || !SaveKeyCatalog::IsProgressKey(key)) continue;
        Document data;
        try {
            data = SaveJson::Parse(json);
        } catch (const std::exception&) {
            Fail("save container '" + key + "' is corrupt");
        }
        if (!data.is_object()) Fail("save container '" + key + "' is corrupt");
        // The first container with progress settles the answer; later ones are not examined, even
        // if they are corrupt.
        if (ContainerHasProgress(key, data)) return true;
    }
    return false;
}

bool SdkSnapshotSource::ContainerHasProgress(const std::string& key, const Document& data) {
    using K = SaveKeyCatalog;
    if (key.starts_with(K::TutorialPrefix)) return BoolField(data, "isFinished", false);
    if (key.starts_with(K::TasksPrefix)) {
        const auto it = data.find("ProgressionTasks");
        if (it == data.end() || !it->is_object()) return false;
        // A zone's first orders are handed out the moment it is entered, so pending ids alone are
        // no progress; a batch finished (more added than still pending) or a random order is.
        const auto pending = static_cast<int64_t>(CountField(*it, "PendingBatchTaskIds"));
        // With three orders added and three pending nothing is finished; four added and three
        // pending means one is done.
        return IntField(*it, "RandomSpawnCount", 0) > 0 || IntField(*it, "SequentialAdded", 0) > pending;
    }
    if (key.starts_with(K::CurrencyPrefix)) {
        // Both spellings are tried, lower case first. The -1 marks a balance that is absent under
        // either and so counts as no progress.
        const int32_t amount = IntField(data, "amount", IntField(data, "Amount", -1));
        if (amount <= 0) return false;
        // Every new save is handed the starting balances: only a balance that moved is progress.
        int32_t starting = 0;
        // With a starting balance of 100, holding 100 is no progress while 120 or 80 is. If the
        // starting balance cannot be found, a positive amount counts as progress.
        return !TryStartingBalance(key, starting) || amount != starting;
    }
    if (key.starts_with(K::CurrencyProductPrefix)) return BoolField(data, "value", false);
    if (key == K::MergeGrid) return CountField(data, "Cells") > 0;
    if (key == K::FirstStartTutorialStep)
        return IntField(data, "currentStep", 0) > 0 || !TextField(data, "injectedTaskId").empty();
    if (key == K::SpawnerQueue) return CountField(data, "Entries") > 0;
    if (key == K::Zone) {
        const std::string current = TextField(data, "CurrentZoneId");
        if (current.empty()) return false;
        const std::string first = DefaultZoneId();
        // Without a known first zone the comparison would call any zone progress, so it is logged
        // and this container says no; the others are still examined.
        if (first.empty()) {
            LogMissingConfig("zone_database_unavailable");
            return false;
        }
        return current != first;
    }
    // The total covers the zone shown last only; the list holds every zone's upgrades.
    if (key == K::Building) return IntField(data, "TotalUpgradesInZone", 0) > 0 || CountField(data, "Buildings") > 0;
    if (key == K::BuildingProgression) {
        // A zone's entry step (at upgrade 0) waits for its dialog in a brand-new save; only a step
        // an upgrade fired is progress.
        if (CountField(data, "Fired") > 0) return true;
        const auto pending = data.find("Pending");
        if (pending == data.end() || !pending->is_array()) return false;
        // Pending steps at upgrade 0 alone give false; a further one at upgrade 3 gives true.
        return std::any_of(pending->begin(), pending->end(),
                           [](const Document& step) { return step.is_object() && IntField(step, "AtUpgrade", 0) > 0; });
    }
    if (key == K::Resources) {
        int32_t cap = 0;
        if (!TryEnergyCap(cap)) {
            LogMissingConfig("energy_data_unavailable");
            return false;
        }
        // A missing energy value defaults to the cap, and a missing free flag to true, so absent
        // fields look like an untouched save. At a cap of 30, an energy of 29 counts as progress.
        const int32_t energy = IntField(data, "Energy", cap);
        return energy != cap || !BoolField(data, "IsEnergyFirstTimeFree", true);
    }
    if (key == K::Experience) return IntField(data, "CurrentLevel", 1) > 1 || FloatField(data, "CurrentLevelProgress", 0) > 0;
    if (key == K::ExperiencePendingRewards) return CountField(data, "Levels") > 0;
    if (key == K::LevelSave) return IntField(data, "DisplayLevelIndex", 0) > 0;
    if (key == K::ProgressSave)
        return IntField(data, "TutorialStep", 0) > 0 || CountField(data, "SeenDialogIds") > 0 ||
               CountField(data, "ShownNewGeneratorIds") > 0 || BoolField(data, "ChestTutorialShown", false);
    if (key == K::RewardLedger) return CountField(data, "ProcessedKeys") > 0;
    return false;
}

// Asks the running zone controller first and falls back to the level database, which also serves
// before the controller is initialized. An empty result means that the first zone is unknown.
std::string SdkSnapshotSource::DefaultZoneId() const {
    if (ZoneController::IsInitialized()) {
        const auto& zones = ZoneController::AllZones();
        if (!zones.empty() && zones.front()) return zones.front()->zoneId;
    }
    if (levelDatabase_ && !levelDatabase_->Zones().empty()) return levelDatabase_->Zones().front();
    return {};
}

// The live controller's maximum takes precedence over the configured one. On false, cap is left as
// it was and must not be used.
bool SdkSnapshotSource::TryEnergyCap(int32_t& cap) const {
    if (EnergyController::IsInitialized()) {
        cap = EnergyController::Max();
        return true;
    }
    if (energy_) {
        cap = energy_->maxEnergy;
        return true;
    }
    return false;
}

bool SdkSnapshotSource::TryStartingBalance(std::string_view currencyKey, int32_t& amount) const {
    const auto type = CurrencyTypeOf(currencyKey);
    if (!type) return false;
    if (CurrencyController::IsInitialized()) {
        if (const Currency* c = CurrencyController::GetCurrency(static_cast<CurrencyType>(*type))) {
            amount = c->DefaultAmount();
            return true;
        }
        // Once the controller is running its answer is final: a currency it does not know is not
        // looked up in the database, unlike the zone lookup, which does fall through.
        return false;
    }
    if (!currencies_) return false;
    for (const auto& c : currencies_->currencies)
        if (static_cast<int32_t>(c.currencyType) == *type) {
            amount = c.DefaultAmount();
            return true;
        }
    return false;
}

void SdkSnapshotSource::LogMissingConfig(std::string_view code) {
    // Each of the two codes has its own flag, so a missing configuration is reported once per
    // source object however many times progress is checked.
    bool& logged = code == "zone_database_unavailable" ? zoneMissingLogged_ : energyMissingLogged_;
    if (logged) return;
    logged = true;
    SdkDiagnostics::Error(code, MissingConfigDetail);
}

}  // namespace game
