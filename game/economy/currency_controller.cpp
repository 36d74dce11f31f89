/*
 * Loads the currencies from JSON, keeps their balances for the running game and answers the static
 * calls that read, spend and credit them. CurrencyInitModule fills the database first and then
 * creates the controller that instance_ publishes; before that, or after Unload, the static calls
 * log an error or quietly do nothing. A change sets the amount, marks the save as required and
 * then calls the currency's listeners, so they read the new balance. The balances live in save
 * objects keyed by currency type, and AttachSave is the step that settles default and damaged
 * values.
 */
#include "game/economy/currency_controller.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/prefs.h"
#include "game/core/content_errors.h"
#include "game/economy/currency_helper.h"
#include "game/economy/energy_controller.h"
#include "game/save/save_controller.h"
#include "game/ui/floating_text_controller.h"

namespace game {

namespace {
constexpr const char* kNotInitialized =
    "[CurrencyController]: Not initialized. Add CurrencyInitModule to the ProjectInitSettings modules list.";

// The key holds the number of the enum value, not its name, so renumbering CurrencyType would cut
// existing balances off from their currencies.
std::string SaveKey(CurrencyType type) { return "currency:" + std::to_string(static_cast<int32_t>(type)); }

// Takes the exact, case-sensitive name or the integer 0 or 1. On a refusal it returns false and
// leaves out as it was.
bool ParseType(const nlohmann::json& v, CurrencyType& out) {
    if (v.is_string()) {
        if (v == "Coins") out = CurrencyType::Coins;
        else if (v == "Gems") out = CurrencyType::Gems;
        else return false;
        return true;
    }
    if (v.is_number_integer() && (v.get<int>() == 0 || v.get<int>() == 1)) {
        out = static_cast<CurrencyType>(v.get<int>());
        return true;
    }
    return false;
}

// -1 stands for "never set" and gives the default; any other negative balance is damage, and a
// player never owes coins.
void AttachSave(Currency& c, const std::shared_ptr<Currency::Save>& save) {
    // The default goes into the save object itself, so the balance is a real amount from here on.
    // Only the repair below asks for a save to be written; filling in the default does not.
    if (save->amount == -1) {
        save->amount = c.defaultAmount;
    } else if (save->amount < 0) {
        engine::PlatformLog::Warning(fmt::format("[CurrencyController]: The saved {} balance was {}; set to 0.",
                                                 CurrencyTypeName(c.currencyType), save->amount));
        save->amount = 0;
        SaveController::MarkAsSaveIsRequired();
    }
    c.SetSave(save);
}

// Coins and gems use different merge keys, so notices of the two never share one. A gain of 1500
// coins reads "coin +1.5K".
void ShowGainNotice(CurrencyType type, int32_t amount) {
    const std::string prefix = type == CurrencyType::Coins ? "coin +" : "gem +";
    FloatingTextOptions options;
    options.MergeKey = type == CurrencyType::Coins ? "currency.coins.gain" : "currency.gems.gain";
    options.Value = amount;
    // The formatter keeps its own copy of the prefix, so it stays valid after this function
    // returns, and it renders a value just as the first text below does.
    options.ValueFormatter = [prefix](int32_t value) { return prefix + CurrencyHelper::Format(value); };
    options.BackgroundColor = engine::Color{0.2f, 0.15f, 0.1f, 0.86f};
    options.TextColor = type == CurrencyType::Coins ? engine::Color::FromRgb(0xFFD66B) : engine::Color::FromRgb(0x9BD1FF);
    FloatingTextController::Show(prefix + CurrencyHelper::Format(amount), options);
}

// The preview settings of one currency; empty when they read, else what is wrong and where.
std::string ReadPreviewSettings(const nlohmann::json& p, const std::string& where, RewardPreviewSettings& out) {
    if (!p.is_object()) return where + ": \"previewSettings\" must be an object";
    const std::string place = where + ".previewSettings";
    // Names that begin with an underscore pass unread, which leaves room for notes in the file;
    // any other unexpected name is an error, so a misspelled member is reported rather than
    // ignored.
    for (auto it = p.begin(); it != p.end(); ++it)
        if (!it.key().starts_with('_') && it.key() != "previewSprite" && it.key() != "overrides")
            return place + ": unknown member \"" + it.key() + "\"";
    if (p.contains("previewSprite")) {
        if (!p["previewSprite"].is_string()) return place + ": \"previewSprite\" must be a string";
        out.previewSprite = p["previewSprite"].get<std::string>();
    }
    if (!p.contains("overrides")) return {};
    if (!p["overrides"].is_array()) return place + ": \"overrides\" must be an array";
    size_t i = 0;
    // Overrides are appended in file order and are not sorted here. On an error out may already
    // hold some of them, so the caller must discard it.
    for (const auto& o : p["overrides"]) {
        const std::string at = fmt::format("{}.overrides[{}]", place, i++);
        if (!o.is_object()) return at + " is not an object";
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!it.key().starts_with('_') && it.key() != "maxAmount" && it.key() != "sprite")
                return at + ": unknown member \"" + it.key() + "\"";
        RewardPreviewSettings::Override entry;
        // The number is compared as 64 bits before it is narrowed, so 3000000000 is refused
        // instead of turning into a different 32-bit value.
        if (!o.contains("maxAmount") || !o["maxAmount"].is_number_integer() ||
            o["maxAmount"].get<int64_t>() < std::numeric_limits<int32_t>::min() ||
            o["maxAmount"].get<int64_t>() > std::numeric_limits<int32_t>::max())
            return at + ": \"maxAmount\" must be a whole number";
        entry.maxAmount = o["maxAmount"].get<int32_t>();
        if (!o.contains("sprite") || !o["sprite"].is_string() || o["sprite"].get<std::string>().empty())
            return at + ": \"sprite\" must be a picture";
        entry.sprite = o["sprite"].get<std::string>();
        out.overrides.push_back(std::move(entry));
    }
    return {};
}
}  // namespace

// These spellings match the ones ParseType reads. They also name the sprite in GetTextWithIcon and
// the keys of the automation snapshot, so changing one reaches further than the log. A value
// outside the enum gives an empty string.
const char* CurrencyTypeName(CurrencyType type) {
    switch (type) {
        case CurrencyType::Coins: return "Coins";
        case CurrencyType::Gems: return "Gems";
    }
    return "";
}

std::string Currency::AmountFormatted() const { return CurrencyHelper::Format(Amount()); }

Currency* CurrencyAmount::GetCurrency() const { return CurrencyController::GetCurrency(currencyType); }
std::string CurrencyAmount::FormattedPrice() const { return CurrencyHelper::Format(amount); }
// A balance equal to the price is enough. Without a controller, or for a currency the database
// lacks, the answer is false.
bool CurrencyAmount::EnoughMoneyOnBalance() const { return CurrencyController::HasAmount(currencyType, amount); }
// Takes the amount without asking whether the balance covers it; callers ask EnoughMoneyOnBalance
// first.
void CurrencyAmount::SubstractFromBalance(const std::string& sink) const {
    CurrencyController::Substract(currencyType, amount, sink);
}
void CurrencyAmount::AddToBalance(const std::string& source) const {
    CurrencyController::Add(currencyType, amount, source);
}
// Writes the number in full: 1500 stays 1500 here, while FormattedPrice shortens it to 1.5K.
std::string CurrencyAmount::GetTextWithIcon() const {
    return fmt::format("<sprite name={}>{}", CurrencyTypeName(currencyType), amount);
}

// Reads into a local list and hands it to out only after the last entry has passed, so a failed
// load leaves out unchanged. The first problem found ends the load, and error may be null when the
// caller needs no text. Members that are absent keep the defaults of Currency; an empty
// "currencies" array is a valid database.
bool CurrencyDatabase::Load(const std::filesystem::path& file, CurrencyDatabase& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = file.string() + ": " + why;
        return false;
    };
    auto text = engine::ReadWholeFile(file);
    if (!text) return fail("cannot read the file");
    // With exceptions switched off, broken JSON comes back as a discarded value, which the next
    // line turns into an ordinary error.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded()) return fail("not valid JSON");
    if (!doc.is_object() || !doc.contains("currencies") || !doc["currencies"].is_array())
        return fail("expected an object with a \"currencies\" array");
    // Every member is checked for its type before it is read: a wrong type names its place
    // instead of throwing out of the loader.
    std::vector<Currency> currencies;
    size_t i = 0;
    for (auto& c : doc["currencies"]) {
        const std::string where = fmt::format("currencies[{}]", i++);
        if (!c.is_object()) return fail(where + " is not an object");
        Currency cur;
        if (!c.contains("currencyType") || !ParseType(c["currencyType"], cur.currencyType))
            return fail(where + ": \"currencyType\" must be \"Coins\" or \"Gems\"");
        if (c.contains("defaultAmount")) {
            const auto& v = c["defaultAmount"];
            // The lower bound matters beyond plain sense: -1 is the mark for "never set" in
            // AttachSave and must not arrive as a default.
            if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > INT32_MAX)
                return fail(where + ": \"defaultAmount\" must be a whole number from 0 to 2147483647");
            cur.defaultAmount = v.get<int32_t>();
        }
        if (c.contains("icon")) {
            if (!c["icon"].is_string()) return fail(where + ": \"icon\" must be a string");
            cur.icon = c["icon"].get<std::string>();
        }
        if (c.contains("displayAlways")) {
            if (!c["displayAlways"].is_boolean()) return fail(where + ": \"displayAlways\" must be true or false");
            cur.data.displayAlways = c["displayAlways"].get<bool>();
        }
        if (c.contains("floatingCloud")) {
            const auto& f = c["floatingCloud"];
            const std::string cloud = where + ".floatingCloud";
            if (!f.is_object()) return fail(where + ": \"floatingCloud\" must be an object");
            if (f.contains("addToCloud")) {
                if (!f["addToCloud"].is_boolean()) return fail(cloud + ": \"addToCloud\" must be true or false");
                cur.floatingCloud.addToCloud = f["addToCloud"].get<bool>();
            }
            if (f.contains("radius")) {
                if (!f["radius"].is_number() || !(f["radius"].get<double>() >= 0) || f["radius"].get<double>() > 1e4)
                    return fail(cloud + ": \"radius\" must be a number from 0 to 10000");
                cur.floatingCloud.radius = f["radius"].get<float>();
            }
            // Pairs each key with the field it fills, so the three optional strings share one
            // check. A key that is absent leaves its field alone.
            for (auto [key, field] : {std::pair{"specialTemplate", &cur.floatingCloud.specialTemplate},
                                      std::pair{"appearSound", &cur.floatingCloud.appearSound},
                                      std::pair{"collectSound", &cur.floatingCloud.collectSound}}) {
                if (!f.contains(key)) continue;
                if (!f[key].is_string()) return fail(cloud + ": \"" + key + "\" must be a string");
                *field = f[key].get<std::string>();
            }
        }
        if (c.contains("previewSettings")) {
            RewardPreviewSettings settings;
            // An empty string means success. The settings are assigned to the currency only then,
            // so a currency without this member stays without preview settings.
            if (auto why = ReadPreviewSettings(c["previewSettings"], where, settings); !why.empty()) return fail(why);
            cur.previewSettings = std::move(settings);
        }
        currencies.push_back(std::move(cur));
    }
    out.currencies = std::move(currencies);
    return true;
}

// Keeps a reference to the database, which must outlive the controller. Find and Currencies hand
// out pointers into its vector, and index_ holds positions in it, so entries must not be added,
// removed or reordered while the controller lives.
CurrencyController::CurrencyController(CurrencyDatabase& database) : database_(database) {
    // The first controller stays in charge. A second one returns here with an empty index and
    // attaches no saves.
    if (instance_) {
        engine::LogManager::LogWarning("[CurrencyController]: Already initialized.");
        return;
    }
    instance_ = this;
    for (auto& c : database_.currencies) c.Init();
    for (size_t i = 0; i < database_.currencies.size(); ++i) {
        Currency& c = database_.currencies[i];
        // For a type listed twice, the first entry stays the one that lookups by type find.
        if (index_.count(c.currencyType))
            engine::PlatformLog::Error(fmt::format("[CurrencyController]: Currency with type {} added to database twice!",
                                                   CurrencyTypeName(c.currencyType)));
        else
            index_[c.currencyType] = i;
        auto save = SaveController::GetSaveObject<Currency::Save>(SaveKey(c.currencyType));
        if (!save) save = std::make_shared<Currency::Save>();  // no save controller: a balance that lives for the run
        AttachSave(c, save);
    }
}

// A controller that was turned away in the constructor must not run Unload, since that would clear
// the listeners of a database it may share with the active one.
CurrencyController::~CurrencyController() {
    if (instance_ == this) Unload();
}

// Removes the currencies' listeners together with the global tokens that refer to them, then
// withdraws the instance. The destructor finds instance_ already cleared and does not repeat the
// work.
void CurrencyController::Unload() {
    for (auto& c : database_.currencies) c.ClearListeners();
    global_.clear();
    if (instance_ == this) instance_ = nullptr;
}

bool CurrencyController::Check() {
    if (instance_) return true;
    engine::PlatformLog::Error(kNotInitialized);
    return false;
}

Currency* CurrencyController::Find(CurrencyType type) {
    auto it = index_.find(type);
    return it == index_.end() ? nullptr : &database_.currencies[it->second];
}

// The pointers lead straight to the database entries, in database order, so a change to a currency
// shows through them.
std::vector<Currency*> CurrencyController::Currencies() {
    std::vector<Currency*> out;
    if (!Check()) return out;
    for (auto& c : instance_->database_.currencies) out.push_back(&c);
    return out;
}

// A result of 0 can mean an empty balance, a currency missing from the database or no controller;
// GetCurrency tells a missing currency apart by returning null.
int32_t CurrencyController::Get(CurrencyType type) {
    if (!Check()) return 0;
    auto* c = instance_->Find(type);
    return c ? c->Amount() : 0;
}

bool CurrencyController::HasAmount(CurrencyType type, int32_t amount) {
    if (!Check()) return false;
    auto* c = instance_->Find(type);
    return c && c->Amount() >= amount;
}

Currency* CurrencyController::GetCurrency(CurrencyType type) {
    if (!Check()) return nullptr;
    return instance_->Find(type);
}

// Stores the amount as given and shows no gain notice. Listeners receive 0 as the change, so they
// must read the balance itself to learn what happened.
void CurrencyController::Set(CurrencyType type, int32_t amount) {
    if (!Check()) return;
    auto* c = instance_->Find(type);
    if (!c) return;
    c->SetAmount(amount);
    SaveController::MarkAsSaveIsRequired();
    c->InvokeChangeEvent(0);
}

void CurrencyController::Add(CurrencyType type, int32_t amount, const std::string&) {
    if (!Check()) return;
    auto* c = instance_->Find(type);
    if (!c) return;
    // The sum is formed in 64 bits so that it cannot overflow before the clamp. For example,
    // 2147483000 + 1000 gives 2147484000, which is stored as 2147483647.
    const int64_t old = c->Amount();
    const int64_t sum = old + amount;
    // Balances are 32-bit; a sum beyond the range stops at its end rather than wrapping.
    c->SetAmount(static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max())));
    // The notice names the requested amount, so it is shown only when the whole of it fitted. A
    // negative amount lowers the balance without one.
    if (amount > 0 && sum <= std::numeric_limits<int32_t>::max()) ShowGainNotice(type, amount);
    SaveController::MarkAsSaveIsRequired();
    c->InvokeChangeEvent(amount);
}

void CurrencyController::Substract(CurrencyType type, int32_t amount, const std::string&) {
    if (!Check()) return;
    auto* c = instance_->Find(type);
    if (!c) return;
    c->SetAmount(c->Amount() - amount);
    SaveController::MarkAsSaveIsRequired();
    // Listeners get the change with its sign: spending 50 arrives as -50, after the balance has
    // been lowered.
    c->InvokeChangeEvent(-amount);
}

// Subscribes the callback to each currency separately and files those subscriptions under one new
// id, which is all the caller has to keep. Without a controller an empty token comes back.
engine::Subscription CurrencyController::SubscribeGlobalCallback(Callback callback) {
    if (!Check()) return {};
    uint64_t id = ++instance_->nextGlobal_;
    auto& subs = instance_->global_[id];
    for (auto& c : instance_->database_.currencies) subs.emplace_back(&c, c.OnCurrencyChanged.Subscribe(callback));
    return engine::Subscription{id};
}

// Silent without a controller, because Unload has already dropped the subscriptions by then and a
// late unsubscribe is normal during teardown. An unknown or already used token does nothing.
void CurrencyController::UnsubscribeGlobalCallback(engine::Subscription token) {
    if (!instance_) return;
    auto it = instance_->global_.find(token.id);
    if (it == instance_->global_.end()) return;
    for (auto& [c, s] : it->second) c->OnCurrencyChanged.Unsubscribe(s);
    instance_->global_.erase(it);
}

// Goes through AttachSave again, so a replaced save gets the same default and repair as at the
// start. A currency for which no save object is returned keeps its present one. No change event is
// raised here, so views must refresh by other means.
void CurrencyController::ReattachSaves() {
    if (!instance_) return;
    for (auto& c : instance_->database_.currencies) {
        auto save = SaveController::GetSaveObject<Currency::Save>(SaveKey(c.currencyType));
        if (!save) continue;
        AttachSave(c, save);
    }
}

engine::Routine CurrencyInitModule::InitAsync(engine::Node*) {
    std::string error;
    if (!CurrencyDatabase::Load(engine::Paths::AssetFolder() / databaseFile, database_, &error)) {
        // The start stops on the loading screen; no controller means nothing of it is saved.
        ContentErrors::Report(error);
        co_return;
    }
    // The controller refers to database_, which is declared before controller_ in this class and
    // is therefore destroyed after it.
    controller_ = std::make_unique<CurrencyController>(database_);
    co_return;
}

void CurrencyInitModule::Unload() {
    if (controller_) controller_->Unload();
    controller_.reset();
}

// Registers the factories for both the currency and the energy module. For currencies, a missing
// "database" setting keeps the default path, while one that is empty or not a string makes the
// factory return null.
void RegisterEconomyModules() {
    InitModuleCatalog::Register(
        "Currencies", {"Currencies", false, 0}, [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
            auto m = std::make_unique<CurrencyInitModule>();
            if (s.contains("database")) {
                if (!s["database"].is_string() || s["database"].get<std::string>().empty()) return nullptr;
                m->databaseFile = s["database"].get<std::string>();
            }
            return m;
        });
    RegisterEnergyModule();
}

}  // namespace game
