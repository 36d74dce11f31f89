#pragma once
#include "support/log_capture.h"

using test_support::LogCapture;
