#pragma once
#include <cstdint>
#include <string>

#include "game/ui/floating_text_options.h"

namespace game {

class NoticeView;

// One notice of the controller, shown or waiting. Times are real seconds.
struct Notice {
    int32_t Id = 0;
    std::string Text;
    FloatingTextOptions Options;
    double Started = 0;  // when the current display began
    double Merged = 0;   // last merge, or creation
    NoticeView* View = nullptr;  // while shown
};

}  // namespace game
