/*
 * Keeps one current view of the store's offers and tells subscribers when it changes. When the
 * host becomes ready, the view is filled from the account's cached answer, else from the packaged
 * fallback, and then a live request goes out through the bridge. A live answer passes through
 * Consume, which judges the envelope, and Apply, which judges revision and offers, before Publish
 * swaps the view and the cache is written. A session counter, the host generation and the account
 * id tie each request to the state it was asked in, so answers that outlive that state are
 * dropped. One request runs at a time.
 */
#include "game/commerce/sdk_store_catalog.h"

#include <array>
#include <exception>
#include <system_error>
#include <utility>

#include "engine/core/paths.h"
#include "engine/core/prefs.h"
#include "engine/core/time.h"
#include "game/commerce/store_catalog_parser.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_runtime.h"

namespace game {

namespace {

using Json = nlohmann::ordered_json;
using Outcome = SdkStoreCatalog::ParseOutcome;

// Errors a retry cannot fix: the account may not buy, the store is not there for this app, or the
// host is not up. They wait for the next trigger instead.
constexpr std::array<std::string_view, 5> kStopCodes = {"UNAUTHORIZED", "STORE_HTTP_403", "STORE_HTTP_404",
                                                         "STORE_UNAVAILABLE", "SDK_NOT_READY"};

double Now() { return engine::Time::realtimeSinceStartup(); }

// A catalogue that was read but holds no offers is Empty, not Unavailable. LoadFallback acts only
// on Unavailable, so an empty cached catalogue, once published, also keeps the fallback out.
std::shared_ptr<const StoreCatalogView> MakeView(int32_t revision, std::vector<StoreIapOffer> offers) {
    auto view = std::make_shared<StoreCatalogView>();
    view->Status = offers.empty() ? StoreCatalogStatus::Empty : StoreCatalogStatus::Ready;
    view->Revision = revision;
    view->Offers = std::move(offers);
    return view;
}

// The lines a live answer's offer earns; the cache and the fallback have their own codes for a
// refusal, but a skipped offer reads the same wherever it came from.
void LogSkipped(const StoreOfferReading& r) {
    if (r.kind == StoreOfferReading::Kind::Skipped) SdkDiagnostics::Warn("store_offer_skipped", r.reason);
}

void LogPriceType(const StoreOfferReading& r) {
    if (r.priceNotText) SdkDiagnostics::Error("store_price_not_string", "product=" + r.productHash);
}

// The offers of an `iap` array read with the default sort order given per entry; nothing when an
// entry is not an object or is invalid (`onRefused` says which and why).
template <class DefaultSort, class OnRefused>
std::optional<std::vector<StoreIapOffer>> ReadOffers(const Json& iap, int32_t revision, DefaultSort defaultSort,
                                                     OnRefused onRefused) {
    std::vector<StoreIapOffer> offers;
    for (size_t i = 0; i < iap.size(); ++i) {
        const auto& entry = iap[i];
        if (!entry.is_object()) {
            // A null reading tells the callback that the entry was not an object; an invalid offer
            // passes its reading, with the reason in it.
            onRefused(i, nullptr);
            return std::nullopt;
        }
        // The default order gets both the array position and the count accepted so far. If the
        // second of three entries is skipped, the third has position 2 but accepted count 1.
        auto reading = StoreCatalogParser::ReadOffer(entry, defaultSort(i, offers.size()), revision);
        if (reading.kind == StoreOfferReading::Kind::Invalid) {
            onRefused(i, &reading);
            return std::nullopt;
        }
        LogSkipped(reading);
        if (reading.kind == StoreOfferReading::Kind::Offer) offers.push_back(std::move(reading.offer));
    }
    StoreCatalogParser::SortOffers(offers);
    return offers;
}

// Clamps instead of wrapping: 3 stays 3, and anything above 2147483647 becomes 2147483647, so a
// late entry cannot turn negative and sort to the front.
int32_t AsSortOrder(size_t n) {
    return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

}  // namespace

// One attempt's answer. The bridge calls back at most once, but the attempt may have given up by
// then; what arrives after that is only noted.
struct SdkStoreCatalog::PendingAnswer {
    bool arrived = false;
    bool abandoned = false;
    std::string text;

    // The first answer wins. Arrived is tested before abandoned because the routine marks a used
    // answer abandoned too: a repeat of it is dropped silently, and only an answer that missed its
    // attempt is noted as late.
    void Arrive(const std::string& answer) {
        if (arrived) return;
        if (abandoned) {
            SdkDiagnostics::Info("store_answer_ignored", "reason=late");
            return;
        }
        arrived = true;
        text = answer;
    }
};

SdkStoreCatalog::SdkStoreCatalog(std::string appId, std::filesystem::path assetFolder)
    : appId_(std::move(appId)), assetFolder_(std::move(assetFolder)), current_(StoreCatalogView::Unavailable()) {
    instance_ = this;
    // The handler holds its own share of the alive flag and tests it before touching the object,
    // so a call that comes after destruction does nothing.
    hostStateToken_ = SdkHost::AddStateChanged([this, alive = alive_](SdkHostState state) {
        if (*alive && state == SdkHostState::Ready) OnHostReady();
    });
}

SdkStoreCatalog::~SdkStoreCatalog() {
    *alive_ = false;
    SdkHost::RemoveStateChanged(hostStateToken_);
    // A routine frame destroyed from here on carries an older session number, besides finding the
    // alive flag false.
    ++sessionGeneration_;
    StopRoutine();
    // Another catalogue may have registered itself since; its pointer must stay.
    if (instance_ == this) instance_ = nullptr;
}

engine::Subscription SdkStoreCatalog::AddChanged(std::function<void(std::shared_ptr<const StoreCatalogView>)> handler) {
    if (!handler) return {};
    engine::Subscription token{++nextSubscriberId_};
    // The handler sits behind a shared pointer so that copies of the list share one function
    // object. That is how RemoveChanged can silence a handler in a list Publish has already
    // copied.
    subscribers_.push_back({token.id, std::make_shared<decltype(handler)>(std::move(handler))});
    return token;
}

void SdkStoreCatalog::RemoveChanged(engine::Subscription token) {
    for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it) {
        if (it->id != token.id) continue;
        // A publish in progress holds its own copy of the list; an emptied handler is skipped there.
        *it->handler = nullptr;
        subscribers_.erase(it);
        return;
    }
}

void SdkStoreCatalog::NotifyOpened() {
    storeOpened_ = true;
    Request(true);
}

void SdkStoreCatalog::NotifyClosed() { storeOpened_ = false; }

// Coming back to the foreground refreshes only while the store is open, and unlike opening it this
// respects the refresh interval.
void SdkStoreCatalog::NotifyForegroundResumed() {
    if (storeOpened_) Request(false);
}

void SdkStoreCatalog::NotifyAppForegrounded() {
    if (instance_) instance_->NotifyForegroundResumed();
}

// Without a signed-in account there is no cache key, so nothing is read from or written to the
// cache, but the fallback and the live request still run.
void SdkStoreCatalog::OnHostReady() {
    const std::string account = SdkDiagnostics::CurrentAccountId();
    std::optional<std::string> key;
    if (!account.empty()) key = std::string(CacheKeyPrefix) + appId_ + "." + account;

    // Same host run and same account: what is loaded still holds, so only a fresh answer is asked
    // for.
    if (attached_ && attachedHostGeneration_ == SdkHost::Generation() && key == cacheKey_) {
        Request(true);
        return;
    }
    // Another account's catalogue and revision must not stand for this one's, even when nobody
    // reset the session in between.
    if (attached_ && cacheKey_ && key != cacheKey_) ResetSession();

    // The order matters from here: LoadCache needs the new key, LoadFallback fills in only if the
    // cache gave nothing, and the request copies the account id set here.
    attached_ = true;
    attachedHostGeneration_ = SdkHost::Generation();
    cacheKey_ = std::move(key);
    accountId_ = account;
    LoadCache();
    LoadFallback();
    Request(true);
}

void SdkStoreCatalog::ResetSession() {
    storeOpened_ = false;
    inFlight_ = false;
    // Far enough back that at least 9999 seconds count as passed at the next unforced request.
    lastRequestTime_ = -9999;
    // Raised before StopRoutine, so that the old routine's release sees a foreign session and
    // leaves the in-flight mark to whichever request comes next.
    ++sessionGeneration_;
    cacheKey_.reset();
    accountId_.clear();
    attached_ = false;
    // Revisions are compared only within a session. Were 12 kept from the last account, the next
    // one's revision 3 would be ignored as older.
    acceptedRevision_ = 0;
    acceptedHash_.clear();
    // Set directly, not through Publish, so subscribers are not called for a reset.
    current_ = StoreCatalogView::Unavailable();
    StopRoutine();
    SdkDiagnostics::Info("store_session_reset");
}

void SdkStoreCatalog::StopRoutine() {
    // Whatever the stopped attempt was waiting for arrives late now.
    if (pending_) pending_->abandoned = true;
    pending_.reset();
    routine_.Stop();
    routine_ = {};
}

// Force skips only the refresh interval. A request made while another is in flight, or before the
// host is ready, is dropped and not queued.
void SdkStoreCatalog::Request(bool force) {
    if (!SdkHost::IsReady() || inFlight_) return;
    auto* runtime = SdkRuntime::Instance();
    if (!runtime) return;
    if (!force && Now() - lastRequestTime_ < RefreshIntervalSeconds) return;
    // Marked before Run, because the routine may finish inside it and clear the mark; setting it
    // afterwards would block every later request of the session.
    inFlight_ = true;
    auto handle = runtime->Run(RequestRoutine(sessionGeneration_, SdkHost::Generation(), accountId_));
    // The routine may already have ended (an answer that came at once); its handle is kept anyway.
    routine_ = std::move(handle);
}

// The account id is taken by value: the frame needs the id as it was when asked, to compare with
// accountId_ after each wait.
engine::Routine SdkStoreCatalog::RequestRoutine(int32_t session, int32_t hostGeneration, std::string accountId) {
    // Clears the in-flight mark however the routine ends, stopped from outside included (its
    // runtime going away), unless a reset took the session over: the reset owns the mark then.
    // The frame of a stopped routine is destroyed a little later, by the scheduler, possibly after
    // the catalogue itself is gone.
    struct InFlightRelease {
        SdkStoreCatalog* self;
        std::shared_ptr<bool> alive;
        int32_t session;
        ~InFlightRelease() {
            if (*alive && self->sessionGeneration_ == session) self->inFlight_ = false;
        }
    } release{this, alive_, session};

    // Stamped once at the start, so a failed refresh also counts towards the interval and retries
    // do not extend it.
    lastRequestTime_ = Now();
    const auto superseded = [this, session, hostGeneration] {
        return sessionGeneration_ != session || SdkHost::Generation() != hostGeneration;
    };
    for (int attempt = 0; attempt <= MaxRetries; ++attempt) {
        if (superseded()) co_return;
        // Each attempt has its own record, so a late answer to the first cannot pass for the
        // second's. The callback shares ownership of the record and not of the catalogue, so it
        // may fire after either the routine or the catalogue is gone.
        auto pending = std::make_shared<PendingAnswer>();
        pending_ = pending;
        SdkBridge::RequestStoreCatalog([pending](const std::string& answer) { pending->Arrive(answer); });
        const double deadline = Now() + BridgeGuardSeconds;
        co_await engine::WaitUntil([&] { return pending->arrived || superseded() || Now() >= deadline; });
        pending->abandoned = true;

        if (sessionGeneration_ != session) co_return;
        // Sign-out, an account switch or a host restart while the question was out: the answer
        // belongs to a session that no longer exists.
        if (SdkHost::Generation() != hostGeneration || accountId_ != accountId ||
            SdkDiagnostics::CurrentAccountId() != accountId) {
            SdkDiagnostics::Info("store_answer_ignored", "reason=stale_session");
            co_return;
        }
        if (pending->arrived) {
            // Only Retryable leads to another attempt; accepted, ignored and final refusals all
            // end the routine.
            if (Consume(pending->text) != Outcome::Retryable) co_return;
        } else {
            SdkDiagnostics::Warn("store_request_timeout", "attempt=" + std::to_string(attempt + 1));
        }
        // Waits one second after the first attempt and two after later ones; after the last there
        // is no wait.
        if (attempt < MaxRetries) co_await engine::WaitRealSeconds(attempt == 0 ? 1.0 : 2.0);
    }
    SdkDiagnostics::Warn("store_refresh_gave_up", "attempts=" + std::to_string(MaxRetries + 1));
}

// Success needs all of an integer code 0, a status from 200 to 299 and no error code. A failure is
// retried unless its code is in kStopCodes.
SdkStoreCatalog::ParseOutcome SdkStoreCatalog::Consume(const std::string& answerJson) {
    Json doc;
    if (!StoreCatalogParser::ParseText(answerJson, doc) || !doc.is_object()) {
        SdkDiagnostics::Warn("store_response_not_json");
        return Outcome::Retryable;
    }
    int32_t status = 0;
    if (auto it = doc.find("httpStatus"); it != doc.end() && it->is_number_integer()) {
        // The range is tested before narrowing: 4294967496 cast straight to 32 bits would read as
        // 200. A status that does not fit stays 0 and so counts as a failure.
        const bool fits = it->is_number_unsigned() ? it->get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX)
                                                   : it->get<int64_t>() >= INT32_MIN && it->get<int64_t>() <= INT32_MAX;
        if (fits) status = static_cast<int32_t>(it->get<int64_t>());
    }
    std::string error;
    if (auto it = doc.find("error_code"); it != doc.end() && it->is_string()) error = it->get<std::string>();
    const auto code = doc.find("code");
    const bool codeZero = code != doc.end() && code->is_number_integer() && code->get<int64_t>() == 0;

    if (codeZero && status >= 200 && status < 300 && error.empty()) {
        if (auto data = doc.find("data"); data != doc.end() && data->is_object()) return Apply(*data);
        SdkDiagnostics::Warn("store_payload_missing");
        return Outcome::StopRetrying;
    }
    SdkDiagnostics::Info("store_refresh_failed",
                         "http=" + std::to_string(status) + " code=" + SdkDiagnostics::Classify(error));
    for (auto stop : kStopCodes)
        if (error == stop) return Outcome::StopRetrying;
    return Outcome::Retryable;
}

// Nothing is changed until every check has passed and all offers are read, so a refused answer
// leaves the current view, the accepted revision and the cache alone.
SdkStoreCatalog::ParseOutcome SdkStoreCatalog::Apply(const Json& data) {
    const auto revision = StoreCatalogParser::ReadRevision(data);
    if (!revision) {
        SdkDiagnostics::Warn("store_revision_invalid");
        return Outcome::StopRetrying;
    }
    const std::string hash = SdkDiagnostics::Hash8(StoreCatalogParser::CompactText(data));
    // With 7 accepted, 5 is ignored, 7 is ignored if its content matches and refused if not, and 8
    // goes on. A 0 is older than 7 as well; it passes only while nothing above 0 was accepted.
    if (*revision < acceptedRevision_) {
        SdkDiagnostics::Warn("store_revision_regressed", "kept=" + std::to_string(acceptedRevision_));
        return Outcome::Ignored;
    }
    // Revision 0 is what a backend without revisions sends: it is taken as it comes, every time.
    if (*revision == acceptedRevision_ && acceptedRevision_ > 0) {
        if (hash == acceptedHash_) return Outcome::Ignored;
        SdkDiagnostics::Error("store_revision_content_conflict", "revision=" + std::to_string(*revision));
        return Outcome::StopRetrying;
    }
    const auto iap = data.find("iap");
    if (iap == data.end() || !iap->is_array()) {
        SdkDiagnostics::Error("store_iap_missing");
        return Outcome::StopRetrying;
    }
    auto offers = ReadOffers(
        *iap, *revision, [](size_t position, size_t) { return AsSortOrder(position); },
        [](size_t index, const StoreOfferReading* reading) {
            if (!reading) {
                SdkDiagnostics::Error("store_offer_not_object", "index=" + std::to_string(index));
                return;
            }
            LogPriceType(*reading);
            SdkDiagnostics::Error("store_offer_invalid",
                                  "index=" + std::to_string(index) + " reason=" + reading->reason);
        });
    if (!offers) return Outcome::StopRetrying;

    // Counted now because the offers are moved into the view below.
    const size_t count = offers->size();
    acceptedRevision_ = *revision;
    acceptedHash_ = hash;
    Publish(MakeView(*revision, std::move(*offers)));
    if (cacheKey_) {
        // The whole data object is stored, not the offers read from it, so LoadCache can run it
        // through the same reading and hashing.
        engine::Prefs::SetString(*cacheKey_, StoreCatalogParser::CompactText(data));
        if (!engine::Prefs::Flush()) SdkDiagnostics::Warn("store_cache_write_failed");
    }
    SdkDiagnostics::Info("store_refresh_ok",
                         "revision=" + std::to_string(*revision) + " offers=" + std::to_string(count));
    return Outcome::Accepted;
}

void SdkStoreCatalog::LoadCache() {
    if (!cacheKey_) return;
    const std::string text = engine::Prefs::GetString(*cacheKey_);
    if (text.empty()) return;
    Json cached;
    if (!StoreCatalogParser::ParseText(text, cached) || !cached.is_object())
        return DiscardCache("store_cache_not_json");
    const auto revision = StoreCatalogParser::ReadRevision(cached);
    if (!revision) return DiscardCache("store_cache_revision_invalid");
    const auto iap = cached.find("iap");
    if (iap == cached.end() || !iap->is_array()) return DiscardCache("store_cache_iap_missing");
    // Here the default order is the number of offers accepted so far, so skipped entries leave no
    // gaps. The callback is empty because DiscardCache logs the refusal.
    auto offers = ReadOffers(
        *iap, *revision, [](size_t, size_t accepted) { return AsSortOrder(accepted); },
        [](size_t, const StoreOfferReading*) {});
    if (!offers) return DiscardCache("store_cache_offer_invalid");

    // With the revision and hash restored, a live answer equal to the cached one is ignored and
    // causes no second write.
    acceptedRevision_ = *revision;
    acceptedHash_ = SdkDiagnostics::Hash8(StoreCatalogParser::CompactText(cached));
    Publish(MakeView(*revision, std::move(*offers)));
}

// Needs cacheKey_ to be set, which LoadCache has checked. Deleting the entry keeps the same bad
// text from being read again at the next start.
void SdkStoreCatalog::DiscardCache(std::string_view code) {
    SdkDiagnostics::Warn(code);
    engine::Prefs::DeleteKey(*cacheKey_);
    engine::Prefs::Flush();
}

void SdkStoreCatalog::LoadFallback() {
    if (current_->Status != StoreCatalogStatus::Unavailable) return;
    const auto folder = assetFolder_.empty() ? engine::Paths::AssetFolder() : assetFolder_;
    const auto file = folder / FallbackFile;
    std::error_code ec;
    std::optional<std::string> text;
    if (std::filesystem::is_regular_file(file, ec)) text = engine::ReadWholeFile(file);
    if (!text) return SdkDiagnostics::Warn("store_fallback_missing");
    Json doc;
    if (!StoreCatalogParser::ParseText(*text, doc)) return SdkDiagnostics::Warn("store_fallback_not_json");
    // The fallback is what the game knew when it was packaged; a revision in it would compete
    // with the live ones it is only meant to stand in for.
    const auto iap = doc.is_object() ? doc.find("iap") : doc.end();
    if (!doc.is_object() || doc.contains("revision") || iap == doc.end() || !iap->is_array())
        return SdkDiagnostics::Warn("store_fallback_invalid");
    auto offers = ReadOffers(
        *iap, 0, [](size_t position, size_t) { return AsSortOrder(position); },
        [](size_t, const StoreOfferReading*) {});
    if (!offers) return SdkDiagnostics::Warn("store_fallback_offer_invalid");
    const size_t count = offers->size();
    // Published as revision 0 without touching acceptedRevision_, so the fallback never makes a
    // live answer look old.
    Publish(MakeView(0, std::move(*offers)));
    SdkDiagnostics::Info("store_fallback_loaded", "offers=" + std::to_string(count));
}

void SdkStoreCatalog::Publish(std::shared_ptr<const StoreCatalogView> view) {
    if (StoreCatalogParser::SameView(*current_, *view)) return;
    current_ = std::move(view);
    // Handlers may subscribe or unsubscribe while being called, so the loop runs over a copy; one
    // added meanwhile first hears of the next change. The view is held too, so a nested publish
    // cannot change what this round hands out.
    const auto subscribers = subscribers_;
    const auto published = current_;
    for (const auto& s : subscribers) {
        if (!*s.handler) continue;
        try {
            (*s.handler)(published);
        } catch (const std::exception& e) {
            SdkDiagnostics::Error("store_changed_handler_failed", SdkDiagnostics::TypeName(e));
            return;
        } catch (...) {
            SdkDiagnostics::Error("store_changed_handler_failed", "unknown");
            return;
        }
    }
}

// Returns an empty text when the fallback is good, else the file, the place and the reason. It is
// stricter than LoadFallback: an entry the game would merely skip is reported here as an error.
std::string SdkStoreCatalog::CheckPackagedFallback(const std::filesystem::path& assetFolder) {
    const auto file = assetFolder / FallbackFile;
    const std::string where = file.string() + ": ";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return where + "cannot read the file";
    const auto text = engine::ReadWholeFile(file);
    if (!text) return where + "cannot read the file";
    Json doc;
    if (!StoreCatalogParser::ParseText(*text, doc)) return where + "not valid JSON";
    if (!doc.is_object()) return where + "expected a JSON object";
    if (doc.contains("revision")) return where + "revision: not allowed in the fallback";
    const auto iap = doc.find("iap");
    if (iap == doc.end() || !iap->is_array()) return where + "iap: missing or not an array";
    for (size_t i = 0; i < iap->size(); ++i) {
        const std::string place = where + "iap[" + std::to_string(i) + "]: ";
        if (!(*iap)[i].is_object()) return place + "not an object";
        const auto reading = StoreCatalogParser::ReadOffer((*iap)[i], AsSortOrder(i), 0);
        if (reading.kind == StoreOfferReading::Kind::Invalid) return place + reading.reason;
        if (reading.kind == StoreOfferReading::Kind::Skipped) return place + "skipped by the game: " + reading.reason;
    }
    return {};
}

}  // namespace game
