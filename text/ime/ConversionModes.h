#pragma once
// The input method's conversion modes by name, as System.IME reads and sets them: each
// name stands for a conversion-status value of the input methods of a keyboard code page
// (932 Japanese, 936 and 950 Chinese, 949 Korean). Any other value or code page reads as
// "UNKNOWN".

#include <cstdint>
#include <string>

namespace vx {

// The name of a conversion status under the code page; "UNKNOWN" when it has none. A
// status above 1024 carries the symbol bit, which does not count.
std::string conversionModeName(int32_t codePage, int32_t status);
// The status a name sets under the code page (compared exactly); false for a name the
// code page's input methods do not have.
bool conversionModeStatus(int32_t codePage, const std::string& name, int32_t& status);

}  // namespace vx
