#pragma once

// Native class 2107: System.showSettings (member 0), the System.exactSettings accessor
// (members 1 and 2), the help page the settings movie opens (member 99), and the settings
// dialog's "AlertResponse" property.

#include "script/NativeRegistry.h"

namespace vx {

namespace SystemSettings {

constexpr int32_t kShowSettings = 0;
constexpr int32_t kExactSettingsGet = 1;
constexpr int32_t kExactSettingsSet = 2;
constexpr int32_t kHelpPage = 99;
// The dialog's answer property (members the bootstrap never binds).
constexpr int32_t kAlertGet = 1000;
constexpr int32_t kAlertSet = 1001;

void dispatchNative(NativeCall& call);

}  // namespace SystemSettings

}  // namespace vx
