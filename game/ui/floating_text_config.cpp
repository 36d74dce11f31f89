/*
 * Turns a JSON document into controller settings and floating-text cases. A Reader fetches fields
 * by key and writes a target only when the value has the right shape, so absent, null or wrong
 * values leave what was there. The fields of a case go into a template, which a factory copies and
 * later stamps onto new nodes. LoadConfig adds file reading and logging around this. The
 * controller's Init has to follow, since it links the cases by name and fills their pools.
 */
#include "game/ui/floating_text_config.h"

#include <array>
#include <cmath>
#include <fstream>
#include <utility>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/ui/rect_transform.h"
#include "game/ui/floating_text_controller.h"
#include "game/ui/floating_text_following_behavior.h"
#include "game/ui/floating_text_hit_behavior.h"
#include "game/ui/floating_text_label.h"
#include "game/ui/floating_text_ui_behavior.h"

namespace game {

using nlohmann::json;
using engine::Color;
using engine::Vec2;
using engine::tween::Ease;

namespace {

// The size must match the number of rows: a missing row would leave an entry with a null name,
// which ParseEase would then compare with a string.
constexpr std::array<std::pair<const char*, Ease>, 28> kEases{{
    {"Linear", Ease::Linear},       {"InSine", Ease::InSine},         {"OutSine", Ease::OutSine},
    {"InOutSine", Ease::InOutSine}, {"InQuad", Ease::InQuad},         {"OutQuad", Ease::OutQuad},
    {"InOutQuad", Ease::InOutQuad}, {"InCubic", Ease::InCubic},       {"OutCubic", Ease::OutCubic},
    {"InOutCubic", Ease::InOutCubic}, {"InQuart", Ease::InQuart},     {"OutQuart", Ease::OutQuart},
    {"InOutQuart", Ease::InOutQuart}, {"InExpo", Ease::InExpo},       {"OutExpo", Ease::OutExpo},
    {"InOutExpo", Ease::InOutExpo}, {"InCirc", Ease::InCirc},         {"OutCirc", Ease::OutCirc},
    {"InOutCirc", Ease::InOutCirc}, {"InBack", Ease::InBack},         {"OutBack", Ease::OutBack},
    {"InOutBack", Ease::InOutBack}, {"InElastic", Ease::InElastic},   {"OutElastic", Ease::OutElastic},
    {"InOutElastic", Ease::InOutElastic}, {"InBounce", Ease::InBounce}, {"OutBounce", Ease::OutBounce},
    {"InOutBounce", Ease::InOutBounce},
}};

// Reads fields of one object, noting every value of the wrong shape.
class Reader {
public:
    // Keeps a reference to the object, which must outlive the reader. The `where` text opens each
    // problem line, and a null `problems` drops the messages.
    Reader(const json& j, std::string where, std::vector<std::string>* problems)
        : j_(j), where_(std::move(where)), problems_(problems) {}

    void Number(const char* key, float& out) {
        const json* v = Find(key);
        if (!v) return;
        // Whole JSON numbers pass as well, so 60 and 60.0 read alike.
        if (v->is_number() && std::isfinite(v->get<double>())) out = v->get<float>();
        else Problem(key, "a number");
    }
    void Integer(const char* key, int& out) {
        const json* v = Find(key);
        if (!v) return;
        // Values out of range are clamped without a message: 5000000 becomes 1000000. A number
        // written as 2.0 is a float in JSON and is refused.
        if (v->is_number_integer()) out = static_cast<int>(std::clamp<int64_t>(v->get<int64_t>(), -1'000'000, 1'000'000));
        else Problem(key, "a whole number");
    }
    void Bool(const char* key, bool& out) {
        const json* v = Find(key);
        if (!v) return;
        if (v->is_boolean()) out = v->get<bool>();
        else Problem(key, "true or false");
    }
    void String(const char* key, std::string& out) {
        const json* v = Find(key);
        if (!v) return;
        if (v->is_string()) out = v->get<std::string>();
        else Problem(key, "a text");
    }
    void Pair(const char* key, Vec2& out) {
        const json* v = Find(key);
        if (!v) return;
        // Both entries are checked before the target is touched, so a bad second number cannot
        // leave a half-changed pair.
        if (v->is_array() && v->size() == 2 && (*v)[0].is_number() && (*v)[1].is_number())
            out = {(*v)[0].get<float>(), (*v)[1].get<float>()};
        else Problem(key, "two numbers");
    }
    void Colour(const char* key, Color& out) {
        const json* v = Find(key);
        if (!v) return;
        // ParseHex writes the colour only on success, so the default survives a bad digit.
        if (!v->is_string() || !ParseHex(v->get<std::string>(), out)) Problem(key, "a colour like \"#RRGGBB\" or \"#RRGGBBAA\"");
    }
    void Easing(const char* key, Ease& out) {
        const json* v = Find(key);
        if (!v) return;
        if (!v->is_string() || !ParseEase(v->get<std::string>(), &out)) Problem(key, "an easing name such as \"OutBack\"");
    }
    // Collects the keys in a local list, in document order, and replaces the curve only when every
    // key is good; one bad key rejects the whole list.
    void Curve(const char* key, std::shared_ptr<const engine::tween::AnimationCurve>& out) {
        const json* v = Find(key);
        if (!v) return;
        std::vector<engine::tween::Keyframe> keys;
        // An empty list is reported as a problem, not taken as "no curve".
        bool ok = v->is_array() && !v->empty();
        if (ok)
            for (const json& k : *v) {
                if (!k.is_array() || (k.size() != 2 && k.size() != 4)) {
                    ok = false;
                    break;
                }
                // Tangents left out stay zero: [0.5, 1] becomes the key 0.5, 1, 0, 0.
                float f[4] = {0, 0, 0, 0};
                for (size_t i = 0; i < k.size(); ++i) {
                    if (!k[i].is_number()) ok = false;
                    else f[i] = k[i].get<float>();
                }
                // An entry that is not a number only clears the flag in the loop above; this is
                // where the key is turned away before it is stored.
                if (!ok || !std::isfinite(f[0]) || !std::isfinite(f[1])) {
                    ok = false;
                    break;
                }
                keys.push_back({f[0], f[1], f[2], f[3]});
            }
        if (ok) out = std::make_shared<const engine::tween::AnimationCurve>(std::move(keys));
        else Problem(key, "a list of keys [time, value] or [time, value, inTangent, outTangent]");
    }

private:
    const json* Find(const char* key) const {
        auto it = j_.find(key);
        // An explicit null counts as absent, so it keeps the default without a problem line.
        return it == j_.end() || it->is_null() ? nullptr : &*it;
    }
    void Problem(const char* key, const char* expected) {
        // A text in the time field of the third case reads "floatingTextCases[2].time: expected a
        // number; the default is kept".
        if (problems_) problems_->push_back(fmt::format("{}.{}: expected {}; the default is kept", where_, key, expected));
    }
    static bool ParseHex(const std::string& s, Color& out) {
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
        // Alpha starts at 255, so a colour of six digits is opaque.
        uint32_t bytes[4] = {0, 0, 0, 255};
        // The index stands one character before its digit pair, which steps over the '#': 0 reads
        // characters 1 and 2, and 6 reads the alpha pair at 7 and 8.
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
            unsigned v = 0;
            for (size_t k = 1; k <= 2; ++k) {
                char c = s[i + k];
                // Makes room for the next hex digit: "8F" gives 8, then 8 * 16 + 15 = 143, which
                // ends up as about 0.56.
                v <<= 4;
                if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
                else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
                else return false;
            }
            bytes[i / 2] = v;
        }
        out = {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f};
        return true;
    }

    const json& j_;
    std::string where_;
    std::vector<std::string>* problems_;
};

// Builds the node with its label and a behaviour of the wanted kind and copies what the kinds
// share; the calling factory then fills in the fields of its own kind.
template <class B>
B* Common(engine::Node* container, const FloatingTextTemplate& t, const std::string& name) {
    engine::Node* n = engine::ui::CreateUINode(name, container);
    auto* rt = engine::ui::RectTransform::Of(n);
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->localScale = t.scale;
    auto* label = n->AddComponent<FloatingTextLabel>();
    label->text = t.text;
    label->fontSize = t.fontSize;
    label->bold = t.bold;
    label->color = t.color;
    label->outlineWidth = t.outlineWidth;
    label->outlineColor = t.outlineColor;
    label->shadowOffset = t.shadowOffset;
    label->shadowColor = t.shadowColor;
    auto* b = n->AddComponent<B>();
    b->text = label;
    // Kept apart from the label's colour, which ApplyText overwrites: each activation tints this
    // value afresh, so tints do not pile up on a reused instance.
    b->baseColor = t.color;
    b->defaultText = t.text;
    b->defaultScale = t.scale;
    return b;
}

}  // namespace

// The match is exact, including case. A null `out` just tests the name, and an unknown name leaves
// `out` untouched.
bool ParseEase(const std::string& name, Ease* out) {
    for (auto& [n, e] : kEases)
        if (name == n) {
            if (out) *out = e;
            return true;
        }
    return false;
}

// The returned functions capture the template by value, so they stay valid after the caller's
// template is gone and do not see later changes to it.
FloatingTextFactory MakeFloatingTextFactory(const FloatingTextTemplate& t) {
    if (t.kind == "base")
        return [t](engine::Node* c) -> FloatingTextBehavior* { return Common<FloatingTextBehavior>(c, t, "Floating Text"); };
    if (t.kind == "hit")
        return [t](engine::Node* c) -> FloatingTextBehavior* {
            auto* b = Common<FloatingTextHitBehavior>(c, t, "Hit Text");
            b->startScale = t.startScale;
            b->delay = t.delay;
            b->time = t.time;
            b->easing = t.easing;
            b->scaleTime = t.scaleTime;
            b->scaleEasing = t.scaleEasing;
            b->disableDelay = t.disableDelay;
            return b;
        };
    if (t.kind == "ui")
        return [t](engine::Node* c) -> FloatingTextBehavior* {
            auto* b = Common<FloatingTextUIBehavior>(c, t, "UI Text");
            b->scaleTime = t.scaleTime;
            b->scaleCurve = t.scaleCurve;
            b->offset = t.offset;
            b->time = t.time;
            b->easing = t.easing;
            b->fadeDelay = t.fadeDelay;
            b->fadeTime = t.fadeTime;
            return b;
        };
    if (t.kind == "following")
        return [t](engine::Node* c) -> FloatingTextBehavior* {
            auto* b = Common<FloatingTextFollowingBehavior>(c, t, "Following Text");
            b->scaleTime = t.scaleTime;
            b->scaleCurve = t.scaleCurve;
            b->followOffset = t.followOffset;
            return b;
        };
    // An empty function tests false, which both the configuration code and Init use to detect a
    // case without a template.
    return {};
}

// Values go into the controller as they are read, so a problem further down does not undo the ones
// already applied.
bool ApplyFloatingTextConfig(FloatingTextController& controller, const json& config,
                             std::vector<std::string>* problems) {
    if (!config.is_object()) {
        if (problems) problems->push_back("the floating-text settings must be a JSON object");
        return false;
    }
    Reader top(config, "settings", problems);
    // The controller's own field is the default here: a key that is left out keeps the present
    // value, also when a configuration is applied a second time.
    top.Number("screenEdgeMargin", controller.screenEdgeMargin);
    top.Integer("maxNotifications", controller.maxNotifications);
    top.Integer("maxPendingNotifications", controller.maxPendingNotifications);
    top.Number("notificationInterval", controller.notificationInterval);
    if (auto it = config.find("notice"); it != config.end() && it->is_object()) {
        Reader r(*it, "notice", problems);
        NoticeStyle& s = controller.noticeStyle;
        r.Number("fontSize", s.fontSize);
        r.Bool("bold", s.bold);
        r.Colour("pillColor", s.pillColor);
        r.Number("cornerRadius", s.cornerRadius);
        r.Number("shadowBlur", s.shadowBlur);
        r.Pair("shadowOffset", s.shadowOffset);
        r.Colour("shadowColor", s.shadowColor);
        r.Colour("textShadowColor", s.textShadowColor);
    }

    auto cases = config.find("floatingTextCases");
    // Without this key the present cases stay; a list, even an empty one, replaces them.
    if (cases == config.end()) return true;
    if (!cases->is_array()) {
        if (problems) problems->push_back("settings.floatingTextCases: expected a list; no cases were read");
        return true;
    }
    // Done only once the value is known to be a list. The controller's links hold positions in
    // this vector, so Init must run again before cases are looked up by name.
    controller.floatingTextCases.clear();
    int index = 0;
    for (const json& j : *cases) {
        // The index also counts entries that are left out, so messages match the position in the
        // document.
        const std::string where = fmt::format("floatingTextCases[{}]", index++);
        if (!j.is_object()) {
            if (problems) problems->push_back(where + ": expected an object; the case is left out");
            continue;
        }
        Reader r(j, where, problems);
        FloatingTextCase c;
        r.String("name", c.name);
        r.String("container", c.objectsContainerPath);
        r.Integer("poolSize", c.poolSize);

        // A fresh template for each case, so nothing carries over from the one before.
        FloatingTextTemplate t;
        r.String("behavior", t.kind);
        r.String("text", t.text);
        r.Number("fontSize", t.fontSize);
        r.Bool("bold", t.bold);
        r.Colour("color", t.color);
        r.Number("outlineWidth", t.outlineWidth);
        r.Colour("outlineColor", t.outlineColor);
        r.Pair("shadowOffset", t.shadowOffset);
        r.Colour("shadowColor", t.shadowColor);
        r.Pair("scale", t.scale);
        r.Number("startScale", t.startScale);
        r.Number("delay", t.delay);
        r.Number("time", t.time);
        r.Easing("easing", t.easing);
        r.Number("scaleTime", t.scaleTime);
        r.Easing("scaleEasing", t.scaleEasing);
        r.Number("disableDelay", t.disableDelay);
        r.Curve("scaleCurve", t.scaleCurve);
        r.Pair("offset", t.offset);
        r.Number("fadeDelay", t.fadeDelay);
        r.Number("fadeTime", t.fadeTime);
        r.Pair("followOffset", t.followOffset);

        // An unknown kind leaves the case without a template, which Init reports by name.
        c.floatingTextBehavior = MakeFloatingTextFactory(t);
        if (!c.floatingTextBehavior && problems)
            problems->push_back(fmt::format("{}.behavior: '{}' is not one of base, hit, ui, following", where, t.kind));
        controller.floatingTextCases.push_back(std::move(c));
    }
    return true;
}

bool FloatingTextController::LoadConfig(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file);
    if (!in) {
        if (error) *error = "cannot read " + file.string();
        return false;
    }
    // The last argument turns exceptions off: a syntax error gives a discarded value, tested
    // below.
    json config = json::parse(in, nullptr, false);
    if (config.is_discarded()) {
        if (error) *error = file.string() + " is not valid JSON";
        return false;
    }
    std::vector<std::string> problems;
    const bool ok = ApplyFloatingTextConfig(*this, config, &problems);
    // Logged on success too, since a wrong field does not make the load fail.
    for (const auto& p : problems) engine::PlatformLog::Warning("[Floating Text]: " + file.filename().string() + ": " + p);
    if (!ok && error) *error = problems.empty() ? "bad settings" : problems.front();
    return ok;
}

}  // namespace game
