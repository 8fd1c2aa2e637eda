#pragma once

// Loading and sending of LoadVars and XML objects (class 301), and the request headers
// scripts give them.

#include "script/NativeRegistry.h"

#include <string>

namespace vx {

namespace LoadVarsNatives {

void dispatchNative(NativeCall& call);

// A header name scripts may set: not empty and none of those the transfer decides (Host,
// Content-Length and the like, in any case).
bool isAllowedRequestHeader(const std::string& name);
// The joined header form of a request body (net/RequestHeaders.h): the content type (form
// data when empty), replaced by a custom "Content-type" field, then the custom fields of
// the name/value array (a later value of a name replaces an earlier one). Refused names,
// empty values and unsafe text are dropped; false when the content type itself is unsafe.
bool buildRequestHeaders(NativeCall& call, const std::string& contentType, ScriptValue custom, std::string& joined);

}  // namespace LoadVarsNatives

}  // namespace vx
