#pragma once
#include <filesystem>
#include <string>

#include "engine/core/types.h"
#include "engine/ui/widgets.h"

namespace game {

// The game's palette, by the names the screens use, read from "config/theme.json" in the assets
// before the first screen is built (LoadUiLook). Until then every colour is plain white.
struct Theme {
    static inline engine::Color Cream, CreamDark, Ink, InkSoft, Panel, Go, GoDark, Coins, Gems, Energy, Danger, Shade;

    // What the file holds: each palette colour, in the order above, and the palette colours the
    // engine's widget builders take where a screen names none.
    struct Palette {
        engine::Color Cream, CreamDark, Ink, InkSoft, Panel, Go, GoDark, Coins, Gems, Energy, Danger, Shade;
        engine::ui::WidgetColors widgets;
    };

    // Read strictly: every palette colour and every widget entry must be there and read, and
    // nothing else may be; the first problem is named in `error` ("<file>: colors: \"Go\" must
    // be ...") and `out` is left as it was.
    static bool Read(const std::filesystem::path& file, Palette& out, std::string* error);
    // Makes the palette current, for the screens built from now on and for the widget builders.
    static void Apply(const Palette& palette);
    static bool Load(const std::filesystem::path& file, std::string* error);
};

}  // namespace game
