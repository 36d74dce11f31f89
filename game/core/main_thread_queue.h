#pragma once
// The game's way onto the main thread: save workers, the host's callback threads and anything
// else that runs off the main thread hand their results over here and nowhere else.
//
// There is one queue, the engine's: the frame loop (engine::Application) drains it once per
// frame and paces headless frames by its outside-work count, and the engine cannot see game/.
// A second queue here would need a drain point of its own that the frame loop cannot call, so
// the game names the engine's queue instead of wrapping it.
//
//     auto work = game::MainThread().BeginOutsideWork();   // on the main thread, before handing off
//     ... on the other thread, when done:
//     game::MainThread().Post(owner.LifeToken(), [=] { owner.OnDone(result); });
//     work.End();                                          // after the Post
#include "engine/core/main_thread_queue.h"

namespace game {

using engine::MainThreadQueue;
using engine::OutsideWork;

// The queue the frame loop drains.
inline MainThreadQueue& MainThread() { return MainThreadQueue::Main(); }

}  // namespace game
