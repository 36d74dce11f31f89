#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "game/merge/grid/merge_cell.h"
#include "game/town/character_data.h"
#include "game/town/data/random_progression_task_pool.h"

namespace game {

// What the first-start tutorial says and where it points: the story dialog, the heroine, the
// board cells of each merge step, the spawner and what it must brew, the three scripted orders
// and the building to upgrade. Read from the content file "first_start_tutorial.json"; the texts
// have the defaults below when the file leaves them out.
struct FirstStartTutorialConfig {
    static constexpr const char* FILE_NAME = "first_start_tutorial.json";

    std::string introDialog;  // a dialog name of the dialog database
    std::string heroineCharacter;
    EmotionType heroineEmotion = EmotionType::Happy;
    std::string boardButtonHintText = "Let's head to the board and gather resources to put out the fire!";

    std::string taskId = "tutorial_first_order";
    std::string taskCharacter;
    std::vector<OrderItem> taskItems;
    int32_t taskCoinsReward = 50;

    std::vector<GridPosition> step3Cells;
    std::string step3HintText = "Drag the two teapots together and see what happens!";
    std::vector<GridPosition> step4Cells;
    std::string step4HintText = "Gray items can't be moved, but can be merged. Give it a try!";
    std::vector<GridPosition> step5Cells;
    std::string step5HintText = "We've got a new item! Let's try to merge again!";
    GridPosition spawnerCell;
    std::vector<GridPosition> step6MaskCells;
    std::string step6HintText = "Look at this glowing teapot. It can produce items. Tap to try!";
    OrderItem forcedSpawnItem;
    std::string step7HintText = "The black tea from the teapot can be merged as well. Give it a try!";
    std::string step8HintText = "Our target item is collected! Let's submit it now.";
    float step8ZoneHighlightDelay = 1.5f;

    std::string secondTaskId = "tutorial_second_order";
    std::vector<OrderItem> secondTaskItems;
    int32_t secondTaskCoinsReward = 50;
    std::string thirdTaskId = "tutorial_third_order";
    std::vector<OrderItem> thirdTaskItems;
    int32_t thirdTaskCoinsReward = 50;
    float spawnerHintDelay = 5;

    std::string goToMenuHintText = "We have enough resources for an upgrade! Let's head back!";
    std::string targetBuildingId;
    std::string backButtonHintText = "Awesome! Now let's head back to the board!";

    // Reads the file; false with `error` ("place: what is wrong") for a file that cannot be read
    // or holds a wrong value. Unknown members are ignored, members starting with _ are notes.
    static bool Load(const std::filesystem::path& file, FirstStartTutorialConfig& out, std::string& error);
    static bool Parse(const std::string& text, FirstStartTutorialConfig& out, std::string& error);

    // Every cell the tutorial names, with the member it comes from, for the content checker.
    std::vector<std::pair<std::string, GridPosition>> NamedCells() const;
    // The scripted orders' items, with the member they come from.
    std::vector<std::pair<std::string, OrderItem>> NamedItems() const;
};

}  // namespace game
