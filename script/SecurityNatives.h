#pragma once

// System.security (native class 12): allowDomain, allowInsecureDomain, loadPolicyFile,
// chooseLocalQvmPath, escapeDomain and the sandboxType property, acting on the player's
// sandbox for the running code's security context.

namespace vx {

struct NativeCall;

namespace SystemSecurity {

// Members: 0 allowDomain, 1 allowInsecureDomain, 2 loadPolicyFile, 3 chooseLocalQvmPath,
// 4 escapeDomain, 5 the sandboxType getter.
void dispatchNative(NativeCall& call);

}  // namespace SystemSecurity

}  // namespace vx
