#pragma once

// A registered class for movies that read typed objects: Point's constructor traces what it
// sees, "ctor" with the type of `Object`, Math.max(1, 2), `_global.tag`, its own `x` and
// the root's `rootVar`. The source also makes an instance `pt` with x = 4 (its making
// traces "ctor function 2 g undefined r"), so a Point read back traces
// "ctor function 2 g 4 r" when its constructor runs as the movie's own code would.

#include <string>

namespace vx::test {

inline const std::string kPointClass = R"(
  push "_global"
  VarRead
  push "tag" "g"
  MemberWrite
  push "rootVar" "r"
  VarWrite
  push "Point"
  FuncDefine ""
    push "ctor " "Object"
    VarRead
    TypeName
    ValueAdd
    push " "
    ValueAdd
    push 2 1 2 "Math"
    VarRead
    push "max"
    MethodCall
    ValueAdd
    push " "
    ValueAdd
    push "_global"
    VarRead
    push "tag"
    MemberRead
    ValueAdd
    push " "
    ValueAdd
    push "this"
    VarRead
    push "x"
    MemberRead
    ValueAdd
    push " "
    ValueAdd
    push "_root"
    VarRead
    push "rootVar"
    MemberRead
    ValueAdd
    TraceValue
  end
  VarWrite
  push "Point"
  VarRead
  push "Point" 2 "Object"
  VarRead
  push "registerClass"
  MethodCall
  Discard
  push "pt" 0 "Point"
  FuncConstruct
  VarWrite
  push "pt"
  VarRead
  push "x" 4
  MemberWrite
)";

}  // namespace vx::test
