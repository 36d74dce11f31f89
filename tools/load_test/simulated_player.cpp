/*
 * Plays one account against the backend and checks each answer against what the player itself
 * remembers. Run signs up first, since the other calls need the account's token, then picks
 * weighted random actions between timed snapshot uploads and one timed claim of the capped code,
 * and closes with a restart and an upload. The actions record acknowledged results in ledger_, and
 * Restart compares the server's view with it. When a reply is marked resent, a refusal may only
 * mean that the first try went through, so several actions look up the real outcome before they
 * report a fault.
 */
#include "tools/load_test/simulated_player.h"

#include <algorithm>
#include <thread>

#include "engine/core/secure_random.h"
#include "tools/load_test/request_signer.h"

namespace tools::load_test {

namespace {

using Json = nlohmann::json;

// The codes every fresh backend is seeded with; each pays an account once.
const std::vector<std::string> kSeededCodes = {"OK50", "ARR50", "REW50", "MAP50",
                                               "MIXED", "ONLYUNK", "BADJSON", "EMPTYREW"};

// Run this before indexing: operator[] on a const Json has undefined behaviour for a missing key.
bool HasText(const Json& body, const char* name) {
    return body.is_object() && body.contains(name) && body[name].is_string();
}

// A missing or non-string field reads as empty, so a comparison such as Text(...) != "VERIFIED"
// also catches a malformed answer without throwing.
std::string Text(const Json& body, const char* name) {
    return HasText(body, name) ? body[name].get<std::string>() : std::string();
}

std::string MessageOf(const Reply& r) { return Text(r.body, "message"); }

}  // namespace

SimulatedPlayer::SimulatedPlayer(BackendClient& client, PlayerPlan plan)
    : client_(client), plan_(std::move(plan)), random_(plan_.seed), codesLeft_(kSeededCodes) {
    std::shuffle(codesLeft_.begin(), codesLeft_.end(), random_);
}

Reply SimulatedPlayer::Call(const std::string& endpoint, const std::string& method, const std::string& path,
                            const Json& body) {
    // Counts one per call, also when the reply comes back marked resent. The token is empty until
    // SignUp has stored one.
    ++ledger_.requests;
    return client_.Call(endpoint, method, path, body, ledger_.token);
}

void SimulatedPlayer::Fault(const std::string& what, const Reply& reply) {
    // The first few tell the story; a thousand copies of one would bury the others.
    if (ledger_.faults.size() < 10) {
        ledger_.faults.push_back((ledger_.userId.empty() ? std::string("a new player") : ledger_.userId) + ": " +
                                 what + " (" + reply.Describe() + ")");
    }
}

void SimulatedPlayer::Run() {
    using Clock = PlayerPlan::Clock;
    if (!SignUp()) return;
    LoadCatalog();
    // A random first save between 0 and snapshotEvery keeps players that start together from
    // uploading in step.
    std::uniform_int_distribution<int> firstSave(0, static_cast<int>(plan_.snapshotEvery.count()));
    auto nextSave = Clock::now() + std::chrono::milliseconds(firstSave(random_));
    bool capPending = !plan_.capCode.empty();
    std::uniform_int_distribution<int> dice(0, 99);
    std::uniform_real_distribution<double> jitter(0.5, 1.5);

    // The budget is tested between actions only, and the closing steps ignore it, so requests can
    // end somewhat above maxRequests.
    while (Clock::now() < plan_.end && !OutOfBudget()) {
        const auto now = Clock::now();
        // Claims the player for the burst one think time early: with 200 ms, no other action
        // begins in the last 200 ms before capAt and makes it late.
        if (capPending && now + plan_.think >= plan_.capAt) {
            // Everyone in the burst waits for the same instant, so the cap is raced for, not queued for.
            std::this_thread::sleep_until(plan_.capAt);
            RedeemCapCode();
            capPending = false;
            continue;
        }
        if (now >= nextSave) {
            UploadSnapshot();
            nextSave += plan_.snapshotEvery;
            // Missed saves are skipped, not caught up. With a 3000 ms interval, a save due at 3000
            // that ends at 7000 would be due again at 6000, so the next one moves to 10000.
            if (nextSave < Clock::now()) nextSave = Clock::now() + plan_.snapshotEvery;
            continue;
        }
        // The thresholds are cumulative over 0 to 99: 40 % catalogue, 30 % purchase, 18 % gift
        // code, 12 % restart.
        const int roll = dice(random_);
        if (roll < 40) {
            LoadCatalog();
        } else if (roll < 70) {
            Purchase();
        } else if (roll < 88) {
            RedeemNext();
        } else {
            Restart();
        }
        // A think time of 200 ms becomes 100 to 300 ms; the wait is then cut short so that a save,
        // the burst or the end is not overslept.
        auto wake = Clock::now() + std::chrono::duration_cast<Clock::duration>(plan_.think * jitter(random_));
        wake = std::min({wake, nextSave, plan_.end});
        if (capPending) wake = std::min(wake, plan_.capAt);
        std::this_thread::sleep_until(wake);
    }
    // The end or the budget can come before capAt; the code is then redeemed here without waiting
    // for that instant.
    if (capPending) RedeemCapCode();
    // The game's next start: whatever was approved but not handled is paid now, and the last
    // cloud copy is stored, so the ledger is the whole truth the database must hold.
    Restart();
    UploadSnapshot();
}

bool SimulatedPlayer::SignUp() {
    const Reply r = Call("sign-up", "POST", "/v1/accounts", Json{{"termsVersion", plan_.termsVersion}});
    // All three fields are checked before any is stored, because converting a Json value that is
    // not a string to std::string throws.
    if (!r.Ok() || !HasText(r.body, "userId") || !HasText(r.body, "accountKey") || !HasText(r.body, "sessionToken")) {
        Fault("sign-up failed", r);
        return false;
    }
    ledger_.userId = r.body["userId"];
    ledger_.accountKey = r.body["accountKey"];
    ledger_.token = r.body["sessionToken"];
    return true;
}

void SimulatedPlayer::LoadCatalog() {
    const Reply r = Call("catalog", "GET", "/v1/catalog");
    if (!r.Ok() || !r.body.contains("iap") || !r.body["iap"].is_array() || !r.body.contains("revision")) {
        Fault("catalogue refused", r);
        return;
    }
    // The first usable answer fills products_; later calls only add load and check the shape of
    // the reply.
    if (!products_.empty()) return;
    for (const auto& offer : r.body["iap"]) {
        if (HasText(offer, "productId")) products_.push_back(offer["productId"]);
    }
}

void SimulatedPlayer::UploadSnapshot() {
    // A save that changes every time and has the size of a real one.
    std::string text = R"({"player":")" + ledger_.userId + R"(","save":)" + std::to_string(++saves_) + R"(,"pad":")";
    // The 2 leaves room for the closing quote and brace: 60 bytes so far and a target of 8192 give
    // 8130 of padding, 8192 in all. The test also keeps the unsigned subtraction from wrapping.
    if (text.size() + 2 < plan_.snapshotBytes) text.append(plan_.snapshotBytes - text.size() - 2, 'x');
    text += "\"}";
    const int64_t base = ledger_.snapshotVersion;
    const Reply r = Call("snapshot-put", "PUT", "/v1/snapshot", Json{{"baseVersion", base}, {"text", text}});
    if (r.Ok() && r.body.contains("version") && r.body["version"].is_number_integer()) {
        const int64_t version = r.body["version"];
        // The version must grow but need not grow by one. On this fault the ledger keeps the old
        // version and text.
        if (version <= base) {
            Fault("an upload answered version " + std::to_string(version) + " over " + std::to_string(base), r);
            return;
        }
        ledger_.snapshotVersion = version;
        ledger_.snapshotText = std::move(text);
        return;
    }
    if (r.resent && r.Code() == "SNAPSHOT_CONFLICT") {
        // The first try may have been stored before its answer was lost: the copy says.
        const Reply cloud = Call("snapshot-get", "GET", "/v1/snapshot");
        // saves_ goes up on every attempt, so equal text identifies this very upload. Comparing
        // the text first also proves that the body is an object, which value() needs.
        if (cloud.Ok() && Text(cloud.body, "text") == text && cloud.body.value("version", int64_t{0}) > base) {
            ledger_.snapshotVersion = cloud.body["version"];
            ledger_.snapshotText = std::move(text);
            ++ledger_.recoveredAnswers;
            return;
        }
        Fault("an upload conflicted after a lost answer and the cloud copy is not it", cloud);
        return;
    }
    Fault("upload over version " + std::to_string(base) + " refused", r);
}

void SimulatedPlayer::Purchase() {
    if (products_.empty()) return LoadCatalog();
    const std::string product = products_[random_() % products_.size()];
    // Not drawn from the seeded random_, so a run with the same seed does not send the same ids
    // again.
    const std::string clientPurchaseId = engine::SecureRandom::NewId128Hex();
    Reply r = Call("purchase-start", "POST", "/v1/purchases",
                   Json{{"productId", product}, {"clientPurchaseId", clientPurchaseId}});
    if (!r.Ok()) {
        // The first try started it but its key never arrived: the API offers no way to learn it,
        // so the game gives this one up (nothing was paid) and starts another next time.
        if (r.resent && r.Code() == "CLIENT_PURCHASE_ID_USED") {
            ++ledger_.orphanedStarts;
            return;
        }
        Fault("purchase start refused", r);
        return;
    }
    const std::string key = Text(r.body, "transactionKey");
    const std::string path = "/v1/purchases/" + key;
    // One purchase in ten is cancelled. Its key never enters approved, so Restart reports a fault
    // if the server still offers it.
    if (random_() % 10 == 0) {
        r = Call("purchase-billing", "POST", path + "/billing", Json{{"outcome", "cancel"}});
        if (!r.Ok() || Text(r.body, "state") != "CANCELED") Fault("cancel of " + key + " not CANCELED", r);
        return;
    }
    r = Call("purchase-billing", "POST", path + "/billing", Json{{"outcome", "approve"}});
    if (!r.Ok() || Text(r.body, "state") != "VERIFIED") {
        Fault("approval of " + key + " not VERIFIED", r);
        return;
    }
    // Recorded before Deliver: if the finish is skipped or fails, Restart finds the key approved
    // but not delivered and finishes it then.
    ledger_.approved.insert(key);
    // Now and then the game is closed before it handles the purchase; the next start gets it again.
    if (random_() % 6 == 0) return;
    Deliver(key);
}

void SimulatedPlayer::Deliver(const std::string& key) {
    // The game pays first, then tells the backend; a lost answer is asked again and must say FINISHED.
    const Reply r = Call("purchase-finish", "POST", "/v1/purchases/" + key + "/finish", Json{{"handled", true}});
    if (!r.Ok() || Text(r.body, "state") != "FINISHED") {
        Fault("finish of " + key + " not FINISHED", r);
        return;
    }
    // Reached only after FINISHED; a failed finish leaves the key out of delivered, so a later
    // Restart may try again.
    if (!ledger_.delivered.insert(key).second) Fault("finished " + key + " twice", r);
    if (r.resent) ++ledger_.recoveredAnswers;
}

bool SimulatedPlayer::RedemptionListed(const std::string& code) {
    // RedeemNext and Restart build this key in the same way; a change to its form has to be made
    // in all three.
    const std::string key = "rd-" + RequestSigner::Hash8(ledger_.userId) + "-" + RequestSigner::Hash8(code);
    const Reply r = Call("redemptions", "GET", "/v1/codes/redemptions");
    if (!r.Ok() || !r.body.contains("redemptions") || !r.body["redemptions"].is_array()) {
        Fault("redemption list refused", r);
        // A refused list counts as not listed, so the caller adds its own fault to the one written
        // here.
        return false;
    }
    for (const auto& entry : r.body["redemptions"]) {
        if (Text(entry, "transactionKey") == key) return true;
    }
    return false;
}

void SimulatedPlayer::RedeemNext() {
    if (codesLeft_.empty()) return LoadCatalog();
    const std::string code = codesLeft_.back();
    // Removed before the request, so each code is tried once even if it is refused; when none are
    // left, the turn becomes a catalogue request.
    codesLeft_.pop_back();
    const Reply r = Call("redeem", "POST", "/v1/codes/redeem", Json{{"code", code}});
    const std::string expected = "rd-" + RequestSigner::Hash8(ledger_.userId) + "-" + RequestSigner::Hash8(code);
    if (r.Ok()) {
        if (Text(r.body, "transactionKey") != expected) Fault("redeem of " + code + " answered another key", r);
        // Stored even when the key was wrong, since the server did accept the code; Restart will
        // then expect the key computed here.
        ledger_.codes.insert(code);
        return;
    }
    if (r.resent && r.Code() == "SERVER_REJECTED" && RedemptionListed(code)) {
        ledger_.codes.insert(code);
        ++ledger_.recoveredAnswers;
        return;
    }
    Fault("redeem of " + code + " refused", r);
}

void SimulatedPlayer::RedeemCapCode() {
    const Reply r = Call("redeem", "POST", "/v1/codes/redeem", Json{{"code", plan_.capCode}});
    if (r.Ok()) {
        ledger_.capRedeemed = true;
        return;
    }
    // Losing the race is a valid result and no fault. The message is compared word for word, so
    // new wording on the server would show up as faults.
    if (r.Code() == "SERVER_REJECTED" && MessageOf(r) == "You have reached the limit") return;
    if (r.resent && r.Code() == "SERVER_REJECTED" && RedemptionListed(plan_.capCode)) {
        ledger_.capRedeemed = true;
        ++ledger_.recoveredAnswers;
        return;
    }
    Fault("redeem of the capped code neither succeeded nor hit the cap", r);
}

void SimulatedPlayer::Restart() {
    // Goes to client_ directly so that the old session token is not passed along, which is why the
    // request is counted by hand.
    Reply r = client_.Call("sign-in", "POST", "/v1/sessions", Json{{"accountKey", ledger_.accountKey}});
    ++ledger_.requests;
    if (!r.Ok() || Text(r.body, "userId") != ledger_.userId || !HasText(r.body, "sessionToken")) {
        Fault("sign-in with the account key failed", r);
        return;
    }
    ledger_.token = r.body["sessionToken"];

    r = Call("snapshot-get", "GET", "/v1/snapshot");
    // Before the first upload this expects version 0 and no text. A missing version reads as -1,
    // which never matches the ledger.
    if (!r.Ok() || r.body.value("version", int64_t{-1}) != ledger_.snapshotVersion ||
        Text(r.body, "text") != ledger_.snapshotText) {
        // A successful reply is cut down to its version for the fault, which keeps thousands of
        // bytes of snapshot text out of the message. The checks below still run.
        Fault("the cloud copy is not the one last acknowledged (version " + std::to_string(ledger_.snapshotVersion) +
                  ")",
              r.Ok() ? Reply{r.status, Json{{"version", r.body.value("version", int64_t{-1})}}, r.resent} : r);
    }

    r = Call("purchases-open", "GET", "/v1/purchases/open");
    if (!r.Ok() || !r.body.contains("transactions") || !r.body["transactions"].is_array()) {
        Fault("open purchases refused", r);
    } else {
        // Keys approved but not yet delivered are finished here. The loop walks r.body, so r must
        // not be reassigned before it ends; Deliver uses a reply of its own.
        for (const auto& t : r.body["transactions"]) {
            const std::string key = Text(t, "transactionKey");
            if (ledger_.delivered.count(key)) {
                Fault("purchase " + key + " offered again after its finish was acknowledged", r);
            } else if (!ledger_.approved.count(key)) {
                Fault("purchase " + key + " offered that this player never had approved", r);
            } else {
                Deliver(key);
            }
        }
    }

    r = Call("redemptions", "GET", "/v1/codes/redemptions");
    if (!r.Ok() || !r.body.contains("redemptions") || !r.body["redemptions"].is_array()) {
        Fault("redemption list refused", r);
        return;
    }
    // The keys this player may find listed, rebuilt from the codes in the ledger; a listed key
    // outside this set is a fault.
    std::set<std::string> mine;
    for (const auto& code : ledger_.codes) {
        mine.insert("rd-" + RequestSigner::Hash8(ledger_.userId) + "-" + RequestSigner::Hash8(code));
    }
    if (ledger_.capRedeemed) {
        mine.insert("rd-" + RequestSigner::Hash8(ledger_.userId) + "-" + RequestSigner::Hash8(plan_.capCode));
    }
    for (const auto& entry : r.body["redemptions"]) {
        if (!mine.count(Text(entry, "transactionKey"))) {
            Fault("a redemption listed that this player was never answered", r);
            // One fault is enough, as further ones would describe the same reply and use up the
            // ten places.
            break;
        }
    }
}

}  // namespace tools::load_test
