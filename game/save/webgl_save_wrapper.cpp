/*
 * Answers a load without looking at the name, since nothing was ever stored under it.
 */
#include "game/save/webgl_save_wrapper.h"

namespace game {

std::unique_ptr<SaveFile> WebGLSaveWrapper::Load(const std::string&) { return SaveFile::CreateEmpty(); }

}  // namespace game
