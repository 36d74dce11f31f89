/*
 * Plays the mobile SDK's part for a game on the desktop: it signs a player in, syncs a cloud copy
 * of the progress, sells products, redeems codes and gathers telemetry against a backend. Calls
 * from the game mostly check state under mutex_ and post work to a queue: network_ talks to the
 * backend, cloud_ runs the snapshot sync, and events_ hands results to the listener. The way in is
 * initialize, then bootstrap, which goes through terms, sign-in, catalogue, recovery and a first
 * sync to ready, and may pause for a prompt. bootGeneration_ grows with a new bootstrap or
 * sign-out, so work begun for an earlier user can tell that it is out of date. Emit, LogError,
 * SetPrompt and SaveSession take mutex_ themselves and must be called with it free.
 */
#include "host/desktop_host.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/core/crash_point.h"
#include "engine/core/json_limits.h"
#include "engine/core/log.h"
#include "engine/core/secure_random.h"
#include "game/sdk/sdk_config.h"
#include "game/sdk/sdk_diagnostics.h"
#include "host/https_backend.h"
#include "server/request_signing.h"

namespace host {

using nlohmann::json;
using game::SdkDiagnostics;

namespace {

// The authorityMode an ordinary verified purchase carries. DeliverDefective overwrites it with
// "SERVER" for two of its scenarios.
constexpr const char* kAuthority = "DIRECT_GAMECENTER";

void Info(const std::string& message) { engine::PlatformLog::Info("[host] " + message); }
void Warn(const std::string& message) { engine::PlatformLog::Warning("[host] " + message); }

// An empty id becomes "-", so a log line or state dump still shows that there was nobody, rather
// than the hash of an empty text.
std::string Hashed(const std::string& id) { return id.empty() ? std::string("-") : SdkDiagnostics::Hash8(id); }
// The same 8 hex digits, from the account id when the raw id is not at hand.
std::string HashedAccount(const std::string& accountId) {
    // An account id shorter than 8 characters comes back whole, since substr clips the length to
    // what is there.
    return accountId.empty() ? std::string("-") : accountId.substr(0, 8);
}

bool Is32Hex(const std::string& s) {
    if (s.size() != 32) return false;
    // The unsigned char matters: isxdigit is undefined for negative values, which a plain char
    // from outside text may hold. Upper and lower case digits both pass.
    for (const unsigned char c : s)
        if (!std::isxdigit(c)) return false;
    return true;
}

// A missing member and one of another type both read as empty text, so callers need a single
// check. On a value that is not an object, such as the null body of a failed request, find returns
// end and the result is empty as well.
std::string TextOf(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A whole number is required: 12 reads as 12, while 12.0 or "12" reads as 0, the same as a missing
// member. Callers therefore can't tell a stored 0 from no number.
int64_t IntOf(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// Text from outside (the game, files, the automation channel) as a document, or discarded (null)
// when it is not JSON or nests too deep to walk safely.
json ParseOrNull(const std::string& text) {
    // The reason in why is dropped, so callers learn no more than null. They test is_object on the
    // result, which covers null and JSON of another shape in one go.
    json doc;
    std::string why;
    if (!engine::ParseJsonWithDepthLimit(text, doc, why)) return nullptr;
    return doc;
}

// The credential is read out of the configuration only to derive the signing key from it.
std::string SigningKeyFrom(const std::string& configJson) {
    // Gives an empty key when the text is no JSON object, has no directGameCenter object or holds
    // no appSecret; DeriveSigningKey is not called in those cases.
    const json doc = ParseOrNull(configJson);
    if (!doc.is_object()) return {};
    const auto dgc = doc.find("directGameCenter");
    if (dgc == doc.end() || !dgc->is_object()) return {};
    std::string secret = TextOf(*dgc, "appSecret");
    std::string key = secret.empty() ? std::string() : server::DeriveSigningKey(secret);
    std::fill(secret.begin(), secret.end(), '\0');
    return key;
}

// The one shape for catalogue answers, used by requestStoreCatalog and by the setCatalog command,
// so a scripted catalogue has the same members as a fetched one. Success is httpStatus 200 with
// code 0 and an empty error_code; failures here carry code -1.
std::string CatalogEnvelope(int httpStatus, int code, const std::string& message, json data,
                            const std::string& errorCode) {
    return json{{"httpStatus", httpStatus},
                {"code", code},
                {"message", message},
                {"data", std::move(data)},
                {"error_code", errorCode}}
        .dump();
}

// Thrown by CheckProviderFault in place of a provider call. As a std::runtime_error it ends in the
// same catch in RunSync as an exception from the game's own provider, so the retry path is
// exercised for real.
struct ProviderFault : std::runtime_error {
    ProviderFault() : std::runtime_error("injected snapshot provider failure") {}
};

}  // namespace

// Members are initialised in the order the class declares them, not the order written here.
// options_ must therefore stay declared before the members built from it, and clock_ before the
// three queues that take it.
DesktopHost::DesktopHost(HostOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : std::make_shared<engine::SystemClock>()),
      store_(options_.dataDir / "host"),
      promptObserver_(options_.onPromptChanged),
      scenario_(options_.scenario),
      events_("event", clock_),
      cloud_("cloud", clock_),
      network_("network", clock_) {
    // A host with a payment sheet turns just the plain default "success" into "sheet". A default
    // such as "cancel" was asked for on purpose and stays, and so do the outcomes set for single
    // products.
    if (options_.paymentSheet && scenario_.defaultPurchase == "success") scenario_.defaultPurchase = "sheet";
    // The queues start last, once the scenario and the other state their tasks read are in place.
    events_.Start();
    cloud_.Start();
    network_.Start();
}

// After onHostDestroy this does nothing more, because ShutDown returns as soon as it finds
// destroyed_ set.
DesktopHost::~DesktopHost() { ShutDown(); }

// ---- events -------------------------------------------------------------------------------

void DesktopHost::Emit(const std::string& event, json payload) {
    {
        // Counts the event when it is raised, not when it is delivered, so eventCounts_ also
        // covers events raised while no listener was attached. After shutdown nothing is counted
        // or posted.
        std::lock_guard lock(mutex_);
        if (destroyed_) return;
        ++eventCounts_[event];
    }
    // The payload becomes text here on the caller's thread; the listener is looked up later, on
    // the events queue. A listener attached in between therefore still gets the event.
    events_.Post([this, event, text = payload.dump()] {
        std::shared_ptr<VantorEventListener> listener;
        {
            std::lock_guard lock(mutex_);
            if (destroyed_) return;
            listener = listener_;
        }
        // Called with mutex_ free, so the listener may call back into the host, for instance
        // getUserId, without a deadlock. The shared_ptr copy keeps it alive through the call even
        // if attachVantor replaces it meanwhile.
        if (listener) listener->onVantorEvent(event, text);
    });
}

void DesktopHost::EmitStage(const std::string& stage) { Emit(game::SdkEvents::BootstrapProgress, {{"stage", stage}}); }

void DesktopHost::EmitCloudState(const std::string& state, const std::string& errorCode) {
    Emit(game::SdkEvents::CloudSyncStateChanged, {{"state", state}, {"errorCode", errorCode}});
}

// An error reaches both the log and the game, as an SdkLog event, whereas Warn writes to the log
// alone. As this goes through Emit, callers release mutex_ first.
void DesktopHost::LogError(const std::string& tag, const std::string& message) {
    engine::PlatformLog::Error("[host] " + tag + ": " + message);
    Emit(game::SdkEvents::SdkLog, {{"level", "error"}, {"tag", tag}, {"message", message}});
}

// An unchanged prompt returns early, so the observer hears of changes and not of repeats. It is
// called after the lock is released, which lets it ask for Prompt or answer the prompt straight
// away. An empty HostPrompt takes the current one down.
void DesktopHost::SetPrompt(HostPrompt prompt) {
    std::function<void(const HostPrompt&)> observer;
    {
        std::lock_guard lock(mutex_);
        if (destroyed_ || prompt_ == prompt) return;
        prompt_ = prompt;
        observer = promptObserver_;
    }
    if (observer) observer(prompt);
}

HostPrompt DesktopHost::Prompt() const {
    std::lock_guard lock(mutex_);
    return prompt_;
}

void DesktopHost::SetPromptObserver(std::function<void(const HostPrompt&)> observer) {
    std::lock_guard lock(mutex_);
    promptObserver_ = std::move(observer);
}

// A task keeps the generation it was started with and asks here before going on. If bootstrap took
// number 4 and a sign-out has since made it 5, the task holding 4 stops. The answer holds for that
// moment alone, so code that must be sure compares again under its own lock, as BootFinish does.
bool DesktopHost::CurrentBoot(uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return !destroyed_ && generation == bootGeneration_;
}

// ---- set-up ------------------------------------------------------------------------------

void DesktopHost::attachVantor(std::shared_ptr<VantorEventListener> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

// Parses the configuration on the caller's thread, so a bad one is reported without touching the
// network queue. The answer to a good one comes later, as OnInitResult from StartBackend.
void DesktopHost::initialize(void*, const std::string& configJson) {
    game::SdkConfig config;
    std::string error;
    if (!game::SdkConfig::TryParse(configJson, config, error)) {
        {
            std::lock_guard lock(mutex_);
            init_ = InitState::Failed;
        }
        // The reader's messages never quote the credential.
        LogError("config", error);
        Emit(game::SdkEvents::OnInitResult, {{"ok", false}, {"errorCode", "CONFIG_INVALID"}});
        return;
    }
    std::string key = SigningKeyFrom(configJson);
    {
        std::lock_guard lock(mutex_);
        // A repeated call while starting or ready leaves the app id, key and address alone but
        // still posts StartBackend, which then gives the answer for the state it finds. After a
        // failure the new values are taken and the start is tried again.
        if (init_ == InitState::None || init_ == InitState::Failed) {
            init_ = InitState::Starting;
            appId_ = config.AppId();
            signingKey_ = std::move(key);
            // An address given in the host's options wins over the one in the game's
            // configuration. It is stored in options_, so StartBackend and the automation state
            // read it from one place.
            if (options_.backendUrl.empty() && !config.UsesEmbeddedBackend()) options_.backendUrl = config.Backend();
        }
    }
    // Starting the embedded backend takes a while: the game's thread does not wait for it.
    network_.Post([this] { StartBackend(); });
}

// Runs on the network queue and brings up one of three backends, then loads the stored session and
// publishes both. Its last act is to tell the game through OnInitResult whether bootstrap can
// work.
void DesktopHost::StartBackend() {
    std::string appId, key, backendUrl, caFile;
    bool alreadyReady;
    {
        std::lock_guard lock(mutex_);
        alreadyReady = init_ == InitState::Ready;
        appId = appId_;
        key = signingKey_;
        backendUrl = options_.backendUrl;
        caFile = options_.backendCaFile;
    }
    if (alreadyReady) {
        // A second initialize: the backend is up, the answer is the same.
        Emit(game::SdkEvents::OnInitResult, {{"ok", true}, {"errorCode", ""}});
        return;
    }
    // The order of choice is a backend object from the options, then an address, then the embedded
    // server. mode starts as "custom" because the first case enters neither branch below. A bad
    // address leaves backend null and does not fall back to the embedded server.
    std::shared_ptr<Backend> backend = options_.backend;
    std::unique_ptr<EmbeddedBackendRunner> runner;
    std::string mode = "custom";
    int port = 0;
    if (!backend && !backendUrl.empty()) {
        mode = "url";
        std::string hostName, why;
        if (!HttpsBackend::ParseUrl(backendUrl, hostName, port, why)) {
            LogError("backend", why);
        } else {
            backend = std::make_shared<HttpsBackend>(backendUrl, caFile, appId, key, clock_);
        }
    } else if (!backend) {
        mode = "embedded";
        runner = options_.makeEmbeddedRunner ? options_.makeEmbeddedRunner() : EmbeddedBackendRunner::MakeDefault();
        // Measured with the steady clock and not clock_, which may be one that a test moves by
        // hand and would then show no real time passing.
        const auto started = std::chrono::steady_clock::now();
        const auto start = runner->Start(options_.dataDir / "backend", appId, key);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        if (!start.ok) {
            LogError("backend", "the embedded backend did not start: " + start.error);
            runner.reset();
        } else {
            Info("embedded backend listening on port " + std::to_string(start.port) + " after " + std::to_string(ms) +
                 " ms");
            port = start.port;
            // The embedded server is reached like a remote one, over HTTPS on the loopback
            // address. Its own certificate goes where the address case passes the CA file, so the
            // client can verify it.
            backend = std::make_shared<HttpsBackend>("https://127.0.0.1:" + std::to_string(start.port),
                                                     start.certPath.string(), appId, key, clock_);
        }
    }
    SessionData session = store_.Load();
    if (backend) {
        // The backend may renew a session token during some later request. The new token is taken
        // over and saved only while the same user is still current; otherwise one player's token
        // would end up in another player's session.
        backend->SetOnSessionRenewed([this](const BackendSession& renewed) {
            {
                std::lock_guard lock(mutex_);
                if (session_.userId != renewed.userId) return;
                session_.sessionToken = renewed.sessionToken;
            }
            // The inner block has released mutex_ by now, which SaveSession needs since it locks
            // it again.
            SaveSession();
        });
    }
    {
        // The backend, the session and init_ change under one lock, so code that sees Ready also
        // finds backend_ set. BootFromStart relies on that when it uses the pointer without a null
        // check.
        std::lock_guard lock(mutex_);
        session_ = std::move(session);
        backendMode_ = mode;
        backendPort_ = port;
        embedded_ = std::move(runner);
        backend_ = backend;
        init_ = backend ? InitState::Ready : InitState::Failed;
    }
    if (backend) {
        Emit(game::SdkEvents::OnInitResult, {{"ok", true}, {"errorCode", ""}});
    } else {
        Emit(game::SdkEvents::OnInitResult, {{"ok", false}, {"errorCode", "BACKEND_UNAVAILABLE"}});
    }
}

// Nothing is installed here: the result comes from the installUiFails knob, so that a script can
// show the game a failed installation.
bool DesktopHost::installBuiltinUi() {
    bool fails;
    {
        std::lock_guard lock(mutex_);
        fails = scenario_.installUiFails;
    }
    if (fails) LogError("ui", "UI_INSTALL_FAILED");
    return !fails;
}

// Besides storing the provider, this makes up for a first sync that the bootstrap had to skip.
void DesktopHost::setSnapshotProvider(std::shared_ptr<VantorSnapshotProvider> provider) {
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Late means that the bootstrap reached ready, nobody had set a provider and the first
        // sync is still owed. A provider set earlier is found by BootSignedIn or RunSync, and one
        // that replaces another is just swapped in, so neither starts an extra sync.
        const bool late = !provider_ && provider && signedIn_ && phase_ == BootPhase::Ready && !firstSyncDone_;
        provider_ = std::move(provider);
        if (!late) return;
        generation = bootGeneration_;
    }
    // The bootstrap went by without a provider: the first sync happens now, after ready, so the
    // cloud copy is offered (never forced) and uploads are no longer held back.
    cloud_.Post([this, generation] { RunSync(SyncKind::FirstRetry, generation); });
}

// ---- bootstrap (network thread) -------------------------------------------------------------

void DesktopHost::bootstrap() {
    // Counts this call in gameCalls_ for as long as it runs. WaitForGameCallsToReturn watches that
    // count before the cloud thread calls into the game's snapshot provider.
    const GameCall call(gameCalls_);
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (destroyed_) return;
        // Taking a new number retires an earlier bootstrap that is still under way: its tasks find
        // themselves out of date at their next check. Setting the phase to Idle also makes answers
        // to the old prompts count for nothing.
        generation = ++bootGeneration_;
        phase_ = BootPhase::Idle;
    }
    network_.Post([this, generation] { BootFromStart(generation); });
}

// First leg of the bootstrap: check that there is a backend, fetch the terms, and compare them
// with what the player accepted. It ends in a failed or blocked stage, in a wait for the terms
// prompt, or by going straight on to BootAuthenticate.
void DesktopHost::BootFromStart(uint64_t generation) {
    if (!CurrentBoot(generation)) return;
    InitState init;
    bool fail, block;
    std::shared_ptr<Backend> backend;
    {
        std::lock_guard lock(mutex_);
        init = init_;
        fail = scenario_.failBootstrap;
        block = scenario_.blockBootstrap;
        backend = backend_;
    }
    EmitStage("config_validating");
    if (init != InitState::Ready || fail) {
        if (init != InitState::Ready) LogError("bootstrap", "bootstrap without a working initialize");
        EmitStage("failed");
        return;
    }
    EmitStage("legal_fetching");
    const auto legal = backend->GetLegal();
    // An answer without a version counts as a failure too, because there would be nothing to
    // compare the stored acceptance with.
    const std::string terms = TextOf(legal.body, "termsVersion");
    if (!legal.ok || terms.empty()) {
        LogError("bootstrap", "terms could not be fetched: " + legal.errorCode);
        EmitStage("failed");
        return;
    }
    // The block is applied after the fetch, so a blocked bootstrap has still shown that the
    // backend answers. currentTerms_ is not updated on this path.
    if (block) {
        Emit(game::SdkEvents::BootstrapBlocked, {{"reason", "blocked"}});
        EmitStage("blocked_pre_login");
        return;
    }
    bool accepted;
    {
        std::lock_guard lock(mutex_);
        currentTerms_ = terms;
        // Acceptance belongs to one exact version: a player who accepted "3" is asked again once
        // the backend names "4".
        accepted = session_.termsVersion == terms;
        if (!accepted) phase_ = BootPhase::WaitingTerms;
    }
    if (!accepted) {
        HostPrompt prompt;
        prompt.kind = HostPrompt::Kind::Terms;
        prompt.termsVersion = terms;
        SetPrompt(prompt);
        Emit(game::SdkEvents::TermsRequired, {{"version", terms}});
        EmitStage("waiting_terms_acceptance");
        bool queued;
        {
            std::lock_guard lock(mutex_);
            // Takes an acceptance that the automation channel gave too early and clears the flag
            // in the same step, so it answers one prompt and not the next one as well. AcceptTerms
            // posts its work, which runs after this task has returned.
            queued = std::exchange(queuedTermsAcceptance_, false);
        }
        if (queued) AcceptTerms();
        return;  // AcceptTerms carries on
    }
    EmitStage("terms_gate");
    BootAuthenticate(generation);
}

void DesktopHost::AcceptTerms() {
    network_.Post([this] {
        uint64_t generation;
        SessionData copy;
        {
            std::lock_guard lock(mutex_);
            // Checked on the network queue, where the bootstrap itself moves on. An accept that
            // comes when no terms are being asked for, or after shutdown, changes nothing.
            if (phase_ != BootPhase::WaitingTerms || destroyed_) return;
            generation = bootGeneration_;
            session_.termsVersion = currentTerms_;
            copy = session_;
        }
        // Saved before the sign-in starts, so a sign-in that fails or a process that ends now does
        // not cost the player the acceptance.
        SaveSession();
        Info("terms " + copy.termsVersion + " accepted");
        SetPrompt({});
        EmitStage("terms_gate");
        BootAuthenticate(generation);
    });
}

// Second leg: sign in silently with the stored account key if there is a current account,
// otherwise put up the sign-in prompt. Success on either way leads through FinishLogin to
// BootSignedIn.
void DesktopHost::BootAuthenticate(uint64_t generation) {
    if (!CurrentBoot(generation)) return;
    EmitStage("authenticating");
    SessionData session;
    std::shared_ptr<Backend> backend;
    std::string terms;
    {
        std::lock_guard lock(mutex_);
        session = session_;
        backend = backend_;
        terms = currentTerms_;
    }
    if (session.HasStoredSession()) {
        EmitStage("silent_signing_in");
        // Only the key goes: the file keeps no user id to send, and the answer names the user.
        const std::string account = session.CurrentAccountId();
        const auto answer = backend->SignIn({}, session.accountKey, terms);
        if (answer.ok) {
            FinishLogin(generation, answer, account, session.accountKey);
            return;
        }
        Warn("silent sign-in failed for user " + HashedAccount(account) + ": " + answer.errorCode);
        // A network or server error says nothing about the key, so the bootstrap fails and can be
        // tried again with the same account. Other errors, such as a key the backend rejects, fall
        // through to the prompt so the player can choose.
        if (answer.errorCode == Backend::NetworkError || answer.errorCode == Backend::ServerError) {
            LogError("login", "silent sign-in failed: " + answer.errorCode);
            EmitStage("failed");
            return;
        }
    }
    HostPrompt prompt;
    prompt.kind = HostPrompt::Kind::SignIn;
    prompt.termsVersion = terms;
    prompt.knownUsers = session.KnownUsers();
    {
        std::lock_guard lock(mutex_);
        phase_ = BootPhase::WaitingLogin;
    }
    SetPrompt(prompt);
    EmitStage("waiting_interactive_login");
    std::optional<LoginChoice> queued;
    {
        // The swap takes a login that was scripted too early and leaves the queue empty. Choose
        // can be called directly, since this already runs on the network thread.
        std::lock_guard lock(mutex_);
        queued.swap(queuedLogin_);
    }
    if (queued) Choose(*queued);
}

void DesktopHost::ContinueAs(const std::string& userId) {
    // A user id without a link code means signing in with the key this device holds; NewPlayer
    // passes neither, and LinkAccount passes both.
    network_.Post([this, userId] { Choose({userId, {}}); });
}

void DesktopHost::NewPlayer() {
    network_.Post([this] { Choose({}); });
}

void DesktopHost::LinkAccount(const std::string& userId, const std::string& linkCode) {
    network_.Post([this, userId, linkCode] { Choose({userId, linkCode}); });
}

// Turns a choice from the sign-in prompt into one backend request. An empty user id creates an
// account, a link code fetches the key for an account from elsewhere, and a bare user id needs a
// key in the stored session.
void DesktopHost::Choose(const LoginChoice& choice) {
    uint64_t generation;
    std::optional<KnownAccount> account;
    std::string terms;
    std::shared_ptr<Backend> backend;
    {
        std::lock_guard lock(mutex_);
        if (phase_ != BootPhase::WaitingLogin || destroyed_) return;
        generation = bootGeneration_;
        // Copied rather than pointed to, because session_ may change as soon as the lock is
        // released and the request below takes time. An account listed without a key counts as not
        // found.
        if (const KnownAccount* known = session_.Find(choice.userId); known && !known->accountKey.empty())
            account = *known;
        terms = currentTerms_;
        backend = backend_;
    }
    if (choice.userId.empty()) {
        // No account is expected here, so FinishLogin takes whichever user the backend names. The
        // key for later silent sign-ins comes with the answer.
        const auto answer = backend->CreateAccount(terms);
        FinishLogin(generation, answer, {}, TextOf(answer.body, "accountKey"));
    } else if (!choice.linkCode.empty()) {
        const auto answer = backend->SignInWithLinkCode(choice.userId, choice.linkCode, terms);
        FinishLogin(generation, answer, SdkDiagnostics::AccountId(choice.userId), TextOf(answer.body, "accountKey"));
    } else if (!account) {
        // No request is made without a key. The prompt that is showing stays up with its list of
        // users and gains the error.
        HostPrompt prompt = Prompt();
        prompt.lastError = "ACCOUNT_KEY_INVALID";
        SetPrompt(prompt);
    } else {
        // The choice may be a label that does not hold the id: the key says who it is.
        FinishLogin(generation, backend->SignIn({}, account->accountKey, terms), account->accountId,
                    account->accountKey);
    }
}

// Common end of the sign-in paths. It checks that the answer is complete and names the expected
// account, then goes on to BootSignedIn; otherwise it shows the sign-in prompt with the error. An
// empty expectedAccount accepts whoever the answer names.
void DesktopHost::FinishLogin(uint64_t generation, const BackendResult& answer, const std::string& expectedAccount,
                              const std::string& accountKey) {
    const std::string token = TextOf(answer.body, "sessionToken");
    const std::string userId = TextOf(answer.body, "userId");
    // An answer for another account than the one asked for is not believed.
    const bool expected = expectedAccount.empty() || SdkDiagnostics::AccountId(userId) == expectedAccount;
    if (!answer.ok || userId.empty() || !expected || accountKey.empty() || token.empty()) {
        // An answer that says ok but lacks a part has no error code of its own. With a userId but
        // no sessionToken, for example, it is reported as ResponseInvalid.
        const std::string code = answer.ok ? Backend::ResponseInvalid : answer.errorCode;
        Warn("sign-in failed for user " + HashedAccount(expectedAccount) + ": " + code);
        HostPrompt prompt;
        {
            std::lock_guard lock(mutex_);
            prompt.kind = HostPrompt::Kind::SignIn;
            prompt.termsVersion = currentTerms_;
            prompt.knownUsers = session_.KnownUsers();
        }
        prompt.lastError = code;
        SetPrompt(prompt);
        return;
    }
    BootSignedIn(generation, userId, accountKey, token);
}

// Third leg, for a player whose sign-in was accepted: take over the session, load the catalogue,
// collect what was paid for but not finished, then hand over to the first cloud sync. Failures of
// the catalogue or the recovery don't stop it, so a player with a poor connection can still reach
// ready.
void DesktopHost::BootSignedIn(uint64_t generation, const std::string& userId, const std::string& accountKey,
                               const std::string& token) {
    // A sign-out or a new bootstrap during the sign-in request leaves this answer out of date; it
    // must not sign the player in after all.
    if (!CurrentBoot(generation)) return;
    std::shared_ptr<Backend> backend;
    std::string previous;
    const std::string account = SdkDiagnostics::AccountId(userId);
    {
        std::lock_guard lock(mutex_);
        // Read before SignIn overwrites it: the difference between the old and the new account is
        // what marks an account switch further down.
        previous = session_.CurrentAccountId();
        session_.SignIn(userId, accountKey, token);
        session_.termsVersion = currentTerms_;
        backend = backend_;
        signedIn_ = true;
        phase_ = BootPhase::Syncing;
        // Clears the sync state of whoever was signed in before. Without it, an upload could go
        // out before this player's first sync, or be skipped because the text equals the former
        // player's last upload.
        firstSyncDone_ = false;
        retryAttempt_ = 0;
        lastUploaded_.clear();
    }
    // The backend gets the session ahead of the catalogue, recovery and cloud requests below.
    // LoadCloudCache then sets the cloud version from this user's file, so the first sync can tell
    // a newer copy from one already seen.
    backend->SetSession({userId, accountKey, token});
    SaveSession();
    LoadCloudCache(userId);
    Info("signed in as user " + Hashed(userId) + (previous.empty() || previous == account ? "" : " (account switch)"));
    SetPrompt({});
    Emit(game::SdkEvents::LoginStateChanged, {{"signedIn", true}, {"userId", userId}});

    EmitStage("billing_initializing");
    const auto catalog = backend->GetCatalog();
    {
        std::lock_guard lock(mutex_);
        // The three tables are rebuilt together, so no price or gem amount outlives its product.
        // When the fetch fails they keep their contents; with an empty products_,
        // startConsumablePurchase skips its catalogue check.
        if (catalog.ok) {
            products_.clear();
            prices_.clear();
            gems_.clear();
            if (const auto iap = catalog.body.find("iap"); iap != catalog.body.end() && iap->is_array()) {
                for (const auto& offer : *iap) {
                    if (!offer.is_object()) continue;
                    const std::string id = TextOf(offer, "productId");
                    if (id.empty()) continue;
                    products_.insert(id);
                    prices_[id] = TextOf(offer, "priceUsd");
                    // "1" is the reward id counted as gems here. A product without it gets 0, and
                    // one without a rewards object gets no entry, which the readers of gems_ also
                    // treat as 0.
                    if (const auto rewards = offer.find("rewards"); rewards != offer.end() && rewards->is_object())
                        gems_[id] = IntOf(*rewards, "1");
                }
            }
        }
        billingReady_ = true;
    }

    EmitStage("order_recovering");
    Emit(game::SdkEvents::RecoveryStateChanged, {{"state", "RUNNING"}, {"count", 0}});
    Recovered found = CollectRecovery(*backend, userId);
    bool late;
    {
        std::lock_guard lock(mutex_);
        late = scenario_.recovery == HostScenario::Recovery::Late;
        // Recorded at once even when delivery is held back, so that finishPurchase can tell whose
        // purchase a key belongs to.
        for (const auto& [key, tx] : found.purchases) transactions_[key] = tx;
        if (late) {
            // With late recovery the finds are parked for BootFinish, and RecoveryStateChanged
            // stays at RUNNING until after ready.
            heldVerified_ = found.purchases;
            heldRedeems_ = found.redeems;
        }
    }
    if (!late) {
        for (const auto& [key, tx] : found.purchases) DeliverVerified(tx, key);
        for (const auto& answer : found.redeems) Emit(game::SdkEvents::RedeemResult, answer);
        // The count covers purchases alone. Redeemed codes that were sent again are not in it.
        Emit(game::SdkEvents::RecoveryStateChanged, {{"state", "DONE"}, {"count", found.purchases.size()}});
    }
    std::vector<json> redeemAgain, afterSwitch;
    {
        std::lock_guard lock(mutex_);
        // Takes out the answers kept for this user and leaves those of others for their own next
        // bootstrap. erase returns the following element, so the loop advances itself only when it
        // keeps one.
        for (auto it = redeemAtBootstrap_.begin(); it != redeemAtBootstrap_.end();) {
            if (it->first != userId) {
                ++it;
                continue;
            }
            redeemAgain.push_back(std::move(it->second));
            it = redeemAtBootstrap_.erase(it);
        }
        // Answers kept for "after sign-out" also go out when the account changes without a
        // sign-out. SignOutLocked empties the same list, so an answer goes out by one of the two
        // ways and not by both.
        if (!previous.empty() && previous != account) afterSwitch.swap(redeemAfterSignOut_);
    }
    for (const auto& answer : afterSwitch) Emit(game::SdkEvents::RedeemResult, answer);
    for (const auto& answer : redeemAgain) Emit(game::SdkEvents::RedeemResult, answer);

    bool hasProvider;
    {
        std::lock_guard lock(mutex_);
        hasProvider = provider_ != nullptr;
    }
    // Without a provider there is nothing to sync and the game becomes ready now. firstSyncDone_
    // stays false, which is how setSnapshotProvider later knows that a sync is still owed.
    if (!hasProvider) {
        BootFinish(generation);
        return;
    }
    EmitCloudState("LOADING");
    EmitStage("cloud_syncing");
    cloud_.Post([this, generation] { RunSync(SyncKind::First, generation); });
}

namespace {

// The open purchases of one answer, as the owner's transactions.
void AddOpen(const json& body, const std::string& owner,
             std::vector<std::pair<std::string, DesktopHost::Transaction>>& out) {
    // A body without a transactions array adds nothing. Entries are appended, so CollectRecovery
    // can call this once per account and keep a single list.
    const auto list = body.find("transactions");
    if (list == body.end() || !list->is_array()) return;
    for (const auto& t : *list) {
        // A purchase without a key could not be finished or told apart from others, so it is left
        // out.
        if (!t.is_object() || TextOf(t, "transactionKey").empty()) continue;
        out.emplace_back(TextOf(t, "transactionKey"),
                         DesktopHost::Transaction{TextOf(t, "productId"), TextOf(t, "clientPurchaseId"), owner,
                                                  "VERIFIED", TextOf(t, "rewardJson")});
    }
}

// The backend lists at most this many; a backend that sends more is not believed further.
constexpr size_t kMaxRedeemsAgain = 100;

}  // namespace

// Gathers three things: the player's open purchases, those of other accounts on this device if the
// scenario asks for it, and recent code redemptions. A request that fails is logged and its part
// is missing; whatever else was found is still returned.
DesktopHost::Recovered DesktopHost::CollectRecovery(Backend& backend, const std::string& userId) {
    Recovered found;
    const auto open = backend.OpenPurchases();
    if (open.ok) AddOpen(open.body, userId, found.purchases);
    else Warn("open purchases could not be fetched: " + open.errorCode);

    std::vector<KnownAccount> others;
    {
        std::lock_guard lock(mutex_);
        if (scenario_.recoverAllUsers) {
            const std::string account = SdkDiagnostics::AccountId(userId);
            // The accounts are copied under the lock and asked about afterwards, since mutex_ must
            // not be held during backend requests.
            for (const auto& known : session_.accounts)
                if (known.accountId != account && !known.accountKey.empty()) others.push_back(known);
        }
    }
    // Each account's own key asks for its own purchases: nothing here can list a player's
    // purchases without that player's credential.
    for (const auto& other : others) {
        const auto theirs = backend.OpenPurchasesOf(other.accountKey);
        const std::string owner = TextOf(theirs.body, "userId");
        // The answer must name the account whose key was sent, or the purchases would be filed
        // under the wrong owner. A failed or mismatched account is skipped and the next one is
        // tried.
        if (!theirs.ok || SdkDiagnostics::AccountId(owner) != other.accountId) {
            Warn("open purchases of user " + HashedAccount(other.accountId) + " could not be fetched: " +
                 (theirs.ok ? std::string(Backend::ResponseInvalid) : theirs.errorCode));
            continue;
        }
        AddOpen(theirs.body, owner, found.purchases);
    }

    // Gift codes have no acknowledgement: every recent success goes again, and the game's receipts
    // and ledger see to it that each pays once.
    const auto redeemed = backend.Redemptions();
    if (!redeemed.ok) {
        Warn("recent redemptions could not be fetched: " + redeemed.errorCode);
        return found;
    }
    if (const auto list = redeemed.body.find("redemptions"); list != redeemed.body.end() && list->is_array()) {
        for (const auto& r : *list) {
            if (found.redeems.size() >= kMaxRedeemsAgain) break;
            if (!r.is_object() || TextOf(r, "transactionKey").empty()) continue;
            // Has the same members as the answer redeemCode sends, so the game handles a repeated
            // success with the code it has for a fresh one. The transaction key is what lets it
            // recognise the repeat.
            found.redeems.push_back({{"ok", true},
                                     {"errorCode", ""},
                                     {"message", ""},
                                     {"transactionKey", TextOf(r, "transactionKey")},
                                     {"rewardJson", TextOf(r, "rewardJson")}});
        }
    }
    return found;
}

// Last leg, run on the network thread either straight after recovery or once the first sync has
// ended, with or without success. It marks the host ready and then lets out what late recovery
// held back.
void DesktopHost::BootFinish(uint64_t generation) {
    std::string userId;
    std::vector<std::pair<std::string, Transaction>> held;
    std::vector<json> heldRedeems;
    {
        std::lock_guard lock(mutex_);
        // Compared under the same lock that sets the phase, so a sign-out can't slip in between
        // the check and the change.
        if (destroyed_ || generation != bootGeneration_ || !signedIn_) return;
        userId = session_.userId;
        phase_ = BootPhase::Ready;
        held.swap(heldVerified_);
        heldRedeems.swap(heldRedeems_);
        // Answers queued for prompts this bootstrap did not need must not answer a later one.
        queuedTermsAcceptance_ = false;
        queuedLogin_.reset();
    }
    Emit(game::SdkEvents::BootstrapReady, {{"userId", userId}});
    EmitStage("ready");
    bool late;
    {
        std::lock_guard lock(mutex_);
        late = scenario_.recovery == HostScenario::Recovery::Late;
    }
    // Late recovery in full: the game first hears that it is ready, then gets the held purchases
    // and codes, and last the DONE state.
    if (late) {
        for (const auto& [key, tx] : held) DeliverVerified(tx, key);
        for (const auto& answer : heldRedeems) Emit(game::SdkEvents::RedeemResult, answer);
        Emit(game::SdkEvents::RecoveryStateChanged, {{"state", "DONE"}, {"count", held.size()}});
    }
}

namespace {

// The base of both the ordinary and the deliberately wrong events. DeliverDefective alters members
// of this payload, so what it leaves alone is exactly what a good event would carry.
json VerifiedPayload(const DesktopHost::Transaction& tx, const std::string& key) {
    return {{"transactionKey", key},
            {"productId", tx.productId},
            {"clientPurchaseId", tx.clientPurchaseId},
            {"rewardJson", tx.rewardJson},
            {"authorityMode", kAuthority},
            {"source", "purchase"},
            {"grantId", nullptr}};
}

// The names must match the branches of DeliverDefective. One added there but not here would be
// delivered by RunPurchase as an ordinary verified purchase.
bool IsDefect(const std::string& scenario) {
    return scenario == "wrong_product" || scenario == "unknown_client_id" || scenario == "empty_key" ||
           scenario == "authority_server" || scenario == "server_grant";
}

}  // namespace

void DesktopHost::DeliverVerified(const Transaction& tx, const std::string& key) {
    Emit(game::SdkEvents::PurchaseVerified, VerifiedPayload(tx, key));
}

// The purchase behind this is a real one that the backend approved; just the event told to the
// game is wrong, in the one way the scenario names. It lets a script check that the game refuses
// such an event.
void DesktopHost::DeliverDefective(const Transaction& tx, const std::string& key, const std::string& scenario) {
    json payload = VerifiedPayload(tx, key);
    if (scenario == "wrong_product") {
        std::string other;
        {
            std::lock_guard lock(mutex_);
            for (const auto& id : products_) {
                if (id != tx.productId) {
                    other = id;
                    break;
                }
            }
        }
        // A catalogue of one product has no other to name: a name no catalogue has is as wrong.
        payload["productId"] = other.empty() ? tx.productId + "_other" : other;
    } else if (scenario == "unknown_client_id") {
        payload["clientPurchaseId"] = engine::SecureRandom::NewId128Hex();
    } else if (scenario == "empty_key") {
        payload["transactionKey"] = "";
    } else if (scenario == "authority_server") {
        payload["authorityMode"] = "SERVER";
    } else if (scenario == "server_grant") {
        int64_t gems = 0;
        {
            std::lock_guard lock(mutex_);
            const auto it = gems_.find(tx.productId);
            gems = it != gems_.end() ? it->second : 0;
        }
        const std::string grantId = "gr-" + engine::SecureRandom::NewId128Hex();
        // The grant is posted ahead of the purchase event, and both carry the same grantId, so the
        // game can match the two. A product with no known gem amount gets a projection of 0.
        Emit(game::SdkEvents::ServerGrantResult,
             {{"transactionKey", key},
              {"grantId", grantId},
              {"projection", {{"productId", tx.productId}, {"rewards", {{"1", gems}}}}}});
        payload["authorityMode"] = "SERVER";
        payload["grantId"] = grantId;
    }
    Emit(game::SdkEvents::PurchaseVerified, payload);
}

// ---- session state ---------------------------------------------------------------------------

std::optional<std::string> DesktopHost::getUserId() {
    const GameCall call(gameCalls_);
    std::lock_guard lock(mutex_);
    // Signed out gives an empty text here, whereas getDisplayName gives no value at all. Callers
    // of the two have to test for different things.
    return signedIn_ ? session_.userId : std::string();
}

bool DesktopHost::isSignedIn() {
    const GameCall call(gameCalls_);
    std::lock_guard lock(mutex_);
    return signedIn_;
}

bool DesktopHost::canUsePayments() {
    const GameCall call(gameCalls_);
    std::lock_guard lock(mutex_);
    // The same three conditions startConsumablePurchase checks first, so a false here means a
    // purchase would be refused too.
    return signedIn_ && billingReady_ && scenario_.paymentsOn;
}

std::optional<std::string> DesktopHost::getDisplayName() {
    std::lock_guard lock(mutex_);
    if (!signedIn_) return std::nullopt;
    return session_.userId;
}

// ---- cloud (cloud thread) ------------------------------------------------------------------

std::optional<BackendResult> DesktopHost::OnNetwork(uint64_t generation,
                                                   std::function<BackendResult(Backend&)> request) {
    // Runs one request on the network thread and blocks until the answer is there, which keeps
    // backend calls on that thread. It is meant for the cloud thread: called from the network
    // thread it would wait for itself, and called with mutex_ held it would block the task's own
    // check.
    std::shared_ptr<Backend> backend;
    {
        std::lock_guard lock(mutex_);
        backend = backend_;
    }
    if (!backend) return std::nullopt;
    auto promise = std::make_shared<std::promise<BackendResult>>();
    auto answer = promise->get_future();
    // The promise lives in the task: a task dropped at shutdown breaks it and wakes us.
    // A sync started for one user never reaches the backend once another bootstrap (a sign-out,
    // a switch) has begun: its session may already be someone else's.
    if (!network_.Post([this, generation, promise, backend, request = std::move(request)] {
            // When the generation is out of date the promise stays unset and dies with the task.
            // get then throws future_error, which becomes nullopt, and SyncOnce reports that as a
            // network error.
            if (CurrentBoot(generation)) promise->set_value(request(*backend));
        }))
        return std::nullopt;
    // Drops our own share, leaving the task's as the last one. If it were kept, a task dropped at
    // shutdown would not break the promise and get would wait for good.
    promise.reset();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

// Stands before the provider calls of a sync and uses up one ordered failure per throw: a count of
// 2 makes the next two provider calls fail, and the third goes through.
void DesktopHost::CheckProviderFault() {
    std::lock_guard lock(mutex_);
    if (scenario_.failProviderCalls > 0) {
        --scenario_.failProviderCalls;
        throw ProviderFault();
    }
}

// Runs one sync on the cloud thread and deals with how it ended: the retry timer, the state
// events, the local cache and, for First, the rest of the bootstrap. First is the sync the
// bootstrap waits for, FirstRetry is the same one made up later, and Upload sends progress after a
// change.
void DesktopHost::RunSync(SyncKind kind, uint64_t generation) {
    std::shared_ptr<VantorSnapshotProvider> provider;
    {
        std::lock_guard lock(mutex_);
        if (destroyed_ || !signedIn_ || generation != bootGeneration_) return;
        provider = provider_;
    }
    if (!provider) {
        // The bootstrap waits for this sync, so even with no provider left it must be told to go
        // on, or ready would not come.
        if (kind == SyncKind::First) network_.Post([this, generation] { BootFinish(generation); });
        return;
    }
    // BootSignedIn has already told LOADING for a First sync, so it is told here for the other two
    // kinds.
    if (kind == SyncKind::FirstRetry || kind == SyncKind::Upload) EmitCloudState("LOADING");
    std::string error;
    try {
        error = SyncOnce(kind, generation, provider);
    } catch (const std::exception& e) {
        // Logs the exception's type and not its message, which comes from the game and could hold
        // anything.
        engine::PlatformLog::Error("[host] snapshot provider failed: " + SdkDiagnostics::TypeName(e));
        error = "SNAPSHOT_PROVIDER_FAILED";
    } catch (...) {
        engine::PlatformLog::Error("[host] snapshot provider failed");
        error = "SNAPSHOT_PROVIDER_FAILED";
    }
    bool uploadNext = false;
    int attempt = 0;
    {
        std::lock_guard lock(mutex_);
        if (destroyed_ || generation != bootGeneration_) return;  // signed out meanwhile: not ours to report
        if (error.empty()) {
            retryAttempt_ = 0;
            // A first sync that succeeded, even on a retry, opens the way for uploads. One that
            // ScheduleUpload held back in the meantime is picked up here and started at the end.
            if (kind != SyncKind::Upload) {
                firstSyncDone_ = true;
                uploadNext = uploadWaiting_;
                uploadWaiting_ = false;
            }
        } else {
            // Takes the old value, so the first failure is attempt 0. Since a success sets the
            // counter back to 0, it counts failures in a row.
            attempt = retryAttempt_++;
        }
    }
    if (error.empty()) {
        EmitCloudState("IDLE");
        WriteCloudCache();
    } else {
        // The retry is on the clock before the error is told: whoever reacts to the error (a test
        // moving a manual clock, say) finds the retry's time already set from now, not from later.
        if (attempt < ProviderRetries) {
            // The wait doubles with the attempts: 2 seconds for attempt 0, then 4, then 8, for as
            // long as attempt is below ProviderRetries.
            const double delay = 2.0 * (1 << attempt);
            // A failed First is retried as FirstRetry, because the bootstrap goes on without it.
            // The game is then running, so the cloud copy must be offered and can no longer simply
            // be applied.
            const SyncKind next = kind == SyncKind::Upload ? SyncKind::Upload : SyncKind::FirstRetry;
            cloud_.PostAfter(delay, [this, next, generation] { RunSync(next, generation); });
        } else {
            Warn("cloud sync gave up after " + std::to_string(ProviderRetries) + " retries");
            // Giving up clears the counter, so the next change to upload starts with its full
            // number of retries.
            std::lock_guard lock(mutex_);
            retryAttempt_ = 0;
        }
        EmitCloudState("ERROR", error);
    }
    // Posted after success and failure alike: a cloud that can't be reached delays the start by
    // one attempt and not by the retries.
    if (kind == SyncKind::First) network_.Post([this, generation] { BootFinish(generation); });
    if (uploadNext) ScheduleUpload(0);
}

void DesktopHost::WaitForGameCallsToReturn() const {
    // The game's call that asked for this (saveCloudNow, bootstrap...) may still be on its way out;
    // a provider call inside it would be refused. Bounded: a game stuck in a call is not waited for.
    for (int waited = 0; gameCalls_.load(std::memory_order_acquire) > 0 && waited < 2000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Does the work of one sync and returns an empty text for success or an error code. Exceptions
// from the provider pass through to RunSync. The provider is called with mutex_ free, so it may
// ask the host things while it builds or applies a snapshot.
std::string DesktopHost::SyncOnce(SyncKind kind, uint64_t generation,
                                  const std::shared_ptr<VantorSnapshotProvider>& provider) {
    WaitForGameCallsToReturn();
    std::string local;
    if (kind == SyncKind::Upload) {
        CheckProviderFault();
        local = provider->buildSnapshot();
        int64_t base;
        {
            std::lock_guard lock(mutex_);
            // Nothing has changed since the last upload, so the sync succeeds without a request.
            if (local == lastUploaded_) return {};
            // The version last seen goes along as the base of the write. If another device has
            // since moved the backend from 5 to 6, a write based on 5 comes back as
            // SNAPSHOT_CONFLICT instead of replacing that copy.
            base = cloudVersion_;
        }
        const auto put = OnNetwork(generation, [base, local](Backend& b) { return b.PutSnapshot(base, local); });
        if (!put) return Backend::NetworkError;
        if (put->ok) {
            std::lock_guard lock(mutex_);
            cloudVersion_ = IntOf(put->body, "version");
            cloudText_ = local;
            hasCloudText_ = true;
            lastUploaded_ = local;
            return {};
        }
        if (put->errorCode != "SNAPSHOT_CONFLICT") return put->errorCode;
        // Another device stored a copy since we last looked: fetch it and reconcile below.
    }
    HostScenario::CloudPolicy policy;
    {
        std::lock_guard lock(mutex_);
        policy = scenario_.cloudPolicy;
    }
    // A round fetches the cloud copy, decides who wins and, if needed, writes on top of the
    // version just fetched. A conflict means the copy changed in between and starts another round.
    // After three of them the conflict is returned, and RunSync's retry takes over.
    for (int round = 0; round < 3; ++round) {
        const auto got = OnNetwork(generation, [](Backend& b) { return b.GetSnapshot(); });
        if (!got) return Backend::NetworkError;
        if (!got->ok) return got->errorCode;
        const int64_t version = IntOf(got->body, "version");
        const std::string text = TextOf(got->body, "text");
        // Built at most once per sync: an Upload has it already, and later rounds reuse it. A
        // change the game makes meanwhile has its own dirty mark and its own upload.
        if (local.empty()) {
            CheckProviderFault();
            local = provider->buildSnapshot();
        }
        std::string cloud;
        bool cloudHas = false;
        if (!text.empty()) {
            CheckProviderFault();
            // The migrated text is the one that gets judged, compared, applied and cached, so a
            // copy in an older layout is treated like a current one.
            cloud = provider->migrateSnapshot(text);
            CheckProviderFault();
            cloudHas = provider->hasPersistableData(cloud);
        }
        CheckProviderFault();
        const bool localHas = provider->hasPersistableData(local);
        int64_t seen;
        {
            std::lock_guard lock(mutex_);
            seen = cloudVersion_;
        }
        // Keeps the cloud version and its text together for the next base and the cache file. It
        // takes mutex_ itself, so it is called before a lock is held.
        auto remember = [&](int64_t v, const std::string& t) {
            std::lock_guard lock(mutex_);
            cloudVersion_ = v;
            cloudText_ = t;
            hasCloudText_ = !t.empty();
        };
        bool upload = false;
        // During the bootstrap, with no local progress to lose, the cloud copy is applied without
        // asking the game. In the later kinds the game is running, so even an empty local state
        // goes through the offer below.
        if (cloudHas && !localHas && kind == SyncKind::First) {
            EmitCloudState("MERGING");
            CheckProviderFault();
            provider->applySnapshot(cloud);
            remember(version, cloud);
            return {};
        }
        if (cloudHas) {
            // Newer than this device last saw: version 7 against 5 is news from elsewhere, while 5
            // against 5 is the copy already dealt with. With no cache the seen version is 0.
            const bool cloudNewer = version > seen;
            if (policy == HostScenario::CloudPolicy::PreferLocal) {
                upload = localHas;
            } else if (policy == HostScenario::CloudPolicy::PreferCloud || cloudNewer) {
                EmitCloudState("MERGING");
                CheckProviderFault();
                // PreferCloud during the bootstrap applies by force; the comma expression turns
                // that call into true. In the other cases tryApplySnapshot gets both texts and the
                // game may refuse.
                const bool applied = policy == HostScenario::CloudPolicy::PreferCloud && kind == SyncKind::First
                                         ? (provider->applySnapshot(cloud), true)
                                         : provider->tryApplySnapshot(local, cloud);
                // Remembered even if the game refused, so the same version is not offered again at
                // the next sync under the guarded policy.
                remember(version, cloud);
                if (applied) {
                    std::lock_guard lock(mutex_);
                    // The applied copy counts as already uploaded: if the game next builds exactly
                    // this text, the Upload path ends without a request.
                    lastUploaded_ = cloud;
                    return {};
                }
                // The game kept its own progress: the copy it refused is never applied, and the
                // cloud gets what the game kept.
                Info("the game refused the cloud copy; keeping the local one");
                upload = localHas;
            } else {
                // The cloud holds nothing new, so local progress goes up if it differs. When the
                // texts are equal there is nothing to send and just the version is noted.
                upload = localHas && local != cloud;
                if (!upload) remember(version, cloud);
            }
        } else {
            // No usable cloud copy: local progress is uploaded if there is some. With none on
            // either side the version is still remembered, so a later upload starts from the right
            // base.
            upload = localHas;
            if (!upload) remember(version, text);
        }
        if (!upload) return {};
        const auto put = OnNetwork(generation, [version, local](Backend& b) { return b.PutSnapshot(version, local); });
        if (!put) return Backend::NetworkError;
        if (put->ok) {
            remember(IntOf(put->body, "version"), local);
            std::lock_guard lock(mutex_);
            lastUploaded_ = local;
            return {};
        }
        if (put->errorCode != "SNAPSHOT_CONFLICT") return put->errorCode;
    }
    return "SNAPSHOT_CONFLICT";
}

// Delays and merges uploads. A call takes a new dirty number and starts a timer with it; when the
// timer fires, a number that is no longer the latest does nothing. Two marks in quick succession
// therefore lead to one upload, timed from the second, and a call with delay 0 overtakes a mark
// still waiting.
void DesktopHost::ScheduleUpload(double delaySeconds) {
    uint64_t dirty, generation;
    {
        std::lock_guard lock(mutex_);
        if (destroyed_ || !signedIn_) return;
        dirty = ++dirtyGeneration_;
        generation = bootGeneration_;
        if (!firstSyncDone_) {
            // Uploading before the first sync has settled could overwrite progress it is about to
            // bring in; it goes out right after.
            uploadWaiting_ = true;
            return;
        }
    }
    cloud_.PostAfter(delaySeconds, [this, dirty, generation] {
        {
            std::lock_guard lock(mutex_);
            if (dirty != dirtyGeneration_) return;  // a later mark restarted the wait
        }
        RunSync(SyncKind::Upload, generation);
    });
}

void DesktopHost::markCloudDirty(const std::string&) {
    const GameCall call(gameCalls_);
    if (!isSignedIn()) return;
    EmitCloudState("DIRTY");
    // The wait lets a burst of changes settle into one upload. isSignedIn counts as a game call
    // inside this one, which works because gameCalls_ is a count and not a flag.
    ScheduleUpload(CloudDebounceSeconds);
}

void DesktopHost::saveCloudNow(const std::string&) {
    const GameCall call(gameCalls_);
    if (!isSignedIn()) return;
    EmitCloudState("DIRTY");
    // The same path without the wait. A sync still owed from the bootstrap holds it back all the
    // same.
    ScheduleUpload(0);
}

namespace {

std::filesystem::path CacheFile(const std::filesystem::path& dataDir, const std::string& userId) {
    // The name holds a hash and not the user id. Being short, it can't vouch for the owner, so
    // LoadCloudCache also checks the account named inside the file.
    return dataDir / "host" / ("cloud_" + SdkDiagnostics::Hash8(userId) + ".json");
}

}  // namespace

// Restores what this device last knew of the user's cloud copy. A missing, broken or foreign file
// is no error: the state is then as for a new device. The file is read before mutex_ is taken, so
// a slow disk does not hold up the game's calls.
void DesktopHost::LoadCloudCache(const std::string& userId) {
    std::ifstream in(CacheFile(options_.dataDir, userId), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const json doc = ParseOrNull(buffer.str());
    std::lock_guard lock(mutex_);
    // Cleared first, so nothing of the former user's copy stays when the file is of no use.
    // Version 0 makes a cloud copy with a higher version count as new.
    cloudVersion_ = 0;
    cloudText_.clear();
    hasCloudText_ = false;
    // A cache of the older layout named the user outright; it is still this user's, and the
    // next write keeps only the account id.
    const bool ours = doc.is_object() && (TextOf(doc, "accountId") == SdkDiagnostics::AccountId(userId) ||
                                          TextOf(doc, "userId") == userId);
    if (ours) {
        cloudVersion_ = IntOf(doc, "version");
        cloudText_ = TextOf(doc, "text");
        hasCloudText_ = !cloudText_.empty();
    }
}

// Copies the state under the lock and writes afterwards. Run after a successful sync and on
// checkpointCloudLocal, both on the cloud thread, so two writes don't share the temporary file.
void DesktopHost::WriteCloudCache() {
    std::string userId, text;
    int64_t version;
    {
        std::lock_guard lock(mutex_);
        if (!signedIn_) return;
        userId = session_.userId;
        text = cloudText_;
        version = cloudVersion_;
    }
    const auto file = CacheFile(options_.dataDir, userId);
    // Written beside the real file and then renamed over it, so a process that ends halfway
    // through the write leaves the former cache whole.
    const auto temp = file.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << json{{"accountId", SdkDiagnostics::AccountId(userId)}, {"version", version}, {"text", text}}.dump();
        if (!out.good()) {
            Warn("cloud cache not written");
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec) Warn("cloud cache not written: " + ec.message());
}

bool DesktopHost::checkpointCloudLocal() {
    const GameCall call(gameCalls_);
    if (!isSignedIn()) return false;
    // True means the write was queued, not that it has happened; a write that then fails is just
    // logged.
    return cloud_.Post([this] { WriteCloudCache(); });
}

std::optional<std::string> DesktopHost::getCachedRemoteSnapshot() {
    const GameCall call(gameCalls_);
    std::lock_guard lock(mutex_);
    // The copy as last remembered, with no request made. "{}" stands for none, so the caller gets
    // JSON either way.
    return hasCloudText_ ? cloudText_ : std::string("{}");
}

// ---- commerce (network thread) --------------------------------------------------------------

void DesktopHost::requestStoreCatalog(const std::string& requestId,
                                      std::shared_ptr<VantorStoreCatalogCallback> callback) {
    const GameCall call(gameCalls_);
    // With nobody to answer, no request is made.
    if (!callback) return;
    // The knobs as they are when the game asks, so a script sets them before the request it means.
    std::optional<std::string> overridden;
    int answers;
    std::string answerId;
    {
        std::lock_guard lock(mutex_);
        overridden = scenario_.catalogText;
        answers = scenario_.catalogAnswers;
        // A scripted id takes the place of the caller's, which lets a test see how the game treats
        // an answer to a request it did not make.
        answerId = scenario_.catalogRequestId.empty() ? requestId : scenario_.catalogRequestId;
    }
    network_.Post([this, callback, overridden, answers, answerId] {
        std::shared_ptr<Backend> backend;
        {
            std::lock_guard lock(mutex_);
            if (destroyed_) return;
            backend = init_ == InitState::Ready ? backend_ : nullptr;
        }
        std::string text;
        // The scripted text comes first, so it works even before initialize. Next comes an answer
        // for a host that isn't ready, and the backend is asked last.
        if (overridden) {
            text = *overridden;
        } else if (!backend) {
            text = CatalogEnvelope(0, -1, "sdk not initialized", json::object(), "SDK_NOT_READY");
        } else {
            const auto answer = backend->GetCatalog();
            if (answer.ok) {
                json data{{"revision", IntOf(answer.body, "revision")},
                          {"iap", answer.body.value("iap", json::array())}};
                text = CatalogEnvelope(200, 0, "ok", std::move(data), "");
            } else {
                const int status = answer.httpStatus;
                // The error code doubles as the message when the backend sent none, so the game
                // has some text to show or log.
                text = CatalogEnvelope(status, -1, answer.message.empty() ? answer.errorCode : answer.message,
                                       json::object(), answer.errorCode);
            }
        }
        // 1 is the ordinary case; 0 leaves the request unanswered and 2 repeats the same answer.
        // mutex_ is free here, so the callback may call the host.
        for (int i = 0; i < answers; ++i) callback->onStoreCatalogResult(answerId, text);
    });
}

// Decides at once whether a purchase may start; the rest runs in RunPurchase. False means that no
// events will follow, while after true the outcome arrives as events.
bool DesktopHost::startConsumablePurchase(const std::string& productId, const std::string& clientPurchaseId) {
    const GameCall call(gameCalls_);
    std::string scenario;
    {
        std::lock_guard lock(mutex_);
        if (!signedIn_ || !billingReady_ || !scenario_.paymentsOn) return false;
        // An empty table means no catalogue was loaded, and then the backend is left to judge the
        // product.
        if (!products_.empty() && products_.count(productId) == 0) return false;
        if (!Is32Hex(clientPurchaseId)) return false;
        // Used ids are kept per user for the life of the host, so the same id can't start two
        // purchases for one player.
        auto& used = usedPurchaseIds_[session_.userId];
        if (used.count(clientPurchaseId) > 0) return false;
        scenario = scenario_.PurchaseFor(productId);
        if (scenario == "start_false") return false;
        if (scenario == "start_throws") throw std::runtime_error("purchase could not be started");
        // One sheet at a time, as a phone shows one: a second purchase meanwhile is not started.
        if (scenario == "sheet") {
            // sheetStarting_ covers the time between this return and the moment RunPurchase sets
            // sheet_. Without it, two quick purchases would both find no sheet and both be
            // accepted.
            if (sheet_ || sheetStarting_) return false;
            sheetStarting_ = true;
        }
        // Noted last, after the refusals, so an id that was turned down can be tried again.
        used.insert(clientPurchaseId);
    }
    network_.Post(
        [this, productId, clientPurchaseId, scenario] { RunPurchase(productId, clientPurchaseId, scenario); });
    return true;
}

// Carries a purchase through on the network thread: start it with the backend, bill it as the
// scenario says and tell the game. The "sheet" scenario stops halfway and leaves the billing to
// AnswerSheet.
void DesktopHost::RunPurchase(const std::string& productId, const std::string& clientPurchaseId,
                              const std::string& scenario) {
    std::shared_ptr<Backend> backend;
    std::string userId;
    {
        std::lock_guard lock(mutex_);
        backend = backend_;
        userId = session_.userId;
    }
    const json ids{{"productId", productId}, {"clientPurchaseId", clientPurchaseId}};
    auto startFailed = [&](const std::string& code) {
        json payload = ids;
        payload["errorCode"] = code;
        Emit(game::SdkEvents::PurchaseStartFailed, payload);
    };
    const auto started = backend->StartPurchase(productId, clientPurchaseId);
    const std::string key = TextOf(started.body, "transactionKey");
    if (!started.ok || key.empty()) {
        {
            std::lock_guard lock(mutex_);
            // The flag must be cleared on failure too, or the host would refuse sheet purchases
            // from then on.
            if (scenario == "sheet") sheetStarting_ = false;
        }
        startFailed(started.ok ? std::string(Backend::ResponseInvalid) : started.errorCode);
        return;
    }
    HostPrompt sheet;
    bool gone = false;
    {
        std::lock_guard lock(mutex_);
        transactions_[key] = {productId, clientPurchaseId, userId, "STARTED", ""};
        if (scenario == "sheet") {
            // Cleared under the same lock that sets sheet_, so a second purchase can't find a gap
            // between the two.
            sheetStarting_ = false;
            // Signed out (or another user) since the start: nobody is there to decide.
            gone = !signedIn_ || session_.userId != userId;
            if (!gone) sheet_ = Sheet{key, productId, clientPurchaseId};
            sheet.kind = HostPrompt::Kind::Payment;
            sheet.productId = productId;
            const auto price = prices_.find(productId);
            // The backend sends the bare number, so "4.99" is shown as "$4.99". A product without
            // a price leaves priceText as it was built.
            if (price != prices_.end() && !price->second.empty()) sheet.priceText = "$" + price->second;
            const auto gems = gems_.find(productId);
            sheet.gemAmount = gems != gems_.end() ? gems->second : 0;
        }
    }
    if (scenario == "sheet") {
        if (gone) {
            // The backend already has the purchase as started, so it is cancelled there instead of
            // being left open. The game gets the same pair of events as for a player who cancels.
            backend->Billing(key, "cancel");
            {
                std::lock_guard lock(mutex_);
                transactions_[key].state = "CANCELED";
            }
            Emit(game::SdkEvents::PurchaseStarted, ids);
            Emit(game::SdkEvents::PurchaseCanceled, ids);
        } else {
            // The player's choice carries on, from ChoosePayment; this thread is not held up.
            Emit(game::SdkEvents::PaymentUiStateChanged, {{"visible", true}});
            SetPrompt(sheet);
        }
        return;
    }
    if (scenario == "start_failed") {
        // The backend is told first, so its purchase is closed by the time the game hears that the
        // start failed. No PurchaseStarted is sent on this path.
        backend->Billing(key, "fail");
        std::lock_guard lock(mutex_);
        transactions_[key].state = "START_FAILED";
    }
    if (scenario == "start_failed") {
        startFailed("BILLING_UNAVAILABLE");
        return;
    }
    Emit(game::SdkEvents::PaymentUiStateChanged, {{"visible", true}});
    Emit(game::SdkEvents::PurchaseStarted, ids);
    // Just two scenarios differ at the backend. The others are approved, including the defective
    // ones, whose faults are added to the event afterwards.
    const std::string outcome = scenario == "cancel" ? "cancel" : scenario == "pending" ? "pending" : "approve";
    const auto verdict = backend->Billing(key, outcome);
    Emit(game::SdkEvents::PaymentUiStateChanged, {{"visible", false}});
    if (!verdict.ok) {
        startFailed(verdict.errorCode);
        return;
    }
    Transaction tx;
    {
        std::lock_guard lock(mutex_);
        auto& t = transactions_[key];
        t.state = TextOf(verdict.body, "state");
        t.rewardJson = TextOf(verdict.body, "rewardJson");
        // Fills in a reward when the backend sent none, so the game can be tried with a purchase
        // that carries its own reward. One from the backend is kept.
        if (scenario == "success_bonus" && t.rewardJson.empty()) t.rewardJson = R"({"1":10})";
        // A copy, because the delivery below goes through Emit and needs mutex_ free.
        tx = t;
    }
    if (scenario == "cancel") {
        Emit(game::SdkEvents::PurchaseCanceled, ids);
    } else if (scenario == "pending") {
        Emit(game::SdkEvents::PurchasePending, ids);
    } else if (IsDefect(scenario)) {
        DeliverDefective(tx, key, scenario);
    } else {
        DeliverVerified(tx, key);
        // The same transaction key twice: the game is expected to pay it once.
        if (scenario == "verified_twice") DeliverVerified(tx, key);
    }
}

std::optional<DesktopHost::PaymentChoice> DesktopHost::PaymentChoiceNamed(const std::string& name) {
    if (name == "pay") return PaymentChoice::Pay;
    if (name == "cancel") return PaymentChoice::Cancel;
    if (name == "later") return PaymentChoice::Later;
    if (name == "decline") return PaymentChoice::Decline;
    // No value for an unknown name, which the "pay" command turns into its list of valid choices.
    return std::nullopt;
}

void DesktopHost::ChoosePayment(PaymentChoice choice) {
    network_.Post([this, choice] { AnswerSheet(choice); });
}

// The events follow the scenario rows the choice stands for; PurchaseStarted only once the player
// went ahead, so a declined card is a start that failed and nothing more.
void DesktopHost::AnswerSheet(PaymentChoice choice) {
    std::optional<Sheet> sheet;
    std::shared_ptr<Backend> backend;
    {
        std::lock_guard lock(mutex_);
        if (destroyed_) return;
        // Taking the sheet out is what makes an answer count once: a second tap, or a sign-out
        // that took the sheet first, leaves nothing here and the task ends without billing.
        sheet.swap(sheet_);
        backend = backend_;
    }
    if (!sheet || !backend) return;
    SetPrompt({});
    const json ids{{"productId", sheet->productId}, {"clientPurchaseId", sheet->clientPurchaseId}};
    auto startFailed = [&](const std::string& code) {
        json payload = ids;
        payload["errorCode"] = code;
        Emit(game::SdkEvents::PurchaseStartFailed, payload);
    };
    // A declined card is billed as "fail" and reported as a failed start. If the backend can't be
    // reached, the local state is still set to START_FAILED, since the player's sheet is gone
    // either way.
    if (choice == PaymentChoice::Decline) {
        const auto verdict = backend->Billing(sheet->key, "fail");
        {
            std::lock_guard lock(mutex_);
            transactions_[sheet->key].state = verdict.ok ? TextOf(verdict.body, "state") : "START_FAILED";
        }
        Emit(game::SdkEvents::PaymentUiStateChanged, {{"visible", false}});
        startFailed("BILLING_UNAVAILABLE");
        return;
    }
    Emit(game::SdkEvents::PurchaseStarted, ids);
    // The player's words become the backend's: Pay is "approve", Later is "pending", and Cancel is
    // what remains because Decline has returned above.
    const char* outcome = choice == PaymentChoice::Pay     ? "approve"
                          : choice == PaymentChoice::Later ? "pending"
                                                           : "cancel";
    const auto verdict = backend->Billing(sheet->key, outcome);
    Emit(game::SdkEvents::PaymentUiStateChanged, {{"visible", false}});
    if (!verdict.ok) {
        startFailed(verdict.errorCode);
        return;
    }
    Transaction tx;
    {
        std::lock_guard lock(mutex_);
        auto& t = transactions_[sheet->key];
        t.state = TextOf(verdict.body, "state");
        t.rewardJson = TextOf(verdict.body, "rewardJson");
        tx = t;
    }
    if (choice == PaymentChoice::Cancel) {
        Emit(game::SdkEvents::PurchaseCanceled, ids);
    } else if (choice == PaymentChoice::Later) {
        Emit(game::SdkEvents::PurchasePending, ids);
    } else {
        DeliverVerified(tx, sheet->key);
    }
}

// Tells the backend that the game has dealt with a verified purchase, so that it need not come
// back at the next recovery. handled is passed on as the game gave it.
void DesktopHost::finishPurchase(const std::string& transactionKey, bool handled) {
    const GameCall call(gameCalls_);
    network_.Post([this, transactionKey, handled] {
        std::shared_ptr<Backend> backend;
        {
            std::lock_guard lock(mutex_);
            // erase both looks the key up and removes it, so a finish is forgotten once and a
            // second one for the same key goes through. The purchase stays open at the backend and
            // recovery brings it back.
            if (scenario_.forgetFinishKeys.erase(transactionKey) > 0) {
                Info("finish of a purchase forgotten on purpose");
                return;
            }
            // With recoverAllUsers the game may hold purchases of another account, but the backend
            // session is the current user's. Such a finish is counted and dropped, so it stays
            // open for its owner. Keys unknown here, or without an owner, are still sent.
            if (const auto it = transactions_.find(transactionKey);
                it != transactions_.end() && !it->second.userId.empty() && it->second.userId != session_.userId) {
                ++foreignFinishes_;
                Warn("finish (" + std::string(handled ? "handled" : "refused") + ") of a purchase of user " +
                     Hashed(it->second.userId) + " asked while user " + Hashed(session_.userId) +
                     " is signed in; not sent");
                return;
            }
            backend = backend_;
        }
        if (!backend) return;
        const auto answer = backend->FinishPurchase(transactionKey, handled);
        if (!answer.ok) {
            if (answer.httpStatus != 404) Warn("finishing a purchase failed: " + answer.errorCode);
            return;  // unknown keys are ignored
        }
        {
            std::lock_guard lock(mutex_);
            if (auto it = transactions_.find(transactionKey); it != transactions_.end())
                it->second.state = TextOf(answer.body, "state");
        }
        Emit(game::SdkEvents::PurchaseFinished, {{"transactionKey", transactionKey}, {"handled", handled}});
    });
}

// Answers a code in two tasks: the first reads the delay and sets the timer, the second does the
// redeeming. Who is signed in is read in the second, so a sign-out during the delay ends in
// SDK_NOT_READY and not in a reward.
void DesktopHost::redeemCode(const std::string& code) {
    const GameCall call(gameCalls_);
    network_.Post([this, code] {
        double delay;
        {
            std::lock_guard lock(mutex_);
            delay = scenario_.redeemDelaySeconds;
        }
        // Set on the clock before SUBMITTING is told, as a failed sync's retry is; the answer still
        // comes after it, since it runs on this thread once this task is done.
        network_.PostAfter(delay, [this, code] {
            std::shared_ptr<Backend> backend;
            bool signedIn, testCodes;
            std::string userId;
            {
                std::lock_guard lock(mutex_);
                backend = backend_;
                signedIn = signedIn_;
                testCodes = scenario_.testCodes;
                userId = session_.userId;
            }
            json result{{"ok", false}, {"errorCode", ""}, {"message", ""}, {"transactionKey", ""}, {"rewardJson", ""}};
            // Scripted codes come before the backend, and a code RedeemTestCode does not know goes
            // on to it. True also covers codes that are meant to stay unanswered.
            if (backend && signedIn && testCodes && RedeemTestCode(code, userId)) return;
            if (!backend || !signedIn) {
                result["errorCode"] = "SDK_NOT_READY";
                result["message"] = "not signed in";
            } else {
                const auto answer = backend->Redeem(code);
                {
                    std::lock_guard lock(mutex_);
                    // The backend has used the code up, yet the game hears nothing, as when a
                    // connection drops. The next bootstrap finds it among the recent redemptions
                    // and sends it again. Failed answers don't use up the count.
                    if (answer.ok && scenario_.loseRedeemResults > 0) {
                        --scenario_.loseRedeemResults;
                        Info("a gift code's answer lost on purpose");
                        return;
                    }
                }
                result["ok"] = answer.ok;
                result["errorCode"] = answer.ok ? std::string() : answer.errorCode;
                result["message"] = answer.message;
                result["transactionKey"] = TextOf(answer.body, "transactionKey");
                result["rewardJson"] = TextOf(answer.body, "rewardJson");
            }
            // The point a crash test cares about: the backend has granted the code and the game
            // has not been told yet.
            engine::CrashPoint("host.redeem_answered");
            Emit(game::SdkEvents::RedeemResult, result);
        });
        Emit(game::SdkEvents::RedeemStateChanged, {{"state", "SUBMITTING"}});
    });
}

namespace {

// SERVER_REJECTED answers, one per message wording the game has to sort out:
//   SR_LIMIT "You have reached the limit", SR_USED "already used", SR_LIMIT_ZH (the usage limit
//   in Chinese), SR_EXPIRED "Expired", SR_EXPIRED_ZH, SR_CLOSED "closed", SR_CLOSED_ZH,
//   SR_ENDED_ZH (event over), SR_NOTFOUND "Not found", SR_USAGE "USAGE LIMIT REACHED",
//   SR_MISSING_ZH (does not exist), SR_INVALID_ZH (not valid), SR_EMPTY "cannot be empty",
//   SR_ISEMPTY "is empty", SR_EMPTY_ZH, SR_OTHER "other", SR_BLANK "", and SR_BOTH, a message
//   that reads both as a used-up code and as a usage limit.
const std::map<std::string, std::string>& RejectedMessages() {
    static const std::map<std::string, std::string> messages{
        {"SR_LIMIT", "You have reached the limit"},
        {"SR_USED", "already used"},
        {"SR_LIMIT_ZH", "已达到该兑换码的使用上限"},
        {"SR_EXPIRED", "Expired"},
        {"SR_EXPIRED_ZH", "已过期"},
        {"SR_CLOSED", "closed"},
        {"SR_CLOSED_ZH", "已关闭"},
        {"SR_ENDED_ZH", "活动已结束"},
        {"SR_NOTFOUND", "Not found"},
        {"SR_USAGE", "USAGE LIMIT REACHED"},
        {"SR_MISSING_ZH", "不存在"},
        {"SR_INVALID_ZH", "无效"},
        {"SR_EMPTY", "cannot be empty"},
        {"SR_ISEMPTY", "is empty"},
        {"SR_EMPTY_ZH", "不能为空"},
        {"SR_OTHER", "other"},
        {"SR_BLANK", ""},
        {"SR_BOTH", "you have reached the usage limit: usage limit reached"}};
    return messages;
}

// Failures no stored code can produce (the network, the session, a busy or unready service):
// test code → errorCode.
const std::map<std::string, std::string>& FailureCodes() {
    static const std::map<std::string, std::string> codes{{"E_EMPTY", "EMPTY_INPUT"},
                                                          {"E_BUSY", "REDEEM_BUSY"},
                                                          {"E_NOTREADY", "SDK_NOT_READY"},
                                                          {"E_NET", "NETWORK_ERROR"},
                                                          {"E_AUTHNET", "AUTH_NETWORK"},
                                                          {"E_INVALID", "REDEEM_INVALID_CODE"},
                                                          {"E_ACTIVITY", "ACTIVITY_UNAVAILABLE"},
                                                          {"E_AUTH1", "UNAUTHORIZED"},
                                                          {"E_AUTH2", "AUTH_FAILED"},
                                                          {"E_AUTH3", "AUTH_TOKEN_EXPIRED"},
                                                          {"E_AUTH4", "AUTH_SERVER"},
                                                          {"E_RESP", "RESPONSE_INVALID"},
                                                          {"E_UNKNOWN", "XYZ"}};
    return codes;
}

// Fifty of reward "1", the id whose amount BootSignedIn reads as gems.
constexpr const char* kTestReward = R"({"1":50})";

}  // namespace

// Plays the backend for known test codes. True means the code was dealt with, even if no event
// goes out now; false hands it on to the real backend. It runs on the network thread with mutex_
// free, which the Emit calls at the end need.
bool DesktopHost::RedeemTestCode(const std::string& code, const std::string& userId) {
    static const std::set<std::string> successes{"NOKEY", "OKTEXT", "OKMISSING", "SLOW70", "NEVER",
                                                  "DUP", "AFTER_SIGNOUT", "REDELIVER"};
    json result{{"ok", false}, {"errorCode", ""}, {"message", ""}, {"transactionKey", ""}, {"rewardJson", ""}};
    if (const auto it = FailureCodes().find(code); it != FailureCodes().end()) {
        result["errorCode"] = it->second;
    } else if (const auto msg = RejectedMessages().find(code); msg != RejectedMessages().end()) {
        result["errorCode"] = "SERVER_REJECTED";
        result["message"] = msg->second;
    } else if (code == "E_NONE") {
        // An answer with no errorCode member at all, as opposed to an empty one.
        result.erase("errorCode");
    } else if (successes.count(code) == 0) {
        return false;
    } else {
        // Built from the user and the code, so the same code gives the same player the same key
        // again. That is what lets usedTestCodeKeys_ spot a second use, while another player can
        // still redeem the code.
        const std::string key = "rd-" + SdkDiagnostics::Hash8(userId) + "-" + SdkDiagnostics::Hash8(code);
        result = {{"ok", true},
                  {"errorCode", ""},
                  {"message", ""},
                  {"transactionKey", key},
                  {"rewardJson", kTestReward}};
        // Three successes with one flaw apiece: an empty key, ok as text instead of a boolean, and
        // no ok at all. They show whether the game pays on an answer it can't rely on.
        if (code == "NOKEY") result["transactionKey"] = "";
        if (code == "OKTEXT") result["ok"] = "true";
        if (code == "OKMISSING") result.erase("ok");
        // Codes that really grant are used up like stored ones; NEVER never got through.
        const bool grants = code == "SLOW70" || code == "DUP" || code == "AFTER_SIGNOUT" || code == "REDELIVER";
        std::lock_guard lock(mutex_);
        // insert reports false when the key was there already, so a second use turns into the
        // refusal a stored code would give. It is tested first, so a used code does not get its
        // special delivery again.
        if (grants && !usedTestCodeKeys_.insert(key).second) {
            result = {{"ok", false},
                      {"errorCode", "SERVER_REJECTED"},
                      {"message", "You have already used this code"},
                      {"transactionKey", ""},
                      {"rewardJson", ""}};
        } else if (code == "NEVER") {
            return true;
        } else if (code == "SLOW70") {
            network_.PostAfter(70, [this, result] { Emit(game::SdkEvents::RedeemResult, result); });
            return true;
        } else if (code == "AFTER_SIGNOUT") {
            redeemAfterSignOut_.push_back(result);
            return true;
        } else if (code == "REDELIVER") {
            // Sent now and kept for this user's next bootstrap as well, with the same key, so the
            // game has to recognise it.
            redeemAtBootstrap_.emplace_back(userId, result);
        }
    }
    Emit(game::SdkEvents::RedeemResult, result);
    // The test for "DUP" has to stay first: for OKTEXT, ok holds a text, and reading it as a
    // boolean would throw. A refused second use of DUP is sent once.
    if (code == "DUP" && result.value("ok", false) == true) Emit(game::SdkEvents::RedeemResult, result);
    return true;
}

void DesktopHost::trackEvent(const std::string& name, const std::string& propertiesJson) {
    const GameCall call(gameCalls_);
    json props = ParseOrNull(propertiesJson);
    // Properties that can't be read are replaced by an empty object, so the event itself still
    // counts.
    if (!props.is_object()) props = json::object();
    bool flushNow = false, schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (destroyed_) return;
        // A backend that is away for long must not grow the queue without end.
        if (telemetry_.size() >= 10 * options_.telemetryBatchSize) {
            telemetry_.erase(telemetry_.begin());
            ++telemetryDropped_;
        }
        telemetry_.push_back({{"name", name}, {"props", std::move(props)}, {"atUnix", clock_->UtcUnixMillis() / 1000}});
        // A full batch goes at once. Before that, the first event sets one timer and later ones
        // ride on it: with a batch size of 20, events 2 to 19 start nothing and the twentieth
        // sends them.
        flushNow = telemetry_.size() >= options_.telemetryBatchSize;
        schedule = !flushNow && !telemetryFlushScheduled_;
        if (schedule) telemetryFlushScheduled_ = true;
    }
    if (flushNow) {
        network_.Post([this] { SendTelemetryNow(); });
    } else if (schedule) {
        network_.PostAfter(options_.telemetryFlushSeconds, [this] { SendTelemetryNow(); });
    }
}

void DesktopHost::flushTelemetry() {
    const GameCall call(gameCalls_);
    network_.Post([this] { SendTelemetryNow(); });
}

void DesktopHost::SendTelemetryNow() {
    json batch = json::array();
    std::shared_ptr<Backend> backend;
    {
        std::lock_guard lock(mutex_);
        // Cleared even if nothing can be sent now. If it stayed set, trackEvent would believe a
        // timer was running and would not start another.
        telemetryFlushScheduled_ = false;
        backend = init_ == InitState::Ready ? backend_ : nullptr;
        if (!backend || telemetry_.empty()) return;
        // At most 500 events go in one request; the rest wait for the next flush. They leave the
        // queue before the request, so events tracked meanwhile are added behind them.
        const size_t n = std::min<size_t>(telemetry_.size(), 500);
        for (size_t i = 0; i < n; ++i) batch.push_back(std::move(telemetry_[i]));
        telemetry_.erase(telemetry_.begin(), telemetry_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const auto answer = backend->SendTelemetry(batch);
    std::lock_guard lock(mutex_);
    if (answer.ok) {
        telemetrySent_ += batch.size();
    } else {
        // Kept for the next flush, in their order, within the same bound.
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) telemetry_.insert(telemetry_.begin(), *it);
        while (telemetry_.size() > 10 * options_.telemetryBatchSize) {
            telemetry_.erase(telemetry_.begin());
            ++telemetryDropped_;
        }
    }
}

// ---- sign-out and restart ----------------------------------------------------------------------

// One writer at a time, each writing the state as it is when its turn comes: the file always ends
// with the newest session, whichever thread changed it last (a sign-in finishing on the network
// thread must never write back a session the player has signed out of meanwhile).
void DesktopHost::SaveSession() {
    // Lock order: saveMutex_ first, then mutex_ for the copy alone. Calling this with mutex_ held
    // would deadlock, and the file is written with mutex_ free so that game calls are not held up
    // by the disk.
    std::lock_guard saving(saveMutex_);
    SessionData copy;
    {
        std::lock_guard lock(mutex_);
        copy = session_;
    }
    store_.Save(copy);
}

// Expects lock to be held, releases it for the saving and the events, and takes it again before
// returning. What the caller read before the call may be out of date afterwards. The host's state
// is cleared at once; the backend hears of it later, on the network queue.
bool DesktopHost::SignOutLocked(std::unique_lock<std::mutex>& lock, bool clearSession) {
    const std::string account = session_.CurrentAccountId();
    if (!signedIn_ && account.empty()) return true;  // nobody to sign out: done already
    if (clearSession) session_.ClearCurrent();
    signedIn_ = false;
    billingReady_ = false;
    firstSyncDone_ = false;
    uploadWaiting_ = false;
    // Both numbers grow: upload timers that are still running find their dirty mark replaced, and
    // bootstrap or sync tasks find their generation gone.
    ++dirtyGeneration_;
    ++bootGeneration_;  // whatever the bootstrap still had in flight belongs to the old user
    phase_ = BootPhase::Idle;
    cloudVersion_ = 0;
    cloudText_.clear();
    hasCloudText_ = false;
    lastUploaded_.clear();
    heldVerified_.clear();
    heldRedeems_.clear();
    std::optional<Sheet> sheet;
    // Taking the sheet here means that a payment choice arriving later finds nothing to bill.
    sheet.swap(sheet_);
    std::vector<json> lateRedeems;
    lateRedeems.swap(redeemAfterSignOut_);
    lock.unlock();
    if (sheet) {
        // Before the sign-out's own work below, while the backend still knows whose purchase it is.
        network_.Post([this, key = sheet->key] {
            std::shared_ptr<Backend> backend;
            {
                std::lock_guard guard(mutex_);
                backend = backend_;
            }
            if (!backend) return;
            const auto verdict = backend->Billing(key, "cancel");
            std::lock_guard guard(mutex_);
            transactions_[key].state = verdict.ok ? TextOf(verdict.body, "state") : "CANCELED";
        });
        SetPrompt({});
        const json ids{{"productId", sheet->productId}, {"clientPurchaseId", sheet->clientPurchaseId}};
        // The game gets the sequence of a cancelled payment, so a purchase it is waiting on comes
        // to an end before it hears of the sign-out.
        Emit(game::SdkEvents::PurchaseStarted, ids);
        Emit(game::SdkEvents::PaymentUiStateChanged, {{"visible", false}});
        Emit(game::SdkEvents::PurchaseCanceled, ids);
    }
    // The file forgets the session at once: a host stopped (or a process ended) before the
    // server has heard of the sign-out must not sign the player in again at the next start. The
    // account key stays among the device's accounts; the token dies on the server next.
    SaveSession();
    network_.Post([this] {
        std::shared_ptr<Backend> backend;
        {
            std::lock_guard guard(mutex_);
            backend = backend_;
        }
        if (backend) {
            // SignOut goes before ClearSession, because the request needs the session it is
            // ending.
            backend->SignOut();
            backend->ClearSession();
        }
    });
    Info("signed out user " + HashedAccount(account));
    Emit(game::SdkEvents::LoginStateChanged, {{"signedIn", false}, {"userId", ""}});
    // Kept answers go out after the signed-out event on purpose: the game must cope with a code's
    // result when nobody is signed in any more.
    for (const auto& answer : lateRedeems) Emit(game::SdkEvents::RedeemResult, answer);
    lock.lock();
    return true;
}

bool DesktopHost::signOut() {
    const GameCall call(gameCalls_);
    std::unique_lock lock(mutex_);
    if (destroyed_) return false;
    switch (scenario_.signOut) {
        case HostScenario::SignOut::FailsAndStays:
            return false;
        // The awkward case: the caller is told that it failed although the player is in fact
        // signed out.
        case HostScenario::SignOut::FailsButClears:
            SignOutLocked(lock, true);
            return false;
        case HostScenario::SignOut::Clears:
            break;
    }
    SignOutLocked(lock, true);
    return true;
}

// Saves the session and ends the process with the given code. The exitProcess option takes the
// place of the real exit, so a test can see the restart without dying.
void DesktopHost::Exit(int code) {
    SaveSession();
    Info("ending the process for a restart");
    auto exitProcess = options_.exitProcess;
    if (exitProcess) {
        exitProcess(code);
    } else {
        // _exit skips destructors, exit handlers and the flushing of stdio, so buffered output is
        // written out here first.
        std::fflush(nullptr);
        ::_exit(code);
    }
}

bool DesktopHost::signOutAndRestart() {
    // The restart knob is looked at before anything changes, so a refused or throwing restart
    // leaves the player signed in. The signOut knob has no say here. True means that the exit is
    // queued.
    std::unique_lock lock(mutex_);
    if (destroyed_) return false;
    switch (scenario_.restart) {
        case HostScenario::Restart::ReturnsFalse: return false;
        case HostScenario::Restart::Throws: throw std::runtime_error("restart refused");
        case HostScenario::Restart::Exits: break;
    }
    if (signedIn_ || !session_.CurrentAccountId().empty()) SignOutLocked(lock, true);
    lock.unlock();
    // Behind the sign-out's own work on the network thread, so the file is written first.
    network_.Post([this] { Exit(RestartExitCode); });
    return true;
}

// Restarts with the session kept, so the next start can sign in silently, unlike
// signOutAndRestart.
bool DesktopHost::restartApplication() {
    {
        std::lock_guard lock(mutex_);
        if (destroyed_) return false;
        switch (scenario_.restart) {
            case HostScenario::Restart::ReturnsFalse: return false;
            case HostScenario::Restart::Throws: throw std::runtime_error("restart refused");
            case HostScenario::Restart::Exits: break;
        }
    }
    network_.Post([this] { Exit(RestartExitCode); });
    return true;
}

// ---- life cycle --------------------------------------------------------------------------------

void DesktopHost::onHostResume() {
    const GameCall call(gameCalls_);
    Info("resumed");
}
void DesktopHost::onHostPause() {
    const GameCall call(gameCalls_);
    Info("paused");
}

void DesktopHost::onHostStop() {
    const GameCall call(gameCalls_);
    bool upload;
    {
        std::lock_guard lock(mutex_);
        // Uploading on stop is a knob. Before the first sync is done there would be no point, as
        // ScheduleUpload would merely hold the upload back.
        upload = scenario_.uploadOnStop && signedIn_ && firstSyncDone_;
    }
    if (upload) {
        EmitCloudState("DIRTY");
        ScheduleUpload(0);
    }
}

void DesktopHost::onHostDestroy() { ShutDown(); }

// Stops the host once; later calls return at the flag. The order is: mark it destroyed, take down
// the sheet, stop the queues, then let go of the game's objects and the backend.
void DesktopHost::ShutDown() {
    std::optional<Sheet> sheet;
    std::function<void(const HostPrompt&)> observer;
    {
        std::lock_guard lock(mutex_);
        if (destroyed_) return;
        // Set before the queues stop, so tasks still running raise no more events and start no new
        // steps.
        destroyed_ = true;
        phase_ = BootPhase::Stopped;
        sheet.swap(sheet_);
        if (sheet) {
            // Cleared by hand, because SetPrompt does nothing once destroyed_ is set.
            prompt_ = {};
            observer = promptObserver_;
        }
    }
    // The sheet goes with the host; no event follows a destroy, but the screen must not stay.
    if (observer) observer({});
    // Network first: a cloud task waiting on a request is released by it.
    network_.Stop();
    cloud_.Stop();
    events_.Stop();
    // Moved out under the lock and used after it, so neither the last request nor stopping the
    // server holds mutex_.
    std::unique_ptr<EmbeddedBackendRunner> embedded;
    std::shared_ptr<Backend> backend;
    {
        std::lock_guard lock(mutex_);
        embedded = std::move(embedded_);
        backend = std::move(backend_);
        listener_.reset();
        provider_.reset();
        promptObserver_ = nullptr;
    }
    // Made directly, since the network queue no longer runs. It has to come before the embedded
    // server stops, or there would be nobody to take the cancellation.
    if (sheet && backend) backend->Billing(sheet->key, "cancel");
    if (embedded) embedded->Stop();
}

void DesktopHost::WakeTimers() {
    events_.Wake();
    cloud_.Wake();
    network_.Wake();
}

// ---- forwarded, unused by the game ------------------------------------------------------------

void DesktopHost::loginInteractive() { Info("interactive login asked for; the sign-in prompt answers it"); }
// Has an effect only while the terms prompt is waiting, since AcceptTerms checks the phase.
void DesktopHost::acceptLegalDocuments() { AcceptTerms(); }

bool DesktopHost::startPurchase(const std::string& productId) {
    // Makes up a fresh id of 32 hex digits, as Is32Hex asks for. The caller does not get it back,
    // but the purchase events carry it.
    return startConsumablePurchase(productId, engine::SecureRandom::NewId128Hex());
}

void DesktopHost::registerConsumableProducts(const std::string&) {}

std::optional<std::string> DesktopHost::getLocalizedProductPrice(const std::string& productId) {
    std::lock_guard lock(mutex_);
    const auto it = prices_.find(productId);
    // No value before a catalogue was loaded, for an unknown product or for one without a price.
    // The "$" form matches the payment sheet.
    if (it == prices_.end() || it->second.empty()) return std::nullopt;
    return "$" + it->second;
}

void DesktopHost::requestBootstrapExit(const std::string& reason) {
    Emit(game::SdkEvents::BootstrapExitRequested, {{"reason", reason}});
}

// ---- scenario and automation ---------------------------------------------------------------------

HostScenario DesktopHost::Scenario() const {
    std::lock_guard lock(mutex_);
    return scenario_;
}

void DesktopHost::SetScenario(HostScenario scenario) {
    // Replaces the whole set, counters and forgotten keys included. The switch from "success" to
    // "sheet" belongs to the constructor and is not repeated here.
    std::lock_guard lock(mutex_);
    scenario_ = std::move(scenario);
}

json DesktopHost::StateForAutomation() const {
    // Holds mutex_ throughout, so the values belong to one moment. The user appears as a hash, and
    // termsAccepted stays false until this run has fetched the current version.
    std::lock_guard lock(mutex_);
    json events = json::object();
    for (const auto& [name, count] : eventCounts_) events[name] = count;
    return {{"session",
             {{"signedIn", signedIn_},
              {"user", signedIn_ ? Hashed(session_.userId) : std::string()},
              {"termsAccepted", !session_.termsVersion.empty() && session_.termsVersion == currentTerms_},
              {"knownAccounts", session_.KnownUsers().size()}}},
            {"backend",
             {{"mode", backendMode_},
              {"url", backendMode_ == "url" ? options_.backendUrl : std::string()},
              {"port", backendPort_}}},
            {"prompt", HostPrompt::KindName(prompt_.kind)},
            {"events", events}};
}

json DesktopHost::RunCommand(const json& cmd) {
    // A member of the wrong type is a refused command, never an exception on the caller's thread.
    try {
        // Members read through TextOf can't throw, but others can: {"op":"block","on":"yes"} asks
        // for a boolean and ends in the catch. Only JSON exceptions are turned into an answer.
        return Command(cmd);
    } catch (const json::exception& e) {
        return {{"ok", false}, {"error", std::string("bad command: ") + e.what()}};
    }
}

// Reads one scripted command and changes a knob or posts work. For commands that post, ok means
// accepted: what goes wrong later shows in the log or the events and not in this answer.
json DesktopHost::Command(const json& cmd) {
    auto fail = [](const std::string& why) { return json{{"ok", false}, {"error", why}}; };
    if (!cmd.is_object()) return fail("command is not an object");
    const std::string op = TextOf(cmd, "op");
    auto text = [&](const char* key) { return TextOf(cmd, key); };

    // A script's answer may come before the host has reached the prompt (the host works in real
    // time, the game's frames need not): it is then kept for that prompt of this bootstrap.
    if (op == "acceptTerms") {
        // The phase is looked at on the network thread, where the bootstrap moves it, so the
        // prompt can't appear between the check and the keeping of the answer.
        network_.Post([this] {
            {
                std::lock_guard lock(mutex_);
                if (phase_ != BootPhase::WaitingTerms) {
                    queuedTermsAcceptance_ = true;
                    return;
                }
            }
            AcceptTerms();
        });
        return {{"ok", true}};
    }
    if (op == "login") {
        LoginChoice choice{text("user"), text("linkCode")};
        // "new" stands for a new player, which Choose knows as an empty user id. Leaving the user
        // out has the same effect.
        if (choice.userId == "new") choice.userId.clear();
        if (!choice.userId.empty() && choice.linkCode.empty()) {
            std::lock_guard lock(mutex_);
            // Refused right away, so the script learns of it here instead of from an error in the
            // prompt later.
            if (session_.KeyFor(choice.userId).empty())
                return fail("this device has no key for that user; give linkCode");
        }
        network_.Post([this, choice] {
            {
                std::lock_guard lock(mutex_);
                if (phase_ != BootPhase::WaitingLogin) {
                    queuedLogin_ = choice;
                    return;
                }
            }
            Choose(choice);
        });
        return {{"ok", true}};
    }
    if (op == "logout") {
        const bool done = signOut();
        return {{"ok", true}, {"signedOut", done}};
    }
    if (op == "setPurchaseScenario") {
        const std::string scenario = text("scenario");
        if (!HostScenario::KnownPurchaseScenario(scenario)) return fail("unknown purchase scenario");
        std::lock_guard lock(mutex_);
        if (text("product").empty()) scenario_.defaultPurchase = scenario;
        else scenario_.purchaseByProduct[text("product")] = scenario;
        return {{"ok", true}};
    }
    if (op == "completePending") {
        const std::string id = text("clientPurchaseId");
        std::string key;
        Transaction tx;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [k, t] : transactions_) {
                // Just purchases left in the PENDING state qualify, as after the "pending"
                // scenario or a Later choice. Completing one moves it on, so a second command for
                // the same id is refused once that has happened.
                if (t.clientPurchaseId == id && t.state == "PENDING") {
                    key = k;
                    tx = t;
                }
            }
        }
        if (key.empty()) return fail("no pending purchase with that id");
        network_.Post([this, key] {
            std::shared_ptr<Backend> backend;
            {
                std::lock_guard lock(mutex_);
                backend = backend_;
            }
            const auto verdict = backend->Billing(key, "approve");
            if (!verdict.ok) {
                Warn("completing a pending purchase failed: " + verdict.errorCode);
                return;
            }
            Transaction done;
            {
                std::lock_guard lock(mutex_);
                auto& t = transactions_[key];
                t.state = TextOf(verdict.body, "state");
                t.rewardJson = TextOf(verdict.body, "rewardJson");
                done = t;
            }
            DeliverVerified(done, key);
        });
        return {{"ok", true}};
    }
    if (op == "redeliver") {
        // Asks the backend for the open purchases and delivers them again, as often as the command
        // comes. They are not recorded in transactions_; the game is expected to know the keys it
        // has paid.
        network_.Post([this] {
            std::shared_ptr<Backend> backend;
            {
                std::lock_guard lock(mutex_);
                if (!signedIn_) return;
                backend = backend_;
            }
            const auto open = backend->OpenPurchases();
            if (!open.ok) return;
            for (const auto& t : open.body.value("transactions", json::array())) {
                if (!t.is_object()) continue;
                DeliverVerified({TextOf(t, "productId"), TextOf(t, "clientPurchaseId"), "", "VERIFIED",
                                 TextOf(t, "rewardJson")},
                                TextOf(t, "transactionKey"));
            }
        });
        return {{"ok", true}};
    }
    if (op == "pay") {
        const auto choice = PaymentChoiceNamed(text("choice"));
        if (!choice) return fail("choice is pay, cancel, later or decline");
        {
            std::lock_guard lock(mutex_);
            // A sheet still being prepared is accepted too: the answer is posted to the network
            // queue, the same one RunPurchase uses to put the sheet up.
            if (!sheet_ && !sheetStarting_) return fail("no payment sheet is shown");
        }
        ChoosePayment(*choice);
        return {{"ok", true}};
    }
    if (op == "forgetFinish") {
        if (text("key").empty()) return fail("key is missing");
        std::lock_guard lock(mutex_);
        scenario_.forgetFinishKeys.insert(text("key"));
        return {{"ok", true}};
    }
    if (op == "setRedeemDelay") {
        const auto it = cmd.find("seconds");
        // 0 and fractions such as 0.5 are allowed. The new delay applies to codes whose first task
        // has not read it yet.
        if (it == cmd.end() || !it->is_number() || it->get<double>() < 0) return fail("seconds must be a number >= 0");
        std::lock_guard lock(mutex_);
        scenario_.redeemDelaySeconds = it->get<double>();
        return {{"ok", true}};
    }
    if (op == "setCatalog") {
        std::lock_guard lock(mutex_);
        // {"answers":0} leaves requests unanswered, 2 answers twice; {"requestId":"x"} answers
        // under another id. Members left out keep their value.
        if (const auto it = cmd.find("answers"); it != cmd.end()) {
            if (!it->is_number_integer() || it->get<int>() < 0 || it->get<int>() > 2)
                return fail("answers is 0, 1 or 2");
            scenario_.catalogAnswers = it->get<int>();
        }
        if (const auto it = cmd.find("requestId"); it != cmd.end() && it->is_string())
            scenario_.catalogRequestId = it->get<std::string>();
        // Without this return, a command that changes just the answers or the request id would
        // reach the reset below and throw away a scripted catalogue.
        if ((cmd.contains("answers") || cmd.contains("requestId")) && !cmd.contains("text") && !cmd.contains("data"))
            return {{"ok", true}};
        if (const auto it = cmd.find("text"); it != cmd.end() && it->is_string()) {
            scenario_.catalogText = it->get<std::string>();
        } else if (const auto data = cmd.find("data"); data != cmd.end()) {
            scenario_.catalogText = CatalogEnvelope(200, 0, "ok", *data, "");
        } else {
            scenario_.catalogText.reset();  // back to the backend's catalogue
        }
        return {{"ok", true}};
    }
    if (op == "setCloud") {
        const std::string user = text("user");
        const auto it = cmd.find("text");
        if (it == cmd.end() || !it->is_string()) return fail("text is missing");
        {
            std::lock_guard lock(mutex_);
            if (!signedIn_ || (!user.empty() && user != session_.userId))
                return fail("only the signed-in user's cloud copy can be set");
        }
        network_.Post([this, value = it->get<std::string>()] {
            std::shared_ptr<Backend> backend;
            {
                std::lock_guard lock(mutex_);
                backend = backend_;
            }
            // The current version is fetched as the base for the write. cloudVersion_ is left
            // alone on purpose of the sync: its next round sees a higher version, as if another
            // device had stored it.
            const auto current = backend->GetSnapshot();
            if (!current.ok) return;
            const auto put = backend->PutSnapshot(IntOf(current.body, "version"), value);
            if (!put.ok) Warn("setting the cloud copy failed: " + put.errorCode);
        });
        return {{"ok", true}};
    }
    if (op == "cloudPolicy") {
        const std::string policy = text("policy");
        std::lock_guard lock(mutex_);
        if (policy == "guarded") scenario_.cloudPolicy = HostScenario::CloudPolicy::Guarded;
        else if (policy == "preferCloud") scenario_.cloudPolicy = HostScenario::CloudPolicy::PreferCloud;
        else if (policy == "preferLocal") scenario_.cloudPolicy = HostScenario::CloudPolicy::PreferLocal;
        else return fail("policy is guarded, preferCloud or preferLocal");
        if (const auto stop = cmd.find("uploadOnStop"); stop != cmd.end() && stop->is_boolean())
            scenario_.uploadOnStop = stop->get<bool>();
        return {{"ok", true}};
    }
    if (op == "applyNow") {
        const auto it = cmd.find("text");
        if (it == cmd.end() || !it->is_string()) return fail("text is missing");
        // Runs on the cloud thread, so it does not overlap with a sync's use of the provider. It
        // goes past the cloud policy and the ordered failures, and applies the text by force.
        cloud_.Post([this, value = it->get<std::string>()] {
            std::shared_ptr<VantorSnapshotProvider> provider;
            {
                std::lock_guard lock(mutex_);
                provider = provider_;
            }
            if (!provider) return;
            WaitForGameCallsToReturn();
            try {
                provider->applySnapshot(value);
            } catch (const std::exception& e) {
                Info("the game refused an applied snapshot: " + SdkDiagnostics::TypeName(e));
            }
        });
        return {{"ok", true}};
    }
    if (op == "setScenario") {
        // The knobs without an op of their own; members left out keep their value.
        std::lock_guard lock(mutex_);
        // Changes are made on a copy that replaces the scenario at the end. A command with a good
        // paymentsOn and a bad recovery is therefore refused whole and changes nothing.
        HostScenario next = scenario_;
        auto flag = [&](const char* key, bool& out) {
            // A flag that isn't a boolean is passed over without an error, unlike the named
            // choices below.
            if (const auto it = cmd.find(key); it != cmd.end() && it->is_boolean()) out = it->get<bool>();
        };
        flag("paymentsOn", next.paymentsOn);
        flag("installUiFails", next.installUiFails);
        flag("uploadOnStop", next.uploadOnStop);
        flag("testCodes", next.testCodes);
        flag("recoverAllUsers", next.recoverAllUsers);
        if (const auto it = cmd.find("loseRedeemResults"); it != cmd.end()) {
            if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 1000)
                return fail("loseRedeemResults is a count from 0 to 1000");
            next.loseRedeemResults = it->get<int>();
        }
        if (const auto it = cmd.find("recovery"); it != cmd.end()) {
            if (*it == "early") next.recovery = HostScenario::Recovery::Early;
            else if (*it == "late") next.recovery = HostScenario::Recovery::Late;
            else return fail("recovery is early or late");
        }
        if (const auto it = cmd.find("signOut"); it != cmd.end()) {
            if (*it == "clears") next.signOut = HostScenario::SignOut::Clears;
            else if (*it == "failsAndStays") next.signOut = HostScenario::SignOut::FailsAndStays;
            else if (*it == "failsButClears") next.signOut = HostScenario::SignOut::FailsButClears;
            else return fail("signOut is clears, failsAndStays or failsButClears");
        }
        if (const auto it = cmd.find("restart"); it != cmd.end()) {
            if (*it == "exits") next.restart = HostScenario::Restart::Exits;
            else if (*it == "returnsFalse") next.restart = HostScenario::Restart::ReturnsFalse;
            else if (*it == "throws") next.restart = HostScenario::Restart::Throws;
            else return fail("restart is exits, returnsFalse or throws");
        }
        scenario_ = std::move(next);
        return {{"ok", true}, {"scenario", scenario_.ToJson()}};
    }
    if (op == "failNextProviderCall") {
        std::lock_guard lock(mutex_);
        // Adds to the count, so sending the command twice makes two provider calls fail.
        ++scenario_.failProviderCalls;
        return {{"ok", true}};
    }
    if (op == "block") {
        std::lock_guard lock(mutex_);
        // Leaving "on" out means true, so the bare command switches the block on and {"on":false}
        // lifts it. It takes effect at the next bootstrap.
        scenario_.blockBootstrap = cmd.value("on", true);
        return {{"ok", true}};
    }
    if (op == "failBootstrap") {
        std::lock_guard lock(mutex_);
        scenario_.failBootstrap = cmd.value("on", true);
        return {{"ok", true}};
    }
    if (op == "staleInstanceEvent") {
        const std::string event = text("event");
        if (event.empty()) return fail("event is missing");
        json payload = cmd.value("payload", json::object());
        // The payload may be an object or the JSON text of one. Text that can't be parsed becomes
        // null and is refused by the check that follows.
        if (payload.is_string()) payload = ParseOrNull(payload.get<std::string>());
        if (!payload.is_object()) return fail("payload must be an object");
        Emit(event, payload);
        return {{"ok", true}};
    }
    if (op == "dumpState") {
        // StateForAutomation takes mutex_ itself, so it has to run before the lock below.
        json state = StateForAutomation();
        std::lock_guard lock(mutex_);
        json txs = json::array();
        for (const auto& [key, t] : transactions_) {
            // Keys and ids go out as hashes, so a dump can be matched against others without
            // giving the ids themselves.
            txs.push_back({{"transactionKey", Hashed(key)},
                           {"productId", t.productId},
                           {"clientPurchaseId", Hashed(t.clientPurchaseId)},
                           {"user", Hashed(t.userId)},
                           {"state", t.state}});
        }
        state["foreignFinishes"] = foreignFinishes_;
        state["ok"] = true;
        state["transactions"] = txs;
        state["cloud"] = {{"version", cloudVersion_},
                          {"cached", hasCloudText_},
                          {"cachedHash", hasCloudText_ ? SdkDiagnostics::Hash8(cloudText_) : std::string()},
                          {"firstSyncDone", firstSyncDone_}};
        state["telemetry"] = {{"queued", telemetry_.size()}, {"sent", telemetrySent_}, {"dropped", telemetryDropped_}};
        state["scenario"] = scenario_.ToJson();
        return state;
    }
    return fail(op.empty() ? "op is missing" : "unknown op: " + op);
}

}  // namespace host
