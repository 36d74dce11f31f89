#pragma once

namespace game {

// The automation snapshot's "flyClouds" section: the registered kinds and every cloud in
// flight (kind, elements, how many arrived, whether its callback ran).
void RegisterCurrencyCloudAutomation();

}  // namespace game
