#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "game/core/init_module.h"
#include "game/town/dialog_data.h"

namespace game {

class UIDialog;

// Plays story dialogs on the one dialog page. Dialogs asked for while one is showing wait
// their turn in the order they were asked for: the popup queue starts every turn of one
// priority together, and each caller pays a reward and ends its turn from its callback, so
// every callback must run exactly once and in order, also when the page goes away.
class DialogController {
public:
    explicit DialogController(const DialogDatabase* dialogs = nullptr);
    ~DialogController();
    DialogController(const DialogController&) = delete;
    DialogController& operator=(const DialogController&) = delete;

    static bool IsInitialized() { return instance_ != nullptr; }
    static void RegisterPanel(UIDialog* page);
    // Clears the page when it is the registered one; a dialog it was showing completes.
    static void UnregisterPanel(UIDialog* page);
    static UIDialog* Panel();

    // No dialog completes at once; without controller or page the dialog completes at once.
    static void Play(std::shared_ptr<DialogData> dialog, std::function<void()> onComplete);
    static std::shared_ptr<DialogData> FindDialog(std::string_view name);
    // Dialogs waiting behind the one showing.
    static size_t Waiting();

    // Completes the dialog showing and every waiting one: their callers still pay and end
    // their turns.
    void Unload();

private:
    struct Turn {
        std::shared_ptr<DialogData> dialog;
        std::function<void()> onComplete;
    };
    static void Pump();
    static void OnPanelDone(uint64_t turn);
    static void Finish(Turn& turn);

    static inline DialogController* instance_ = nullptr;
    // Counts across controllers, so that a page's callback from an old run never ends a new turn.
    static inline uint64_t lastTurn_ = 0;
    const DialogDatabase* dialogs_ = nullptr;
    UIDialog* panel_ = nullptr;
    std::deque<Turn> waiting_;
    Turn current_;
    uint64_t currentTurn_ = 0;
    bool showing_ = false;
    bool pumping_ = false;
};

class DialogInitModule : public InitModule {
public:
    std::string dialogsFile = "content/dialogs.json";
    std::string ModuleName() const override { return "Dialog"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    DialogDatabase dialogs_;
    std::unique_ptr<DialogController> controller_;
};

}  // namespace game
