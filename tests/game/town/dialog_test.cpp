// Story dialogs on the dialog page: turns in order, every caller's callback once, the step views.
#include <gtest/gtest.h>

#include "engine/automation/automation_state.h"
#include "engine/core/node.h"
#include "engine/platform/audio.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/widgets.h"
#include "game/town/character_controller.h"
#include "game/town/dialog_controller.h"
#include "game/town/dialog_data.h"
#include "game/town/town_registration.h"
#include "game/town/ui/ui_dialog.h"
#include "game/town/ui/ui_dialog_step_view.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_registration.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

using game::DialogController;
using game::DialogData;
using game::EmotionType;
using game::UIController;
using game::UIDialog;

namespace {

// Plays dialogs built in code through the controller and the page, and watches the views,
// callbacks, sounds and log. Play shows a dialog at once or queues it behind the current one; a
// tap adds the next step's view, Skip adds the rest, and going past the end hides the page. The
// callback runs and the next dialog starts only as time passes, so tests call RunSeconds before
// checking them. Controllers, interface and audio history are reached through statics, so the
// fixture builds them in SetUp and clears them between tests.
std::shared_ptr<game::DialogStep> Say(std::string character, std::string text,
                                      EmotionType emotion = EmotionType::Default) {
    auto s = std::make_shared<game::MessageStep>();
    s->character = std::move(character);
    s->text = std::move(text);
    s->emotion = emotion;
    return s;
}
std::shared_ptr<game::DialogStep> Picture(std::string emoji) {
    auto s = std::make_shared<game::ImageStep>();
    s->image = std::move(emoji);
    return s;
}
// The title is derived from the name, so "empty" is titled "empty title" and a check can tell the
// two apart.
std::shared_ptr<DialogData> Dialog(std::string name, std::vector<std::shared_ptr<game::DialogStep>> steps) {
    return DialogData::CreateRuntime(name + " title", std::move(steps), name);
}

// The game scene's interface root with the dialog page, over a small cast.
class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { game::RegisterTown(); }
    void SetUp() override {
        app.LoadEmptyScene();
        game::CharacterData rosie;
        rosie.characterId = "rosie";
        rosie.characterName = "Rosie";
        rosie.isMainCharacter = true;
        rosie.defaultPortrait.emoji = "👩‍🦰";
        // Hetty has a colour and a Happy face of her own. Rosie has neither but is the main
        // character, so the pair covers both the mood portrait with the ordinary template and the
        // default portrait with the player's.
        game::CharacterData hetty;
        hetty.characterId = "nan_hetty";
        hetty.characterName = "Nan Hetty";
        hetty.portraitColor = {0.5f, 0.4f, 1, 1};
        hetty.defaultPortrait.emoji = "👵";
        hetty.emotions = {{EmotionType::Happy, {"👵", "😊"}}};
        cast.characters = {rosie, hetty};
        characters = std::make_unique<game::CharacterController>(&cast);
        dialogs = std::make_unique<DialogController>();

        root = engine::ui::CreateCanvas("UI", 0);
        page = UIDialog::Create(root);
        controller = root->AddComponent<UIController>();
        controller->Init();
        controller->InitPages();
        // The audio instance is shared by all tests, so plays from setup or an earlier test are
        // dropped before Sounds() counts.
        engine::Audio::Instance().ClearRecentPlays();
    }
    // The controllers go in the reverse order of their creation. Resetting an empty pointer does
    // nothing, so a test may already have dropped dialogs itself or call this in mid-test.
    void TearDown() override {
        dialogs.reset();
        characters.reset();
        game::ResetUiForTests();
        game::ResetTownForTests();
    }

    // Taps until the page has closed (or gives up).
    void TapThrough() {
        // The loop looks at the page, not at one dialog, so it can run on into a queued one. The
        // limit of 20 taps turns a page that does not close into a failed check instead of a hang.
        for (int i = 0; i < 20 && page->CurrentDialog() && page->IsPageDisplayed(); ++i) {
            page->TapToContinue();
            app.RunSeconds(0.3);
        }
    }
    // Counts plays of the message sound since the history was last cleared; other sounds add 0.
    static int Sounds() {
        int n = 0;
        for (const auto& p : engine::Audio::Instance().RecentPlays()) n += p.key == UIDialog::MESSAGE_SOUND;
        return n;
    }

    // Declared first, so it is built before the app and destroyed after it, and can catch what is
    // logged at both ends.
    test_support::LogCapture log;
    test_support::HeadlessApp app;
    // The character controller keeps this object's address. Being declared earlier, the cast is
    // destroyed later than the controller.
    game::CharacterDatabase cast;
    std::unique_ptr<game::CharacterController> characters;
    std::unique_ptr<DialogController> dialogs;
    engine::Node* root = nullptr;
    UIDialog* page = nullptr;
    UIController* controller = nullptr;
};

}  // namespace

// Two turns of one popup-queue batch both call Play: the second waits for the first, and each
// caller hears back exactly once, in the order they asked.
TEST_F(DialogTest, ASecondPlayWaitsItsTurnAndEveryCallbackRunsOnceInOrder) {
    std::vector<std::string> done;
    DialogController::Play(Dialog("first", {Say("nan_hetty", "One"), Say("rosie", "Two")}), [&] { done.push_back("first"); });
    // No time has passed since the first Play, so the page is still taken and this one waits.
    DialogController::Play(Dialog("second", {Say("nan_hetty", "Three")}), [&] { done.push_back("second"); });
    app.RunSeconds(0.5);
    EXPECT_EQ(page->CurrentDialog()->name, "first");
    // Two were asked for, but the one showing is not counted as waiting.
    EXPECT_EQ(DialogController::Waiting(), 1u);

    page->TapToContinue();  // second step
    page->TapToContinue();  // past the end: the page hides
    // The last tap only starts the hiding; the callback needs time to pass before it runs.
    EXPECT_TRUE(done.empty());
    app.RunSeconds(0.5);
    EXPECT_EQ(done, std::vector<std::string>{"first"});
    EXPECT_EQ(page->CurrentDialog()->name, "second");
    EXPECT_TRUE(page->IsPageDisplayed());
    // The first dialog ended with two views. A single one here means they were cleared before the
    // second began.
    ASSERT_EQ(page->StepViews().size(), 1u);
    EXPECT_EQ(page->StepViews()[0]->bodyText, "Three");

    TapThrough();
    // Input on a page that has already closed must not complete "second" again.
    page->TapToContinue();
    page->Skip();
    app.RunSeconds(1);
    EXPECT_EQ(done, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(page->IsPageDisplayed());
    EXPECT_TRUE(log.Has("Dialog started: second"));
    EXPECT_EQ(log.Count("Dialog finished: first"), 1);
}

// A callback that asks for the next dialog gets it after the ones already waiting.
TEST_F(DialogTest, ADialogAskedForFromACallbackQueuesBehindTheWaitingOnes) {
    std::vector<std::string> done;
    DialogController::Play(Dialog("a", {Say("rosie", "A")}), [&] {
        done.push_back("a");
        // "c" is asked for while "b" is already waiting, so it goes to the back: a, b, c. Neither
        // has steps, so both close without a tap.
        DialogController::Play(Dialog("c", {}), [&] { done.push_back("c"); });
    });
    DialogController::Play(Dialog("b", {}), [&] { done.push_back("b"); });
    app.RunSeconds(0.5);
    // Four rounds for three dialogs leave one to spare, and the time after each lets a callback
    // run and the next dialog start.
    for (int i = 0; i < 4; ++i) {
        TapThrough();
        app.RunSeconds(0.5);
    }
    EXPECT_EQ(done, (std::vector<std::string>{"a", "b", "c"}));
}

// However the page goes away, the dialog showing and the ones waiting complete once each.
TEST_F(DialogTest, EveryCloseOfThePageCompletesItsDialogsOnce) {
    // The first two ways leave a page that the waiting dialog can still use. The last two take
    // away the page or the controller, so both dialogs have to complete without being played
    // further.
    enum class Close { HideFromOutside, UnloadPages, DestroyPage, UnloadController };
    for (Close how : {Close::HideFromOutside, Close::UnloadPages, Close::DestroyPage, Close::UnloadController}) {
        SCOPED_TRACE(static_cast<int>(how));
        // Each way starts from a fresh fixture. The framework calls SetUp before the body and
        // TearDown after it, so this order keeps the pairs matched.
        TearDown();
        SetUp();
        std::vector<int> done;
        // Two steps, so the close comes in the middle of the dialog and not at its end.
        DialogController::Play(Dialog("one", {Say("rosie", "A"), Say("rosie", "B")}), [&] { done.push_back(1); });
        DialogController::Play(Dialog("two", {Say("rosie", "C")}), [&] { done.push_back(2); });
        app.RunSeconds(0.5);
        switch (how) {
            case Close::HideFromOutside: UIController::HidePage<UIDialog>(); break;
            case Close::UnloadPages: UIController::ResetPages(); break;
            case Close::DestroyPage: engine::Node::Destroy(page->node()); break;
            case Close::UnloadController: dialogs->Unload(); break;
        }
        app.RunSeconds(0.5);
        // Here the close may complete just the dialog that was showing; had the second been
        // dropped with it, the list would already read 1, 2.
        if (how == Close::HideFromOutside || how == Close::UnloadPages) {
            EXPECT_EQ(done, std::vector<int>{1});
            TapThrough();  // the second still plays on the page
        }
        app.RunSeconds(0.5);
        EXPECT_EQ(done, (std::vector<int>{1, 2}));
        // After DestroyPage the page pointer dangles and must not be used. In the other cases more
        // input must add no callback.
        if (how != Close::DestroyPage) {
            page->TapToContinue();
            page->Skip();
            app.RunSeconds(0.5);
        }
        // Destroying the controller must not run the callbacks a second time.
        dialogs.reset();
        EXPECT_EQ(done, (std::vector<int>{1, 2}));
    }
}

// The counts are checked without running any time, so each of these callbacks has to run inside
// Play itself.
TEST_F(DialogTest, PlayWithNoDialogOrNoPageCompletesAtOnce) {
    int calls = 0;
    DialogController::Play(Dialog("showing", {Say("rosie", "A")}), [] {});
    DialogController::Play(nullptr, [&] { ++calls; });  // does not wait behind the one showing
    EXPECT_EQ(calls, 1);

    // With its page unregistered the controller has nowhere to show a dialog, so it completes the
    // next one straight away.
    DialogController::UnregisterPanel(page);
    DialogController::Play(Dialog("no page", {Say("rosie", "A")}), [&] { ++calls; });
    EXPECT_EQ(calls, 2);
    // Play is static and works without a controller too: it still runs the callback and logs the
    // finish.
    dialogs.reset();
    DialogController::Play(Dialog("no controller", {}), [&] { ++calls; });
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(log.Has("Dialog finished: no controller"));
}

// Skip lands every skippable step at once with one sound, for the last; the next skip closes.
TEST_F(DialogTest, SkipShowsTheRestAtOnceThenCloses) {
    int done = 0;
    DialogController::Play(Dialog("three", {Say("rosie", "A"), Say("nan_hetty", "B"), Picture("⚓")}), [&] { ++done; });
    app.RunSeconds(0.5);
    ASSERT_EQ(page->StepViews().size(), 1u);
    // Drops the sound of the first step, so the count below covers Skip alone: two steps added,
    // one sound.
    engine::Audio::Instance().ClearRecentPlays();
    page->Skip();
    EXPECT_EQ(page->StepViews().size(), 3u);
    EXPECT_EQ(Sounds(), 1);
    EXPECT_FALSE(page->CurrentView()->IsAnimating());  // the picture is there at once
    // A skip that still had steps to show does not end the dialog, so the player gets to see them.
    EXPECT_EQ(done, 0);
    page->Skip();
    app.RunSeconds(0.5);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(page->IsPageDisplayed());
}

TEST_F(DialogTest, AZeroStepDialogClosesAfterShowingItsTitle) {
    int done = 0;
    DialogController::Play(Dialog("empty", {}), [&] { ++done; });
    // Read before any time passes, so Play itself has to set the title. No tap follows: with no
    // steps the page closes on its own.
    EXPECT_EQ(page->titleText->text, "empty title");
    app.RunSeconds(0.5);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(page->IsPageDisplayed());
}

TEST_F(DialogTest, ATapDuringAPictureFadeFinishesTheFadeAndTheNextTapAdvances) {
    DialogController::Play(Dialog("picture", {Picture("🏚️"), Say("rosie", "After")}), [] {});
    // Play creates the first view at once. No time has run, so the fade is still at its start.
    auto* picture = dynamic_cast<game::UIImageStepView*>(page->CurrentView());
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->IsAnimating());
    page->TapToContinue();
    EXPECT_FALSE(picture->IsAnimating());
    // The tap jumps the fade to full opacity and is used up by that: one view remains, and the
    // second tap brings the next.
    EXPECT_EQ(picture->image->emojiTint.a, 1.0f);
    EXPECT_EQ(page->StepViews().size(), 1u);
    page->TapToContinue();
    EXPECT_EQ(page->StepViews().size(), 2u);
}

// The speaker's name, portrait (with the mood's face) and text; the player's own messages use
// her template; narration has no name, no portrait and grey decorations.
TEST_F(DialogTest, AMessageShowsItsSpeakersNamePortraitAndText) {
    DialogController::Play(Dialog("talk", {Say("nan_hetty", "My poor tea shop", EmotionType::Happy),
                                           Say("rosie", "We'll fix it"), Say("", "Smoke hung over the town")}),
                           [] {});
    app.RunSeconds(0.5);
    // Play showed the first message and each tap adds one, so two taps make three views.
    page->TapToContinue();
    page->TapToContinue();
    const auto views = page->StepViews();
    ASSERT_EQ(views.size(), 3u);
    auto* hetty = dynamic_cast<game::UIMessageStepView*>(views[0]);
    auto* rosie = dynamic_cast<game::UIMessageStepView*>(views[1]);
    auto* narration = dynamic_cast<game::UIMessageStepView*>(views[2]);
    ASSERT_TRUE(hetty && rosie && narration);

    EXPECT_EQ(hetty->nameText->text, "Nan Hetty");
    EXPECT_EQ(hetty->messageText->text, "My poor tea shop");
    EXPECT_EQ(hetty->portrait->emoji, "👵");
    // The mood's face is a separate image on a child node named "Emotion"; the portrait itself
    // holds the base emoji.
    EXPECT_EQ(hetty->portrait->node()->Find("Emotion")->GetComponent<engine::ui::Image>()->emoji, "😊");
    EXPECT_EQ(hetty->nameBackground->color, (engine::Color{0.5f, 0.4f, 1, 1}));
    // Her colour times 0.7 in all four channels, alpha included: 0.5, 0.4, 1, 1 becomes 0.35,
    // 0.28, 0.7, 0.7. The grey of the narration equals white treated the same way.
    EXPECT_EQ(hetty->characterBackground->color, (engine::Color{0.35f, 0.28f, 0.7f, 0.7f}));
    EXPECT_FALSE(hetty->playerSide);

    EXPECT_TRUE(rosie->playerSide);
    EXPECT_EQ(rosie->node()->name(), "Player Message");
    EXPECT_EQ(rosie->portrait->emoji, "👩‍🦰");  // no entry for the mood: the default portrait

    EXPECT_FALSE(narration->playerSide);
    EXPECT_EQ(narration->nameText->text, "");
    EXPECT_EQ(narration->portrait->emoji, "");
    EXPECT_EQ(narration->characterBackground->color, (engine::Color{0.7f, 0.7f, 0.7f, 0.7f}));
    EXPECT_TRUE(log.PlatformErrors("[CharacterDatabase]").empty());  // narration looks nobody up

    const auto state = engine::automation::AutomationState::Snapshot();
    // The snapshot is const, and reading an absent key from a const JSON object is undefined, so
    // the test stops here if "dialog" is not there. The values are those of the newest step, the
    // narration.
    ASSERT_TRUE(state.contains("dialog")) << state.dump();
    EXPECT_EQ(state["dialog"]["shown"], true);
    EXPECT_EQ(state["dialog"]["character"], "");
    EXPECT_EQ(state["dialog"]["text"], "Smoke hung over the town");
}

// A speaker missing from the cast is told once and shown like narration.
TEST_F(DialogTest, AnUnknownSpeakerIsLoggedOnceAndShownWithoutName) {
    DialogController::Play(Dialog("stranger", {Say("marlow", "Who goes there?")}), [] {});
    auto* view = dynamic_cast<game::UIMessageStepView*>(page->CurrentView());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->playerSide);
    EXPECT_EQ(view->nameText->text, "");
    EXPECT_EQ(view->messageText->text, "Who goes there?");
    // One message may cause one failed lookup. Looking the speaker up again for the name, the
    // portrait or the side would log more.
    EXPECT_EQ(log.PlatformErrors("[CharacterDatabase] GetCharacter: null returned, no character found with id: marlow").size(),
              1u);
}

// A long message makes its bubble and its row taller instead of shrinking the letters.
TEST_F(DialogTest, ALongMessageGrowsItsBubble) {
    std::string longText;
    // Twelve sentences of 38 characters make 456, enough to wrap over several lines.
    for (int i = 0; i < 12; ++i) longText += "The kettle sings again on Tea Street. ";
    DialogController::Play(Dialog("long", {Say("nan_hetty", "Short"), Say("nan_hetty", longText)}), [] {});
    // Works without running time first: a message, unlike a fading picture, does not use up the
    // tap.
    page->TapToContinue();
    const auto views = page->StepViews();
    ASSERT_EQ(views.size(), 2u);
    auto* shortOne = dynamic_cast<game::UIMessageStepView*>(views[0]);
    auto* longOne = dynamic_cast<game::UIMessageStepView*>(views[1]);
    // Both messages have the same speaker, and so the same template; the short one gives the base
    // height to measure from.
    const float grown = longOne->textArea->sizeDelta.y - shortOne->textArea->sizeDelta.y;
    EXPECT_GT(grown, 0);
    // The bubble and the row grow by the text's growth plus 20: text taller by 100 would make both
    // taller by 120. The text area also moves up by a fixed 10, however long the message is.
    EXPECT_EQ(longOne->messageBox->sizeDelta.y - shortOne->messageBox->sizeDelta.y, grown + 20);
    EXPECT_EQ(engine::ui::RectTransform::Of(longOne->node())->sizeDelta.y -
                  engine::ui::RectTransform::Of(shortOne->node())->sizeDelta.y,
              grown + 20);
    EXPECT_EQ(longOne->textArea->anchoredPosition.y - shortOne->textArea->anchoredPosition.y, 10);
}
