#pragma once
// The form layer: forms, controls and the application object. Nothing above the platform layer sees
// the toolkit behind them.

#include "platform/application.h"
#include "platform/component.h"
#include "platform/controls.h"
#include "platform/form.h"
